/*
 * Checks LaunchPage's activation, launch, download and help handlers against the label text and
 * colour it writes into RecordingControls, the commands FakeSystem records, and what RecordingHost
 * collects (notices, download presets, page names). Each test fills FakeSystem's catalogue,
 * installed models and configured chat model, then calls Page(), which builds the page and runs
 * Initialise before any handler. RecordingHost runs submitted tasks at once, so each assertion can
 * read the results as soon as the handler returns.
 */
#include "present/launch_page.h"

#include <gtest/gtest.h>

#include "fake_system.h"
#include "recording_host.h"
#include "support/recording_controls.h"

namespace vantrel::present {
namespace {

using testing::CatalogueModel;
using testing::FakeSystem;
using testing::RecordingHost;

class LaunchPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third entry passes true for the embedding flag. The "only an embedding model" case
    // relies on it: having just that model installed still produces the missing-model label and no
    // launch.
    sys->catalogue = {CatalogueModel("deepseek-r1:1.5b", "DeepSeek-R1 1.5B", 1),
                      CatalogueModel("deepseek-r1:7b", "DeepSeek-R1 7B", 2),
                      CatalogueModel("nomic-embed-text", "Nomic Embed", 3, true)};
  }

  // Builds a new LaunchPage on each call and replaces any earlier one in page. Services are read
  // from sys at this moment, so a test that swaps sys must call Page() afterwards.
  LaunchPage& Page() {
    LaunchPageServices services{.flows = sys->Services(), .cancelled = sys->Cancelled()};
    page.emplace(controls, ui_thread, host, host, std::move(services));
    page->Initialise();
    return *page;
  }

  std::string Label() const { return controls.State("text_exist_model_name").text; }
  // attributes is a local copy, which lets the lookup through operator[] work inside this const
  // method.
  std::string Colour() const {
    auto attributes = controls.State("text_exist_model_name").attributes;
    return attributes["colorText"];
  }

  // Held by pointer so each case can swap in a new FakeSystem that has no recorded calls or
  // settings from earlier cases.
  std::unique_ptr<FakeSystem> sys = std::make_unique<FakeSystem>();
  ui::RecordingControls controls;
  ui::DirectUiThread ui_thread;
  RecordingHost host;
  // An optional, so Page() can rebuild the page in place with emplace.
  std::optional<LaunchPage> page;
};

TEST_F(LaunchPageTest, ActivationShowsTheModelAndStartsTheChat) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::string configured;
    std::string label;
    std::string colour;
    std::string launched;  // "" : the chat client is not started
  };
  // In the second case the configured 7b model is not installed, so the page falls back to the
  // first listed model (1.5b), both in the label and in the launch command.
  const Case cases[] = {
      {"configured and installed",
       {"deepseek-r1:1.5b", "deepseek-r1:7b"},
       "deepseek-r1:7b",
       "已选中DeepSeek-R1 7B",
       "#999999",
       "deepseek-r1:7b"},
      {"configured model missing: the first listed",
       {"deepseek-r1:1.5b"},
       "deepseek-r1:7b",
       "已选中DeepSeek-R1 1.5B",
       "#999999",
       "deepseek-r1:1.5b"},
      {"only an embedding model", {"nomic-embed-text"}, "", "缺少模型，请重新下载", "#e10200", ""},
      {"nothing listed", {}, "", "缺少模型，请重新下载", "#e10200", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Only the catalogue that SetUp filled carries over into the new FakeSystem. Launch records
      // and other settings start fresh for every case.
      auto catalogue_copy = sys->catalogue;
      sys = std::make_unique<FakeSystem>();
      sys->catalogue = catalogue_copy;
    }
    sys->models = c.listed;
    sys->chat_model = c.configured;
    // Clears the recorded controls and host so that the checks see only this case's output.
    controls = {};
    host = {};
    Page().OnActivated();
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(Colour(), c.colour);
    // The launch record is expected only when a model is to be started. In the two missing-model
    // cases, launched is empty and no launch is expected.
    EXPECT_EQ(sys->Called("launch chat " + c.launched), !c.launched.empty());
    EXPECT_TRUE(host.notices.empty());
  }
  // Runs after the loop, so it reads the controls of the last case ("nothing listed").
  EXPECT_EQ(controls.State("img_launch_icon").attributes["skin"], "skin_page_launch_icon_launch");
}

// After the chat client started: where its model runs beside its name, and under it the
// cause and next step when the graphics card would hold the model.
TEST_F(LaunchPageTest, ThePlacementShowsBesideTheModelWithItsCause) {
  struct Case {
    const char* name;
    uint64_t vram_bytes;
    uint64_t probe_bytes;
    std::string label;
    std::string cause;  // "": the cause lines stay hidden
  };
  // The model is 5000000000 bytes. With 5000000000 in video memory it runs on the GPU; with 0 it
  // runs on the CPU. With 2150000000 the label shows GPU 43% + CPU, since 2150000000 / 5000000000
  // = 0.43.
  const Case cases[] = {
      {"on the card", 5000000000ull, 8000000000ull, "已选中DeepSeek-R1 7B \xC2\xB7 GPU", ""},
      {"no card", 0, 0, "已选中DeepSeek-R1 7B \xC2\xB7 CPU", ""},
      {"split although the card holds it", 2150000000ull, 8000000000ull,
       "已选中DeepSeek-R1 7B \xC2\xB7 GPU 43% + CPU", "CUDA_VISIBLE_DEVICES=-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys = std::make_unique<FakeSystem>();
    sys->catalogue = {CatalogueModel("deepseek-r1:7b", "DeepSeek-R1 7B", 2)};
    sys->models = {"deepseek-r1:7b"};
    sys->chat_model = "deepseek-r1:7b";
    // The log text names CUDA_VISIBLE_DEVICES:-1. Only the split case, where the 8000000000-byte
    // card could hold the whole model, is expected to show that setting in the cause line.
    sys->placement = ExplainPlacement({"deepseek-r1:7b", 5000000000ull, c.vram_bytes}, c.probe_bytes,
                                      "2025/01/20 10:00:00 routes.go:1187: INFO server config "
                                      "env=\"map[CUDA_VISIBLE_DEVICES:-1]\"\n",
                                      "/w/logs/ollama.log");
    controls = {};
    Page().OnActivated();
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(controls.State(kPlacementCauseLabel).visible, !c.cause.empty());
    EXPECT_EQ(controls.State(kPlacementNextLabel).visible, !c.cause.empty());
    if (!c.cause.empty()) {
      EXPECT_NE(controls.State(kPlacementCauseLabel).text.find(c.cause), std::string::npos);
      EXPECT_NE(controls.State(kPlacementNextLabel).text.find("程序修复"), std::string::npos);
    }
  }
}

// A failed launch must produce exactly one notice, with title, button, size and message as listed.
TEST_F(LaunchPageTest, LaunchFailuresShowTheDialog) {
  sys->models = {"deepseek-r1:1.5b"};
  sys->launch_works = false;
  Page().OnClick("btn_launch");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0], (Notice{"提示", "确定", 300, 204, "启动DeepSeek失败，请联系客服！"}));
}

// With no models installed, the launch button opens the download dialog with an empty preset and
// starts no chat.
TEST_F(LaunchPageTest, LaunchWithoutModelsOpensTheDownloadDialog) {
  Page().OnClick("btn_launch");
  ASSERT_EQ(host.download_presets.size(), 1u);
  EXPECT_TRUE(host.download_presets[0].ollama_model_name.empty());
  EXPECT_FALSE(sys->Called("launch chat "));
}

// The download dialog gets the current model (1.5b) as its preset. Its answer (7b) then becomes
// both the current model and the label.
TEST_F(LaunchPageTest, TheDownloadDialogsMarkedModelBecomesCurrent) {
  sys->models = {"deepseek-r1:1.5b", "deepseek-r1:7b"};
  sys->chat_model = "deepseek-r1:1.5b";
  Page().OnActivated();
  host.download_answer = CatalogueModel("deepseek-r1:7b", "DeepSeek-R1 7B", 2);
  EXPECT_TRUE(page->OnClick("btn_down_model"));
  ASSERT_EQ(host.download_presets.size(), 1u);
  EXPECT_EQ(host.download_presets[0].ollama_model_name, "deepseek-r1:1.5b");
  EXPECT_EQ(Label(), "已选中DeepSeek-R1 7B");
  EXPECT_EQ(page->current_model().ollama_model_name, "deepseek-r1:7b");
}

// RecordingHost stores page names, so the expected entry is the key name plus the path, not a full
// address. OnClick returns false for a control it does not handle.
TEST_F(LaunchPageTest, HelpOpensTheGuideAndOtherNamesAreNotTaken) {
  Page();
  EXPECT_TRUE(page->OnClick("btn_help"));
  EXPECT_EQ(host.addresses, std::vector<std::string>{"site_url/deepseek/help.html"});
  EXPECT_FALSE(page->OnClick("btn_download"));
}

}  // namespace
}  // namespace vantrel::present
