/*
 * Runs LaunchFlow's startup, launch and refresh against FakeSystem, with an observer that turns
 * each model state into the presenter's label as "text|color" and counts dialogs, launches,
 * embedding downloads and placement reports. The fixture's catalogue lists the 1.5B, the 7B and an
 * embedding model, and OLLAMA_MODELS is set so embedding downloads have a target. Cases that need
 * a different machine build their own FakeSystem, since calls and listed models change as a flow
 * runs.
 */
#include "flows/launch_flow.h"

#include <gtest/gtest.h>

#include "fake_system.h"
#include "present/model_label.h"

namespace vantrel {
namespace {

using testing::FakeSystem;

struct RecordingLaunchObserver : LaunchObserver {
  std::vector<std::string> labels;  // "text|color"
  std::vector<LaunchFailure> dialogs;
  int download_dialogs = 0;
  int launches = 0;
  std::vector<std::string> embeddings;
  std::vector<PlacementReport> placements;
  void OnModelState(ModelState state, const ModelInfo& model) override {
    // Goes through the presenter so the expected strings are the ones the page would show.
    const present::ModelLabel label = present::LabelFor(state, model);
    labels.push_back(label.text + "|" + label.color);
  }
  void OnLaunchFailure(LaunchFailure failure) override { dialogs.push_back(failure); }
  void OnOpenDownloadDialog() override { ++download_dialogs; }
  void OnLaunchRequested() override { ++launches; }
  void OnEmbeddingDownload(const std::string& model) override { embeddings.push_back(model); }
  void OnPlacement(const PlacementReport& report) override { placements.push_back(report); }
};

const ModelInfo k7b = testing::Model("deepseek-r1:7b", "DeepSeek-R1 7B", 1);
const ModelInfo k1_5b = testing::Model("deepseek-r1:1.5b", "DeepSeek-R1 1.5B", 1);
const ModelInfo kEmbed = testing::Model("nomic-embed-text", "Nomic", 1, true);
// The label expected whenever no usable model is listed.
const std::string kMissing = "缺少模型，请重新下载|#e10200";

class LaunchFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Catalogue order is 1.5B, 7B, embedding; the startup cases copy it.
    system.catalogue = {k1_5b, k7b, kEmbed};
    system.variables["OLLAMA_MODELS"] = "/store";
  }
  FakeSystem system;
  RecordingLaunchObserver observer;
};

TEST_F(LaunchFlowTest, StartupPicksTheCurrentModel) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::string configured;
    std::vector<std::string> labels;
    int launches;
    std::string current;
  };
  // A configured model that is listed wins; otherwise Ollama's first listed chat model is taken,
  // embedding models are passed over, and a listed model absent from the catalogue ends startup
  // with no label at all.
  const Case cases[] = {
      {"configured and installed",
       {"deepseek-r1:1.5b", "deepseek-r1:7b"},
       "deepseek-r1:7b",
       {"已选中DeepSeek-R1 7B|#999999"},
       1,
       "deepseek-r1:7b"},
      {"configured one missing: Ollama's first",
       {"deepseek-r1:1.5b", "deepseek-r1:7b"},
       "other:1b",
       {"已选中DeepSeek-R1 1.5B|#999999"},
       1,
       "deepseek-r1:1.5b"},
      {"an embedding model listed first is passed over",
       {"nomic-embed-text", "deepseek-r1:7b"},
       "",
       {"已选中DeepSeek-R1 7B|#999999"},
       1,
       "deepseek-r1:7b"},
      {"only an embedding model", {"nomic-embed-text"}, "", {kMissing, kMissing, kMissing}, 0, ""},
      {"nothing installed", {}, "", {kMissing}, 0, ""},
      {"not in the catalogue: the task ends", {"llama3:8b"}, "", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem machine;
    machine.catalogue = system.catalogue;
    machine.models = c.installed;
    machine.chat_model = c.configured;
    RecordingLaunchObserver seen;
    LaunchFlow flow(machine.Services(), seen, machine.Cancelled());
    flow.RunStartup();
    EXPECT_EQ(seen.labels, c.labels);
    EXPECT_EQ(seen.launches, c.launches);
    EXPECT_EQ(flow.current_model().ollama_model_name, c.current);
    // Each startup chooses the model source before anything else.
    EXPECT_EQ(machine.calls.front(), "choose model source");
  }
}

TEST_F(LaunchFlowTest, StartupFetchesMissingEmbeddingsOneAfterTheOther) {
  system.models = {"deepseek-r1:7b"};
  LaunchFlow flow(system.Services(), observer, system.Cancelled());
  flow.RunStartup();
  EXPECT_EQ(observer.embeddings, std::vector<std::string>{"nomic-embed-text"});
  // The missing embedding model goes into the folder named by OLLAMA_MODELS, and the fake lists it
  // once the download finishes.
  EXPECT_TRUE(system.Called("download model nomic-embed-text into /store"));

  // Listed now: not fetched again.
  RecordingLaunchObserver again;
  LaunchFlow second(system.Services(), again, system.Cancelled());
  second.RunStartup();
  EXPECT_TRUE(again.embeddings.empty());
}

TEST_F(LaunchFlowTest, LaunchStartsTheChatClientAndReports) {
  system.models = {"deepseek-r1:7b"};
  LaunchFlow flow(system.Services(), observer, system.Cancelled());
  flow.ChooseModel(k7b);
  flow.RunLaunch();
  EXPECT_TRUE(system.Called("launch chat deepseek-r1:7b"));
  ASSERT_EQ(system.events.size(), 1u);
  // A launch that starts the chat client sends one startup event with "1".
  EXPECT_EQ(system.events[0],
            (std::map<std::string, std::string>{
                {"event_type", "startup"}, {"function_module", "软件启动页"}, {"startup_result", "1"}}));
  EXPECT_TRUE(observer.dialogs.empty());
}

// Once the chat client runs, its model is loaded and where it runs reported; a model the
// server cannot load reports nothing, and a failed launch loads nothing.
TEST_F(LaunchFlowTest, LaunchReportsWhereTheModelRuns) {
  system.models = {"deepseek-r1:7b"};
  PlacementReport report;
  report.model = "deepseek-r1:7b";
  // The observer must receive the gpu_percent of 43 unchanged.
  report.placement = PlacementOf(100, 43);
  system.placement = report;
  LaunchFlow flow(system.Services(), observer, system.Cancelled());
  flow.ChooseModel(k7b);
  flow.RunLaunch();
  ASSERT_EQ(observer.placements.size(), 1u);
  EXPECT_EQ(observer.placements[0].placement.gpu_percent, 43);
  EXPECT_TRUE(system.Called("place deepseek-r1:7b"));

  // Without a current model, the chat client's own model is the one loaded.
  FakeSystem configured;
  configured.models = {"deepseek-r1:1.5b"};
  configured.chat_model = "deepseek-r1:1.5b";
  RecordingLaunchObserver unchosen;
  LaunchFlow second(configured.Services(), unchosen, configured.Cancelled());
  second.RunLaunch();
  EXPECT_TRUE(configured.Called("place deepseek-r1:1.5b"));
  EXPECT_TRUE(unchosen.placements.empty());

  FakeSystem failing;
  failing.models = {"deepseek-r1:7b"};
  failing.launch_works = false;
  failing.placement = report;
  RecordingLaunchObserver failed;
  LaunchFlow third(failing.Services(), failed, failing.Cancelled());
  third.ChooseModel(k7b);
  third.RunLaunch();
  // A chat client that fails to start is never followed by a model load.
  EXPECT_FALSE(failing.Called("place deepseek-r1:7b"));
  EXPECT_TRUE(failed.placements.empty());
}

TEST_F(LaunchFlowTest, LaunchFailures) {
  // No chat client: the dialog and a "0" report.
  system.models = {"deepseek-r1:7b"};
  // A chat client that does not start gives its dialog and a "0" startup event.
  system.launch_works = false;
  LaunchFlow flow(system.Services(), observer, system.Cancelled());
  flow.RunLaunch();
  EXPECT_EQ(observer.dialogs, std::vector<LaunchFailure>{LaunchFailure::kChatNotStarted});
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events[0].at("startup_result"), "0");

  // Ollama does not start: the dialog, no report.
  FakeSystem stopped;
  stopped.models = {"deepseek-r1:7b"};
  // When Ollama does not start, only the dialog appears and no event is sent.
  stopped.ollama_starts = false;
  RecordingLaunchObserver seen;
  LaunchFlow second(stopped.Services(), seen, stopped.Cancelled());
  second.RunLaunch();
  EXPECT_EQ(seen.dialogs, std::vector<LaunchFailure>{LaunchFailure::kOllamaNotRunning});
  EXPECT_TRUE(stopped.events.empty());

  // Nothing listed: the download dialog instead of the chat client.
  FakeSystem empty;
  RecordingLaunchObserver third;
  LaunchFlow flow3(empty.Services(), third, empty.Cancelled());
  flow3.RunLaunch();
  EXPECT_EQ(third.download_dialogs, 1);
  // With nothing listed, the download dialog opens and the chat client is not launched.
  EXPECT_FALSE(empty.Called("launch chat "));
}

TEST_F(LaunchFlowTest, RefreshConfirmsTheChosenModel) {
  system.models = {"deepseek-r1:1.5b", "deepseek-r1:7b"};
  LaunchFlow flow(system.Services(), observer, system.Cancelled());
  flow.ChooseModel(k7b);
  flow.RunRefresh();
  // The chosen model's label appears twice and no launch follows.
  EXPECT_EQ(observer.labels,
            (std::vector<std::string>{"已选中DeepSeek-R1 7B|#999999", "已选中DeepSeek-R1 7B|#999999"}));
  EXPECT_FALSE(system.Called("launch chat deepseek-r1:7b"));

  FakeSystem empty;
  RecordingLaunchObserver seen;
  LaunchFlow nothing(empty.Services(), seen, empty.Cancelled());
  nothing.RunRefresh();
  EXPECT_EQ(seen.labels, std::vector<std::string>{kMissing});
  // With nothing ever listed, the refresh tries to start Ollama five times.
  EXPECT_EQ(std::count(empty.calls.begin(), empty.calls.end(), "start ollama"), 5);
}

}  // namespace
}  // namespace vantrel
