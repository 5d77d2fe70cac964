/*
 * Opens a configured web page through the platform shell, falling back to a short message over the
 * owner.
 */
#include "ui/dialogs/open_address.h"

#include "app/diagnostics.h"
#include "platform/shell.h"
#include "ui/dialogs/custom_text_dlg.h"

namespace vantrel::ui {

void OpenConfiguredPage(QWidget* owner, const present::WebPage& page) {
  const std::string url = present::WebPageAddress(page);
  // Example: an empty address logs a warning and shows "暂未配置"; an address OpenUrl refuses shows
  // "无法打开网页" and logs nothing.
  if (!url.empty() && platform::OpenUrl(url)) return;
  if (url.empty()) ChannelLogger("MAIN")->warn("no address configured for {}", present::WebPageName(page));
  ShowMessage(owner, {"提示", "确定", "", 280, 184, {url.empty() ? "暂未配置" : "无法打开网页"}});
}

void OpenConfiguredAddress(QWidget* owner, const std::string& key) { OpenConfiguredPage(owner, {key, ""}); }

}  // namespace vantrel::ui
