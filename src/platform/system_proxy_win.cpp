#include <windows.h>
#include <winhttp.h>

#include "platform/system_proxy.h"
#include "platform/text.h"

namespace vantrel::platform {

namespace {

// Takes a string that WinHTTP allocated, freeing it.
std::string TakeGlobalText(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = WideToUtf8(text);
  ::GlobalFree(text);
  return utf8;
}

}  // namespace

SystemProxy ReadSystemProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  TakeGlobalText(config.lpszAutoConfigUrl);  // a configuration script is not run
  const std::string server = TakeGlobalText(config.lpszProxy);
  const std::string bypass = TakeGlobalText(config.lpszProxyBypass);
  return InternetSettingsProxy(server, bypass);
}

}  // namespace vantrel::platform
