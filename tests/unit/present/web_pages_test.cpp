// The maker's web pages by their services.ini keys.
#include "present/web_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/sandbox.h"

namespace vantrel::present {
namespace {

// Each case rewrites services.ini in a temporary folder that VANTREL_SERVICES_CONFIG points to. A
// trailing slash on site_url is not doubled, and help_url is used verbatim, query included. A page
// whose key is absent yields an empty address.
TEST(WebPages, AddressesComeFromTheirKeys) {
  struct Case {
    std::string ini;
    WebPage page;
    std::string address;
  };
  const Case cases[] = {
      {"site_url = https://maker.example/\n", kHowToChoosePage, "https://maker.example/support/5507.html"},
      {"site_url = https://maker.example\n", kUsageGuidePage, "https://maker.example/deepseek/help.html"},
      {"site_url = https://maker.example\n", kDownloadHelpPage, "https://maker.example/support/5445.html"},
      {"help_url = https://maker.example/tutorial?x=1\n", kTutorialPage,
       "https://maker.example/tutorial?x=1"},
      {"kefu_url = https://maker.example/kefu\n", kServicePage, "https://maker.example/kefu"},
      // Not configured: nothing to open (the window says "暂未配置").
      {"help_url = https://maker.example/tutorial\n", kUsageGuidePage, ""},
      {"site_url = https://maker.example\n", kServicePage, ""},
  };
  vantrel::testing::TempDir dir;
  vantrel::testing::ScopedEnv env;
  env.Set("VANTREL_SERVICES_CONFIG", dir / "services.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini + WebPageName(c.page));
    std::ofstream(dir / "services.ini") << "[services]\n" << c.ini;
    EXPECT_EQ(WebPageAddress(c.page), c.address);
  }
  // The last file has no kefu_url, so the service page has no address and OpenWebPage returns
  // false.
  EXPECT_FALSE(OpenWebPage(kServicePage));
}

}  // namespace
}  // namespace vantrel::present
