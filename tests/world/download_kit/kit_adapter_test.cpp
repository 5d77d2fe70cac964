// The adapter's bookkeeping: stored handles, stale rows, failures and cancelling.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "dk/resume_record.h"
#include "download/kit_downloader.h"
#include "download/kit_task_store.h"
#include "platform/files.h"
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
    ASSERT_TRUE(KitDownloaderHelper::Instance().RunKitTask(handle, [&](int32_t, int32_t) {
      ++calls;
      return false;
    }));
    EXPECT_EQ(calls, 1) << "polling ends after the callback says stop";
  }

  TempDir www_;
  NginxServer nginx_{Served(www_.path(), "2m")};
};

TEST_F(KitAdapterTest, StoredHandleIsReusedWhileItsPartFileExists) {
  auto& kit = KitDownloaderHelper::Instance();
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

TEST_F(KitAdapterTest, CancelledTaskIsStoppedAndCheckpointedBeforeReturning) {
  auto& kit = KitDownloaderHelper::Instance();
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

TEST_F(KitAdapterTest, FailedCreateReturnsZeroAndStoresNothing) {
  std::string folder = Folder("bad");
  EXPECT_EQ(KitDownloaderHelper::Instance().GetTaskID(folder, "../f.bin", nginx_.url("/f.bin")), 0u);
  auto store = KitTaskStore::Open(KitTaskStorePath());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->Find("../f.bin", folder, nginx_.url("/f.bin")));
}

TEST_F(KitAdapterTest, StartFailureReturnsAtOnceWithoutCallbacks) {
  int calls = 0;
  auto started_at = std::chrono::steady_clock::now();
  EXPECT_FALSE(KitDownloaderHelper::Instance().RunKitTask(0x1234567, [&](int32_t, int32_t) {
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
  auto& kit = KitDownloaderHelper::Instance();
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < kWorkers; ++i)
      workers.emplace_back([&, i] {
        std::string name = "w" + std::to_string(i);
        if (i % 2) {
          kit.RunKitTask(kit.GetTaskID(folder, name, nginx_.url("/" + name)), [](int32_t, int32_t) { return false; });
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
