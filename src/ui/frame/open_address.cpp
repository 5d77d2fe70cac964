/*
 * Looks up the address for a key with ServiceValue and opens it through the platform shell; when
 * the address is empty or cannot be opened, a short notice appears over the owner, and only the
 * empty case is logged.
 */
#include "ui/frame/open_address.h"

#include "app/diagnostics.h"
#include "app/services_config.h"
#include "platform/shell.h"
#include "ui/dialogs/custom_text_dlg.h"

namespace vantrel::ui {

void OpenConfiguredAddress(QWidget* owner, const std::string& key) {
  const std::string url = ServiceValue(key);
  if (!url.empty() && platform::OpenUrl(url)) return;
  if (url.empty()) ChannelLogger("MAIN")->warn("no address configured for {}", key);
  ShowMessage(owner, {"提示", "确定", "", 280, 184, {url.empty() ? "暂未配置" : "无法打开网页"}});
}

}  // namespace vantrel::ui
