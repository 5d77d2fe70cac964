#pragma once
// The maker's web pages that the window and its dialogs open. Each is named by a
// services.ini key: either the key holds the page's whole address ("help_url": the
// tutorial, "kefu_url": customer service), or the page is a path on the maker's web
// site, whose address the key "site_url" holds.
#include <string>
#include <string_view>

namespace vantrel::present {

struct WebPage {
  std::string_view key;
  std::string_view path;  // empty: the key's value is the whole address
  bool operator==(const WebPage&) const = default;
};

inline constexpr std::string_view kSiteKey = "site_url";
inline constexpr WebPage kTutorialPage{"help_url", ""};
inline constexpr WebPage kServicePage{"kefu_url", ""};
inline constexpr WebPage kUsageGuidePage{kSiteKey, "/deepseek/help.html"};
inline constexpr WebPage kHowToChoosePage{kSiteKey, "/support/5507.html"};
inline constexpr WebPage kDownloadHelpPage{kSiteKey, "/support/5445.html"};

// The page's address as services.ini gives it now; empty when its key is not set.
std::string WebPageAddress(const WebPage& page);

// Opens the page in the browser. False when its key has no address (the key is
// logged: "暂未配置" is what the window then shows) or the browser did not start.
bool OpenWebPage(const WebPage& page);

// "help_url" or "site_url/support/5507.html": how logs and tests name a page.
std::string WebPageName(const WebPage& page);

}  // namespace vantrel::present
