// The adapter's bookkeeping: stored handles, stale rows, failures and cancelling.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "dk/resume_record.h"
#include "download/kit_downloader.h"
#include "download/kit_task_store.h"
#include "ollama/ollama_control.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/silent_server.h"
#include "support/test_services.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t kMiB = 1 << 20;

class KitAdapterTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    WriteRandomFile(www_ / "f.bin", 32 * kMiB, 11);
  }
  std::optional<TaskRecord> StoredRow(const std::string& folder) {
    auto store = KitTaskStore::Open(KitTaskStorePath());
    return store ? store->Find("f.bin", folder, nginx_.url("/f.bin")) : std::nullopt;
  }
  // Runs the task and cancels at the first progress report.
  void RunAndCancel(uint64_t handle) {
    int calls = 0;
    ASSERT_TRUE(testing::TestKit().RunKitTask(handle, [&](int32_t, int32_t) {
      ++calls;
      return false;
    }));
    EXPECT_EQ(calls, 1) << "polling ends after the callback says stop";
  }

  TempDir www_;
  NginxServer nginx_{Served(
      www_.path(), "512k")};  // the kit asks for 1 MiB parts: nginx lets each one burst a second's worth
};

TEST_F(KitAdapterTest, StoredHandleIsReusedWhileItsPartFileExists) {
  auto& kit = testing::TestKit();
  std::string folder = Folder("reuse");
  uint64_t first = kit.GetTaskID(folder, "f.bin", nginx_.url("/f.bin"));
  ASSERT_NE(first, 0u);
  ASSERT_EQ(StoredRow(folder)->task_id, static_cast<int64_t>(first));
  RunAndCancel(first);
  ASSERT_TRUE(fs::exists(folder + "/f.bin.dkpart"));
  EXPECT_EQ(kit.GetTaskID(folder, "f.bin", nginx_.url("/f.bin")), first);

  fs::remove(folder + "/f.bin.dkpart");  // the stale row goes, a new task is recorded
  uint64_t second = kit.GetTaskID(folder, "f.bin", nginx_.url("/f.bin"));
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(StoredRow(folder)->task_id, static_cast<int64_t>(second));
}

TEST_F(KitAdapterTest, HandleOfAnotherCopysKitIsReplacedNotRefused) {
  // The kit keeps its tasks in the user's data folder, never beside the (read-only
  // once installed) executable.
  EXPECT_EQ(KitDownloaderHelper::ConfigFolder(), platform::CommonAppDataDir() + "/Vantrel/dk_conf");
  EXPECT_TRUE(fs::is_directory(KitDownloaderHelper::ConfigFolder()));

  // A row whose handle this kit never made, with its part file present: a copy of the
  // tool whose kit kept its tasks elsewhere recorded it.
  auto& kit = testing::TestKit();
  std::string folder = Folder("foreign");
  const int64_t foreign = 0x5eed0001;
  KitTaskStore::Open(KitTaskStorePath())->Save({"f.bin", folder, nginx_.url("/f.bin"), foreign});
  platform::WriteFileAtomic(folder + "/f.bin.dkpart", "partial");
  const uint64_t handle = kit.GetTaskID(folder, "f.bin", nginx_.url("/f.bin"));
  ASSERT_NE(handle, 0u);
  EXPECT_NE(handle, static_cast<uint64_t>(foreign));
  EXPECT_EQ(StoredRow(folder)->task_id, static_cast<int64_t>(handle));
  RunAndCancel(handle);
}

TEST_F(KitAdapterTest, CancelledTaskIsStoppedAndCheckpointedBeforeReturning) {
  auto& kit = testing::TestKit();
  std::string folder = Folder("cancel");
  uint64_t handle = kit.GetTaskID(folder, "f.bin", nginx_.url("/f.bin"));
  RunAndCancel(handle);
  EXPECT_EQ(KitState(handle).state, DK_STATE_STOPPED);
  auto record_text = platform::ReadWholeFile(folder + "/f.bin.dkpart.cfg");
  ASSERT_TRUE(record_text);
  auto record = dk::ResumeRecord::Parse(*record_text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size, 32 * kMiB);
  uint64_t claimed = 0;
  for (const auto& range : record->completed) claimed += range.size();
  EXPECT_GT(claimed, 0u) << "the stop wrote what had arrived";
  EXPECT_EQ(KitState(handle).done, claimed);
}

// A host that takes the connection and never answers: the kit knows no total, so no
// progress callback is made; the caller's stop request and the idle limit still end
// the task promptly, and stopped.
TEST_F(KitAdapterTest, StopRequestAndIdleLimitEndATaskWhoseSizeIsUnknown) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  SilentServer silent;
  auto& kit = testing::TestKit();
  struct Case {
    const char* name;
    milliseconds stop_after;  // 0: never asked to stop
    milliseconds idle_limit;  // 0: none
    milliseconds expected;
  };
  for (const Case& test : {Case{"stop", milliseconds(300), milliseconds(0), milliseconds(300)},
                           Case{"idle", milliseconds(0), milliseconds(1000), milliseconds(1000)}}) {
    SCOPED_TRACE(test.name);
    uint64_t handle = kit.GetTaskID(Folder(test.name), "f.bin", silent.url("/f.bin"));
    ASSERT_NE(handle, 0u);
    int calls = 0;
    const auto started = Clock::now();
    KitRunLimits limits{
        [&] { return test.stop_after.count() > 0 && Clock::now() - started >= test.stop_after; },
        test.idle_limit};
    EXPECT_TRUE(kit.RunKitTask(
        handle, [&](int32_t, int32_t) { return ++calls, true; }, limits));
    const auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, test.expected);
    EXPECT_LT(elapsed, test.expected + milliseconds(400)) << "the request is seen within 100 ms";
    EXPECT_EQ(calls, 0);
    EXPECT_NE(KitState(handle).state, DK_STATE_TRANSFERRING);
  }

  // The installer download gives up by itself (its idle limit shortened here).
  env_.Set("VANTREL_DK_INSTALLER_IDLE_MS", "800");
  UseServicesConfig("[services]\nollama_installer_url=" + silent.url("/ollama.tgz") + "\n");
  const auto started = Clock::now();
  const std::string installer =
      DownloadOllamaInstaller(testing::TestKit(), Folder("installer") + "/setup/ollama.tgz", FileProgress{});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(installer));
}

// Ctrl-C stops a command-line download that has not learnt its size yet; a second
// Ctrl-C ends the process at once.
TEST_F(KitAdapterTest, InterruptEndsACommandLineDownloadThatWaitsForItsHost) {
  using Clock = std::chrono::steady_clock;
  SilentServer silent;
  for (int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    ChildProcess child({platform::ExecutableFolder() + "/vantrel-cli", "download", silent.url("/f.bin"),
                        Folder("cli" + std::to_string(signals)), "f.bin"});
    // Connected: the command has set up its Ctrl-C handling (a loaded sanitizer build
    // can take over a second to get there).
    const int before = silent.WaitingConnections();
    for (int i = 0; i < 1000 && !child.Ended() && silent.WaitingConnections() <= before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(silent.WaitingConnections(), before);
    ASSERT_FALSE(child.Ended());
    const auto sent = Clock::now();
    for (int i = 0; i < signals; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // signals do not queue
      child.Signal(SIGINT);
    }
    while (!child.Ended() && Clock::now() - sent < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Promptly, not after the silent host's idle limit; loose enough for a sanitizer build.
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
    EXPECT_EQ(child.Wait(), 130);
  }
}

TEST_F(KitAdapterTest, FailedCreateReturnsZeroAndStoresNothing) {
  std::string folder = Folder("bad");
  EXPECT_EQ(testing::TestKit().GetTaskID(folder, "../f.bin", nginx_.url("/f.bin")), 0u);
  auto store = KitTaskStore::Open(KitTaskStorePath());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->Find("../f.bin", folder, nginx_.url("/f.bin")));
}

TEST_F(KitAdapterTest, StartFailureReturnsAtOnceWithoutCallbacks) {
  int calls = 0;
  auto started_at = std::chrono::steady_clock::now();
  EXPECT_FALSE(testing::TestKit().RunKitTask(0x1234567, [&](int32_t, int32_t) {
    ++calls;
    return true;
  }));
  EXPECT_EQ(calls, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// Several workers at once, half of them cancelling and then resuming: every file ends
// complete and exact (the sanitizer builds watch the threads).
TEST_F(KitAdapterTest, ConcurrentTasksWithCancelsAllComplete) {
  constexpr int kWorkers = 6;
  for (int i = 0; i < kWorkers; ++i) WriteRandomFile(www_ / ("w" + std::to_string(i)), 3 * kMiB + i, 20 + i);
  std::string folder = Folder("concurrent");
  auto& kit = testing::TestKit();
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < kWorkers; ++i)
      workers.emplace_back([&, i] {
        std::string name = "w" + std::to_string(i);
        if (i % 2) {
          kit.RunKitTask(kit.GetTaskID(folder, name, nginx_.url("/" + name)),
                         [](int32_t, int32_t) { return false; });
        }
        kit.RunKitTask(kit.GetTaskID(folder, name, nginx_.url("/" + name)), FileProgress{});
      });
  }
  for (int i = 0; i < kWorkers; ++i) {
    std::string name = "w" + std::to_string(i);
    EXPECT_TRUE(SameContent(www_ / name, folder + "/" + name)) << name;
  }
}

}  // namespace
}  // namespace vantrel::testing
