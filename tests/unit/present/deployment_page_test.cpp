/*
 * Tests DeploymentPage: a FakeSystem stands in for drives, downloads and installs,
 * RecordingControls captures widget state, and RecordingHost captures lists, notices, page
 * switches, timers and queued tasks. Page() builds a fresh page whose services read the fixture's
 * catalogue, fit_limit and max_attempts through `this`, so a test changes those fields first and
 * then calls Page(). Tests that need a clean record swap in a new FakeSystem and reset host before
 * building. Each test then calls Initialise before driving the page with OnStart, OnChooseModel
 * and the other handlers.
 */
#include "present/deployment_page.h"
#include "present/flow_texts.h"

#include <gtest/gtest.h>

#include "app/paths.h"
#include "catalogue/model_fit.h"
#include "fake_system.h"
#include "recording_host.h"
#include "support/recording_controls.h"
#include "support/sandbox.h"

namespace vantrel::present {
namespace {

using testing::CatalogueModel;
using testing::FakeSystem;
using testing::RecordingHost;

// Bytes needed whatever the model is. The needed space is this plus the model size, e.g. kSoftware
// + 1117320480 for the 1.5B model.
constexpr uint64_t kSoftware = kChatSpaceBytes + kOllamaSpaceBytes;

class DeploymentPageTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // Folder /c is registered first, so drive index 0 is /c and index 1 is /d.
    for (const char* name : {"/c", "/d"}) {
      platform::CreateDirectories(home() + name);
      sys->drive_roots.push_back(home() + name);
    }
    // The 1.5B model is the smaller of the two and is the one the page picks at start.
    catalogue = {CatalogueModel("deepseek-r1:1.5b", "DeepSeek-R1 1.5B", 1117320480),
                 CatalogueModel("deepseek-r1:7b", "DeepSeek-R1 7B", 4683075271)};
  }

  // Re-emplaces the page on each call. load_catalogue maps an empty catalogue to nullopt, which
  // stands for a failed load, and model_fits compares the model size against the current
  // fit_limit.
  DeploymentPage& Page() {
    DeploymentPageServices services{.flows = sys->Services(), .cancelled = sys->Cancelled()};
    services.load_catalogue = [this]() -> std::optional<std::vector<ModelInfo>> {
      if (catalogue.empty()) return std::nullopt;
      return catalogue;
    };
    services.model_fits = [this](const ModelInfo& model) { return model.model_size <= fit_limit; };
    // Both options are set on every page built here, and max_model_attempts takes the fixture's
    // max_attempts, 0 unless a test changes it.
    services.options.install_clock_scale = 0;
    services.options.max_model_attempts = max_attempts;
    page.emplace(controls, ui_thread, host, host, std::move(services));
    return *page;
  }

  // Held by pointer so a test can swap in a fresh FakeSystem. Page() must run after the swap,
  // because the services are taken from sys when the page is built.
  std::unique_ptr<FakeSystem> sys = std::make_unique<FakeSystem>();
  std::vector<ModelInfo> catalogue;
  // 1 TiB, so every catalogue model fits unless a test lowers the limit.
  uint64_t fit_limit = uint64_t{1} << 40;
  int max_attempts = 0;
  ui::RecordingControls controls;
  ui::DirectUiThread ui_thread;
  RecordingHost host;
  std::optional<DeploymentPage> page;
};

TEST_F(DeploymentPageTest, InitialisationFillsTheModelAndTheDriveWithTheMostFreeSpace) {
  // Free bytes per drive: the most free wins, the first one on a tie.
  struct Case {
    std::vector<uint64_t> free;
    int chosen;
  };
  // Free bytes {10,20} choose drive 1, {20,10} choose drive 0, and the tie {7,7} keeps the first
  // drive, 0.
  for (const Case& c : {Case{{10, 20}, 1}, Case{{20, 10}, 0}, Case{{7, 7}, 0}}) {
    SCOPED_TRACE(c.chosen);
    // The host is reset per case, so item lists and page switches from earlier cases don't add up.
    host = {};
    std::map<std::string, uint64_t> free{{sys->drive_roots[0], c.free[0]}, {sys->drive_roots[1], c.free[1]}};
    DeploymentPageServices services{.flows = sys->Services(), .cancelled = sys->Cancelled()};
    // map::at throws for any root not in the map, so the page may only ask about the two
    // registered roots.
    sys->free_bytes_of = [free](const std::string& root) -> std::optional<uint64_t> { return free.at(root); };
    services.load_catalogue = [this] { return std::optional(catalogue); };
    page.emplace(controls, ui_thread, host, host, std::move(services));
    page->Initialise();

    // The model box holds only the chosen model with its recommended suffix, not the whole
    // catalogue.
    EXPECT_EQ(host.items["cbx_select_model"], std::vector<std::string>{"DeepSeek-R1 1.5B（推荐）"});
    EXPECT_EQ(host.selected["cbx_select_model"], 0);
    EXPECT_EQ(host.items["cbx_select_install_location"],
              (std::vector<std::string>{DeployPaths::ForDriveRoot(sys->drive_roots[0]).workspaceRoot,
                                        DeployPaths::ForDriveRoot(sys->drive_roots[1]).workspaceRoot}));
    EXPECT_EQ(host.selected["cbx_select_install_location"], c.chosen);
    EXPECT_EQ(controls.State("text_free_space").text, FormatByteSize(c.free[c.chosen]));
    // The needed space is the software bytes plus the 1.5B model's size.
    EXPECT_EQ(controls.State("text_need_space").text, FormatByteSize(kSoftware + 1117320480));
    EXPECT_EQ(page->selected_model().ollama_model_name, "deepseek-r1:1.5b");
    EXPECT_TRUE(controls.State("btn_download").visible);
    EXPECT_FALSE(controls.State("btn_download_fail").visible);
    // Nothing is installed, so the page stays where it is.
    EXPECT_TRUE(host.pages.empty());
  }
}

TEST_F(DeploymentPageTest, WithoutACatalogueOnlyTheDrivesFillAndStartAsksForAModel) {
  // An empty catalogue makes load_catalogue return nullopt.
  catalogue.clear();
  Page().Initialise();
  // A failed catalogue load leaves the model box unfilled, while the drives still fill.
  EXPECT_FALSE(host.items.contains("cbx_select_model"));
  EXPECT_EQ(host.items["cbx_select_install_location"].size(), 2u);

  page->OnStart();
  ASSERT_EQ(host.notices.size(), 1u);
  // With no model chosen, start shows one notice and starts no timer, and the download button
  // stays visible.
  EXPECT_EQ(host.notices[0], (Notice{"提示", "确认", 300, 184, "请选择一个模型"}));
  EXPECT_TRUE(host.timers.empty());
  EXPECT_TRUE(controls.State("btn_download").visible);
}

TEST_F(DeploymentPageTest, AnInstalledEnvironmentSwitchesToTheLaunchPage) {
  // With both the chat program and Ollama present, Initialise goes straight to the launch page.
  sys->chat_installed = sys->ollama_installed = true;
  Page().Initialise();
  EXPECT_EQ(host.pages, std::vector<std::string>{"page_launch"});
}

TEST_F(DeploymentPageTest, TheSpaceCheckPassesWithExactlyTheNeededBytes) {
  const uint64_t needed = kSoftware + 1117320480;
  struct Case {
    uint64_t free;
    bool starts;
  };
  // Free space equal to the need passes the check, and one byte less fails it. A failing chat
  // download ends the passing run at once, so both cases end in the failure pane and only the text
  // tells them apart.
  for (const Case& c : {Case{needed, true}, Case{needed - 1, false}}) {
    SCOPED_TRACE(c.free);
    // A fresh FakeSystem per case, so Called("download chat") sees only this case's calls.
    sys = std::make_unique<FakeSystem>();
    sys->drive_roots = {home() + "/c"};
    sys->free_bytes = c.free;
    sys->chat_download_works = false;  // the deployment stops after its first step
    host = {};
    Page().Initialise();
    page->OnStart();
    // The chat download starts only when the space check passed.
    EXPECT_EQ(sys->Called("download chat"), c.starts);
    const std::string text = controls.State("text_download_fail").text;
    EXPECT_EQ(text, c.starts ? "请检查网络后重新下载" : "（剩余空间不足，更换模型或清理内存）");
    EXPECT_TRUE(controls.State("btn_download_fail").visible);
    EXPECT_TRUE(controls.State("wnd_fail_tip").visible);
    EXPECT_FALSE(controls.State("pg_download").visible);
    // After a failure the model box is usable again and no timer is left running.
    EXPECT_TRUE(controls.State("cbx_select_model").enabled);
    EXPECT_TRUE(host.timers.empty());
  }
}

TEST_F(DeploymentPageTest, AClickDeploysThroughTheThreePhasesToTheLaunchPage) {
  Page().Initialise();
  page->OnStart();
  EXPECT_TRUE(sys->Called("download chat"));
  EXPECT_TRUE(sys->Called("download ollama"));
  // The model downloads into the models folder of drive 0, which wins on a tie because both drives
  // report the same default free space.
  EXPECT_TRUE(sys->Called("download model deepseek-r1:1.5b into " +
                          DeployPaths::ForDriveRoot(sys->drive_roots[0]).modelsDir));
  EXPECT_EQ(host.pages, std::vector<std::string>{"page_launch"});
  // The run ends in phase 2, the last of the three phases counted from 0, and the model pane and
  // progress bar stay shown.
  EXPECT_EQ(page->phase(), 2);
  EXPECT_TRUE(controls.State("wnd_model_progress").visible);
  EXPECT_FALSE(controls.State("wnd_tools_progress").visible);
  EXPECT_TRUE(controls.State("pg_download").visible);
  EXPECT_FALSE(controls.State("btn_download").visible);
  EXPECT_FALSE(controls.State("cbx_select_model").enabled);
  EXPECT_TRUE(host.timers.empty());  // the timer ran from the click to the end
  EXPECT_FALSE(page->deploying());

  // Pane order over the run: tools, install, model.
  std::vector<std::string> shown;
  // Collects, in call order, every SetVisible call that shows a progress pane.
  for (const std::string& call : controls.calls())
    if (call.find("SetVisible(wnd_") == 0 && call.find("_progress,1)") != std::string::npos)
      shown.push_back(call);
  EXPECT_EQ(shown, (std::vector<std::string>{"SetVisible(wnd_tools_progress,1)",
                                             "SetVisible(wnd_install_progress,1)",
                                             "SetVisible(wnd_model_progress,1)"}));
}

TEST_F(DeploymentPageTest, FailuresShowTheirTextAndARetryStartsAgain) {
  struct Case {
    const char* name;
    void (*setup)(FakeSystem&);
    std::string text;
  };
  // Captureless lambdas convert to the setup function pointer. The first fault ends the run at the
  // Ollama download, the second at the chat install.
  const Case cases[] = {
      {"installer missing", [](FakeSystem& s) { s.ollama_download_works = false; }, "请检查网络后重新下载"},
      {"program missing after its installer", [](FakeSystem& s) { s.chat_install_works = false; },
       "程序安装失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys = std::make_unique<FakeSystem>();
    sys->drive_roots = {home() + "/c"};
    host = {};
    Page().Initialise();
    // The fault is injected after Initialise, so it only affects the start.
    c.setup(*sys);
    page->OnStart();
    EXPECT_EQ(controls.State("text_download_fail").text, c.text);
    EXPECT_TRUE(controls.State("btn_download_fail").visible);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_FALSE(page->deploying());

    // The retry runs with the fault gone and skips what is already done.
    sys->ollama_download_works = sys->chat_install_works = true;
    page->OnStart();
    // The retry reaches the launch page.
    EXPECT_EQ(host.pages, std::vector<std::string>{"page_launch"});
  }
}

TEST_F(DeploymentPageTest, ALowDriveNamesItsRootAfterAFailedInstallerDownload) {
  sys->drive_roots = {home() + "/c"};
  sys->ollama_download_works = false;
  // The page is built here, not through Page(), so free_bytes_of can be installed before the page
  // exists.
  DeploymentPageServices services{.flows = sys->Services(), .cancelled = sys->Cancelled()};
  // The start check sees room; the failure's look at the drive finds 5 MB.
  sys->free_bytes_of = [this](const std::string&) -> std::optional<uint64_t> {
    // Before the Ollama download the drive reports 1 TiB free, so the start check passes; after it
    // 5 MiB (5 << 20) is left.
    return sys->Called("download ollama") ? uint64_t{5} << 20 : uint64_t{1} << 40;
  };
  services.load_catalogue = [this] { return std::optional(catalogue); };
  services.options.install_clock_scale = 0;
  page.emplace(controls, ui_thread, host, host, std::move(services));
  page->Initialise();
  page->OnStart();
  // A low drive turns the failure text into the low-space text naming the root, not the network
  // text.
  EXPECT_EQ(controls.State("text_download_fail").text, present::LowDriveSpaceText(home() + "/c"));
}

TEST_F(DeploymentPageTest, TheModelChooserTakesTheConfirmedModel) {
  Page().Initialise();
  struct Case {
    std::optional<ModelInfo> answer;
    uint64_t fit_limit;
    std::string item;
    std::string selected;
  };
  // select_answer is what the chooser returns. A limit of 1<<40 lets the 7B fit and it gets the
  // recommended suffix, while a 1-byte limit drops it. nullopt means the chooser was closed, so
  // the box keeps the previous case's item.
  const Case cases[] = {
      {catalogue[1], uint64_t{1} << 40, "DeepSeek-R1 7B（推荐）", "deepseek-r1:7b"},
      {catalogue[1], 1, "DeepSeek-R1 7B", "deepseek-r1:7b"},
      {std::nullopt, 1, "DeepSeek-R1 7B", "deepseek-r1:7b"},  // closed: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    host.select_answer = c.answer;
    fit_limit = c.fit_limit;
    page->OnChooseModel();
    EXPECT_EQ(host.items["cbx_select_model"], std::vector<std::string>{c.item});
    EXPECT_EQ(page->selected_model().ollama_model_name, c.selected);
  }
  // The first time the chooser opened, its preset was the model chosen at start.
  EXPECT_EQ(host.select_presets.front().ollama_model_name, "deepseek-r1:1.5b");
  // The needed space now follows the 7B model.
  EXPECT_EQ(controls.State("text_need_space").text, FormatByteSize(kSoftware + 4683075271));
}

TEST_F(DeploymentPageTest, ProcessScansDiskReadsAndTheFitTestRunAsTasks) {
  // Each of these may block (a process scan, statvfs of a network mount, the hardware
  // probe): the UI thread only hands them to a worker, and the page follows the answer.
  host.select_answer = catalogue[1];
  // Counters of the blocking work: environment refreshes, disk reads and fit tests.
  int environment = 0, disk = 0, fit = 0;
  DeploymentPageServices services{.flows = sys->Services(), .cancelled = sys->Cancelled()};
  sys->free_bytes_of = [&](const std::string&) -> std::optional<uint64_t> {
    ++disk;
    return uint64_t{1} << 40;
  };
  services.refresh_environment = [&] { ++environment; };
  // Always true, but counts each fit test.
  services.model_fits = [&](const ModelInfo&) { return ++fit > 0; };
  services.load_catalogue = [this] { return std::optional(catalogue); };
  page.emplace(controls, ui_thread, host, host, std::move(services));
  page->Initialise();
  // From here on the host queues tasks instead of running them, so each action's work can be seen
  // to wait for RunQueued.
  host.defer_tasks = true;
  struct Case {
    const char* name;
    std::function<void()> act;
    int* work;
    std::function<bool()> followed;
  };
  const Case cases[] = {
      {"page refresh",
       [&] {
         // Hiding the button first lets the refresh's answer be seen when it shows the button
         // again.
         controls.Hide("btn_download");
         page->Refresh();
       },
       &environment, [&] { return controls.State("btn_download").visible; }},
      {"location change", [&] { page->OnLocationChanged(0); }, &disk,
       [&] { return controls.State("text_free_space").text == FormatByteSize(uint64_t{1} << 40); }},
      {"chooser", [&] { page->OnChooseModel(); }, &fit,
       [&] { return host.items["cbx_select_model"] == std::vector<std::string>{"DeepSeek-R1 7B（推荐）"}; }},
      {"start", [&] { page->OnStart(); }, &disk, [&] { return sys->Called("download chat"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = *c.work;
    c.act();
    // The action alone must not do the work: the count is unchanged until the queue runs.
    EXPECT_EQ(*c.work, before);
    EXPECT_FALSE(host.queued.empty());
    host.RunQueued();
    EXPECT_GT(*c.work, before);
    EXPECT_TRUE(c.followed());
  }
  // The chooser's deferred answer left the 7B model selected.
  EXPECT_EQ(page->selected_model().ollama_model_name, "deepseek-r1:7b");
}

TEST_F(DeploymentPageTest, ProgressTexts) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {InstallerProgressText(42.9, 1536), "(42%，1.50KB/S)"},
      {InstallerProgressText(0, -1), "(0%，0.00B/S)"},
      {ModelProgressText(99.8, 0), "(99.80%，0.00B/S)"},
      {ModelProgressText(5, 1048576 * 3), "(5.00%，3.00MB/S)"},
      {InstallProgressText(7), "正在安装...（7%）"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST_F(DeploymentPageTest, TipAndLinks) {
  Page().Initialise();
  page->OnModelTipHover(true);
  EXPECT_TRUE(controls.State("wnd_page_down_tip_background").visible);
  page->OnModelTipHover(false);
  EXPECT_FALSE(controls.State("wnd_page_down_tip_background").visible);
  page->OnLink("wnd_help");
  page->OnLink("wnd_kefu");
  // Each link opens its address in the order clicked.
  EXPECT_EQ(host.addresses, (std::vector<std::string>{"help_url", "kefu_url"}));
  // Timer id 60 is not handled here, so OnTimer returns false.
  EXPECT_FALSE(page->OnTimer(60));
}

}  // namespace
}  // namespace vantrel::present
