/*
 * Resolves a page's address from services.ini, joining the site address and the page path when
 * there is a path, and opens it in the browser, logging the page's name when nothing is
 * configured.
 */
#include "present/web_pages.h"

#include "app/diagnostics.h"
#include "app/services_config.h"
#include "platform/shell.h"

namespace vantrel::present {

std::string WebPageAddress(const WebPage& page) {
  std::string address = ServiceValue(std::string(page.key));
  // An unset key or a whole-address page returns unchanged; otherwise trailing slashes go, so a
  // site value ending in "/" joins "/support/5507.html" with one slash.
  if (address.empty() || page.path.empty()) return address;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + std::string(page.path);
}

bool OpenWebPage(const WebPage& page) {
  const std::string address = WebPageAddress(page);
  if (address.empty()) {
    ChannelLogger("MAIN")->warn("no address configured for {}", WebPageName(page));
    return false;
  }
  return platform::OpenUrl(address);
}

std::string WebPageName(const WebPage& page) { return std::string(page.key) + std::string(page.path); }

}  // namespace vantrel::present
