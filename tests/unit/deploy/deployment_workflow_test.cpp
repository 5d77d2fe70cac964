/*
 * Runs DeploymentWorkflow, the start check and the install counter against FakeSystem, with
 * RecordingObserver keeping every notice the page would get. The Run helper builds a workflow over
 * the fake's seams and cancel flag, points the observer at the workflow's progress and runs it on
 * the fixture's drive and model. Tests that change the scripted machine between cases build a
 * fresh FakeSystem and observer, because the call log, events and written installer files would
 * otherwise carry over. One test runs the workflow on its own thread with a wrapping clock that
 * really sleeps, to time how fast the install clock stops.
 */
#include "flows/deployment_workflow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/install_layout.h"
#include "app/paths.h"
#include "fake_system.h"
#include "present/flow_texts.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

using testing::FakeSystem;
using Cause = DeploymentFailure::Cause;

// Records what the page would show.
struct RecordingObserver : DeploymentObserver {
  // Set only after the workflow exists, because it points into that workflow's progress; the slow
  // clock reads installCounter through it, so it must not be read before Run has set it.
  DeploymentProgress* progress = nullptr;
  std::vector<int> phases;
  std::vector<double> percents;
  std::vector<DeploymentFailure> failures;
  int stopped = 0;
  int launch_pages = 0;
  // One entry per model attempt, holding the listed flag the workflow passes; a failing download
  // gives false each time.
  std::vector<bool> attempts;

  void OnPhase(int phase) override { phases.push_back(phase); }
  void OnProgress(double percent, int64_t) override { percents.push_back(percent); }
  void OnEnvironmentReady() override { ++ready; }
  int ready = 0;
  void OnFailure(const DeploymentFailure& failure) override { failures.push_back(failure); }
  // Reduces the failures to their causes, so a test can compare the whole sequence in one
  // expectation.
  std::vector<Cause> causes() const {
    std::vector<Cause> seen;
    for (const DeploymentFailure& failure : failures) seen.push_back(failure.cause);
    return seen;
  }
  void OnStopped() override { ++stopped; }
  void OnLaunchPage() override { ++launch_pages; }
  void OnModelAttempt(int, bool listed) override { attempts.push_back(listed); }
};

class DeploymentWorkflowTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    drive = home() + "/drive";
    platform::CreateDirectories(drive);
    paths = DeployPaths::ForDriveRoot(drive);
  }

  // The default options set the install clock scale to 0, so no pause is lengthened; the fake
  // clock never sleeps anyway.
  DeploymentOutcome Run(DeploymentOptions options = {.install_clock_scale = 0}) {
    DeploymentWorkflow workflow(system.Services(), observer, options, system.Cancelled());
    observer.progress = &workflow.progress();
    return workflow.Run(drive, model);
  }

  FakeSystem system;
  RecordingObserver observer;
  ModelInfo model = testing::Model("deepseek-r1:7b", "DeepSeek-R1 7B", 4683075271);
  std::string drive;
  DeployPaths paths;
};

TEST_F(DeploymentWorkflowTest, FromNothingToTheLaunchPage) {
  // From an empty drive with every fake working, the run passes through all three phases and ends
  // on the launch page.
  EXPECT_EQ(Run(), DeploymentOutcome::kLaunchPage);
  EXPECT_EQ(observer.phases, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(observer.launch_pages, 1);
  // The stopped notice is also sent when the run succeeds, not only on failure.
  EXPECT_EQ(observer.stopped, 1);
  EXPECT_TRUE(observer.failures.empty());
  // Two downloads: the bar runs 0-50 for the chat client and 50-100 for Ollama.
  EXPECT_EQ(observer.percents, (std::vector<double>{0, 20, 50, 50, 50, 70, 100, 100, 50, 100}));
  // The chat client is stopped before any other call is made.
  EXPECT_EQ(system.calls.front(), "kill chat");
  EXPECT_TRUE(system.Called("set OLLAMA_MODELS=" + paths.modelsDir));
  EXPECT_TRUE(system.Called("install chat " + paths.parletSetupPath + " " + paths.parletDir));
  EXPECT_TRUE(system.Called("install ollama " + paths.ollamaSetupPath + " " + paths.ollamaDir));
  EXPECT_TRUE(system.Called("download model deepseek-r1:7b into " + paths.modelsDir));
  EXPECT_TRUE(system.Called("run deepseek-r1:7b"));
  EXPECT_TRUE(platform::DirectoryExists(paths.modelsDir));
  // One result event for the installation and one parameter event for the model download, both
  // with "1" for success.
  ASSERT_EQ(system.events.size(), 2u);
  EXPECT_EQ(system.events[0],
            (std::map<std::string, std::string>{
                {"event_type", "result"}, {"function_module", "环境部署"}, {"installation_result", "1"}}));
  EXPECT_EQ(system.events[1], (std::map<std::string, std::string>{{"event_type", "parameter"},
                                                                  {"function_module", "环境部署页"},
                                                                  {"model_download", "deepseek-r1:7b"},
                                                                  {"download_result", "1"}}));
}

// With both programs installed and the model already listed, nothing is downloaded or installed
// and no event is sent, yet the model is still run.
TEST_F(DeploymentWorkflowTest, WhatExistsIsSkipped) {
  system.chat_installed = system.ollama_installed = true;
  system.models = {"deepseek-r1:7b"};
  EXPECT_EQ(Run(), DeploymentOutcome::kLaunchPage);
  EXPECT_EQ(observer.phases, (std::vector<int>{0, 1, 2}));
  for (const std::string& call : system.calls) {
    EXPECT_EQ(call.find("download"), std::string::npos) << call;
    EXPECT_EQ(call.find("install "), std::string::npos) << call;
  }
  EXPECT_TRUE(system.Called("run deepseek-r1:7b"));
  EXPECT_TRUE(system.events.empty());
}

TEST_F(DeploymentWorkflowTest, PresentInstallersAreNotFetchedAgain) {
  platform::CreateDirectories(paths.workspaceRoot + "/parlet");
  // An installer file already at its path counts as fetched, so only the Ollama download remains.
  platform::WriteFileAtomic(paths.parletSetupPath, "x");
  EXPECT_EQ(Run(), DeploymentOutcome::kLaunchPage);
  EXPECT_FALSE(system.Called("download chat"));
  // Only Ollama is fetched: one download moves the bar from 0 to 100.
  ASSERT_EQ(system.installer_percents.size(), 1u);
  // With only one download, the bar is not split: the fake's 0, 40, 100 pass unchanged, plus the
  // one end value.
  EXPECT_EQ(std::vector<double>(observer.percents.begin(), observer.percents.begin() + 4),
            (std::vector<double>{0, 40, 100, 100}));
}

TEST_F(DeploymentWorkflowTest, AServerAtAnAddressIsNeitherFetchedNorInstalled) {
  // This makes the fake's installation() return null, so the workflow has no installation to
  // fetch, stop or configure, but the model still goes into the workspace's models folder.
  system.ollama_at_address = true;
  EXPECT_EQ(Run(), DeploymentOutcome::kLaunchPage);
  EXPECT_TRUE(system.Called("download chat"));
  EXPECT_FALSE(system.Called("download ollama"));
  EXPECT_FALSE(system.Called("kill ollama installer"));
  EXPECT_FALSE(system.Called("set OLLAMA_MODELS=" + paths.modelsDir));
  EXPECT_TRUE(system.Called("download model deepseek-r1:7b into " + paths.modelsDir));
  EXPECT_TRUE(system.Called("run deepseek-r1:7b"));
}

// Whether a failed installer download is blamed on the drive depends on free space: 10485760 free
// bytes still give kDownloadFailed, one byte fewer gives kLowDriveSpace, and unknown free space
// falls back to kDownloadFailed.
TEST_F(DeploymentWorkflowTest, InstallerDownloadFailureNamesNetworkOrDrive) {
  struct Case {
    bool chat_works;
    std::optional<uint64_t> free_bytes;
    Cause cause;
    DeploymentStep step;
  };
  const Case cases[] = {
      {false, uint64_t{10485760}, Cause::kDownloadFailed, DeploymentStep::kFetchChatInstaller},
      {true, uint64_t{10485759}, Cause::kLowDriveSpace, DeploymentStep::kFetchOllamaInstaller},
      {true, std::nullopt, Cause::kDownloadFailed, DeploymentStep::kFetchOllamaInstaller},
  };
  for (const Case& c : cases) {
    FakeSystem fresh;
    // Without this, the installer file written by the previous case would make the fetch look done
    // and skip the failing download.
    platform::RemoveTree(paths.workspaceRoot);
    fresh.chat_download_works = c.chat_works;
    fresh.ollama_download_works = false;
    fresh.free_bytes = c.free_bytes;
    RecordingObserver seen;
    DeploymentWorkflow workflow(fresh.Services(), seen, {.install_clock_scale = 0}, fresh.Cancelled());
    EXPECT_EQ(workflow.Run(drive, model), DeploymentOutcome::kFailed);
    ASSERT_EQ(seen.causes(), std::vector<Cause>{c.cause});
    EXPECT_EQ(seen.failures[0].step, c.step);
    EXPECT_EQ(seen.failures[0].drive_root, drive);
    EXPECT_EQ(seen.failures[0].free_bytes, c.free_bytes);
    // The failure ends the run in phase 0, and no install is attempted for an installer that never
    // arrived.
    EXPECT_EQ(seen.phases, std::vector<int>{0});
    EXPECT_EQ(seen.stopped, 1);
    EXPECT_FALSE(fresh.Called("install chat " + paths.parletSetupPath + " " + paths.parletDir));
  }
  // The words are the presenter's: the drive of a lettered root is its letter.
  EXPECT_EQ(present::DeploymentFailureText({Cause::kLowDriveSpace, {}, "D:\\", 0}),
            "（D盘剩余空间不足，更换模型或清理内存）");
  EXPECT_EQ(present::DeploymentFailureText({Cause::kLowDriveSpace, {}, "/media/data", 0}),
            "（/media/data盘剩余空间不足，更换模型或清理内存）");
  EXPECT_EQ(present::DeploymentFailureText({Cause::kDownloadFailed, {}, drive, {}}), "请检查网络后重新下载");
}

TEST_F(DeploymentWorkflowTest, ProgramMissingAfterItsInstaller) {
  // The fake install leaves the program not installed, which the workflow reports as an install
  // failure and a "0" installation result.
  system.chat_install_works = false;
  EXPECT_EQ(Run(), DeploymentOutcome::kFailed);
  EXPECT_EQ(observer.causes(), std::vector<Cause>{Cause::kInstallFailed});
  EXPECT_EQ(observer.failures[0].step, DeploymentStep::kInstallChat);
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events[0].at("installation_result"), "0");

  FakeSystem second;
  second.chat_installed = true;
  second.ollama_install_works = false;
  RecordingObserver seen;
  DeploymentWorkflow workflow(second.Services(), seen, {.install_clock_scale = 0}, second.Cancelled());
  EXPECT_EQ(workflow.Run(drive, model), DeploymentOutcome::kFailed);
  EXPECT_EQ(seen.causes(), std::vector<Cause>{Cause::kInstallFailed});
  EXPECT_EQ(seen.failures[0].step, DeploymentStep::kInstallOllama);
  EXPECT_EQ(present::DeploymentFailureText(seen.failures[0]), "程序安装失败");
  EXPECT_TRUE(second.Called("kill ollama installer"));
  // After the failed Ollama install, the installer is stopped and the firewall rule is still
  // requested for the layout's executable inside the Ollama folder.
  EXPECT_TRUE(second.Called("firewall " + JoinPath(paths.ollamaDir, GetInstallLayout().ollama_executable)));
}

// Phase 1 with real, shortened pauses (scale 0.05: 19-134 ms a tick): the counter climbs
// while the chat client installs, and the failed install leaves the phase at once, its
// clock's thread stopped in the middle of a pause. The run has a thread of its own and a
// deadline, so that a clock that never stops fails the test instead of hanging it.
TEST_F(DeploymentWorkflowTest, InstallClockTicksWithRealPausesAndStopsAtOnce) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  // Held by a shared_ptr that the thread copies, so a detached thread after a timeout still writes
  // into live memory.
  struct Shared {
    FakeSystem system;
    RecordingObserver observer;
    int counter_after_install = -1;
    steady_clock::time_point phase_left, returned;
    std::promise<DeploymentOutcome> outcome;
  };
  // The wait after the chat client's installer takes 500 ms for real.
  struct SlowInstallClock : Clock {
    Shared& shared;
    explicit SlowInstallClock(Shared& s) : shared(s) {}
    bool Sleep(milliseconds pause, const CancelFn& cancelled) override {
      // The 2000 ms pause is treated as the wait after the chat client's installer: it really
      // sleeps 500 ms, then records the counter and the time before passing the pause on to the
      // fake clock.
      if (pause == milliseconds(2000)) {
        std::this_thread::sleep_for(milliseconds(500));
        shared.counter_after_install = shared.observer.progress->installCounter;
        shared.phase_left = steady_clock::now();
      }
      return shared.system.clock.Sleep(pause, cancelled);
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->system.chat_install_works = false;
  std::future<DeploymentOutcome> outcome = shared->outcome.get_future();
  // Drive and model are copied into the lambda so the thread never reads the fixture after a
  // detach.
  std::thread runner([shared, drive = drive, model = model] {
    SlowInstallClock clock(*shared);
    FlowServices services = shared->system.Services();
    // The same seams as FakeSystem::Services(), but with the slow clock in place of the fake one.
    DeploymentWorkflow workflow(
        {services.workspace, services.ollama, services.chat, services.catalogue, services.reporter, clock},
        shared->observer, {.install_clock_scale = 0.05}, shared->system.Cancelled());
    shared->observer.progress = &workflow.progress();
    const DeploymentOutcome result = workflow.Run(drive, model);
    shared->returned = steady_clock::now();
    shared->outcome.set_value(result);
  });
  if (outcome.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Detaching lets the test end with a failure instead of blocking on join; the thread keeps its
    // own copy of shared.
    runner.detach();
    FAIL() << "the workflow did not end within 2 s of starting: its install clock did not stop";
  }
  runner.join();
  EXPECT_EQ(outcome.get(), DeploymentOutcome::kFailed);
  // One tick at once, then one at least every 134 ms of the 500 ms install.
  EXPECT_GE(shared->counter_after_install, 3);
  // Below 99 shows the counter was still climbing and had not reached its cap.
  EXPECT_LT(shared->counter_after_install, 99);
  // Under 100 ms from the end of the slow pause to the return shows the install clock's thread was
  // stopped at once and not left to finish its pause.
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(shared->returned - shared->phase_left).count(), 100);
}

TEST_F(DeploymentWorkflowTest, FailingModelIsRetriedWithOneEventPerAttempt) {
  system.chat_installed = system.ollama_installed = true;
  system.model_download_works = false;
  // Three failing attempts end in kAttemptsExhausted instead of a failure notice, with one "0"
  // download event per attempt.
  EXPECT_EQ(Run({.max_model_attempts = 3, .install_clock_scale = 0}), DeploymentOutcome::kAttemptsExhausted);
  EXPECT_TRUE(observer.failures.empty());
  EXPECT_EQ(observer.launch_pages, 0);
  EXPECT_EQ(observer.attempts, (std::vector<bool>{false, false, false}));
  ASSERT_EQ(system.events.size(), 3u);
  for (const auto& event : system.events) EXPECT_EQ(event.at("download_result"), "0");
}

TEST_F(DeploymentWorkflowTest, CancelEndsAtOnceWithoutFurtherNotices) {
  // A complete run first counts the pauses the workflow takes, so each one can be the cancel point
  // below.
  EXPECT_EQ(Run(), DeploymentOutcome::kLaunchPage);
  const int pauses = static_cast<int>(system.sleeps_ms.size());
  // Cancel during each pause in turn: nothing after it reaches the page.
  for (int sleeps = 0; sleeps < pauses; ++sleeps) {
    SCOPED_TRACE(sleeps);
    FakeSystem fresh;
    // With k set, the fake clock raises the cancel flag on pause k+1; k = 0 cancels at the very
    // first pause.
    fresh.cancel_after_sleeps = sleeps;
    platform::RemoveTree(paths.workspaceRoot);
    RecordingObserver seen;
    DeploymentWorkflow workflow(fresh.Services(), seen, {.install_clock_scale = 0}, fresh.Cancelled());
    seen.progress = &workflow.progress();
    EXPECT_EQ(workflow.Run(drive, model), DeploymentOutcome::kCancelled);
    // A cancelled run sends no stopped, launch page or failure notice after the cancel.
    EXPECT_EQ(seen.stopped, 0);
    EXPECT_EQ(seen.launch_pages, 0);
    EXPECT_TRUE(seen.failures.empty());
  }
}

TEST(DeploymentStartTest, SpaceCheckBoundaryAndMissingModel) {
  const ModelInfo model = testing::Model("m", "M", 1000);
  // The space needed is the chat client's and Ollama's fixed amounts plus the model size, here
  // 1000 bytes.
  const uint64_t needed = kChatSpaceBytes + kOllamaSpaceBytes + 1000;
  using Refusal = StartRefusal::Cause;
  EXPECT_EQ(CheckDeploymentStart(model, needed), std::nullopt);
  // One byte short is refused, and the refusal carries both the needed and the free amount;
  // unknown free space is refused too.
  EXPECT_EQ(CheckDeploymentStart(model, needed - 1), (StartRefusal{Refusal::kNoSpace, needed, needed - 1}));
  EXPECT_EQ(CheckDeploymentStart(model, std::nullopt),
            (StartRefusal{Refusal::kNoSpace, needed, std::nullopt}));
  // An empty model is refused for having no model, even with exactly enough space.
  EXPECT_EQ(CheckDeploymentStart(ModelInfo{}, needed)->cause, Refusal::kNoModel);
  EXPECT_EQ(present::StartRefusalText(*CheckDeploymentStart(model, needed - 1)),
            "（剩余空间不足，更换模型或清理内存）");
  EXPECT_EQ(present::StartRefusalText(*CheckDeploymentStart(ModelInfo{}, needed)), "请选择一个模型");
}

TEST(InstallCounterTest, RandomPausesUntilReadyThenFiftyMilliseconds) {
  DeploymentProgress progress;
  // Each tick before ready returns a pause in [388, 2688) ms; over 200 ticks the counter stops at
  // 99.
  for (int i = 0; i < 200; ++i) {
    const auto delay = TickInstallCounter(progress).count();
    ASSERT_GE(delay, 388);
    ASSERT_LT(delay, 2688);
  }
  EXPECT_EQ(progress.installCounter, 99);
  // Once the environment is ready, each tick waits 50 ms.
  progress.environmentReady = true;
  EXPECT_EQ(TickInstallCounter(progress).count(), 50);
}

}  // namespace
}  // namespace vantrel
