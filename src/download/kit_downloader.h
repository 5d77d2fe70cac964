#pragma once
// KitDownloaderHelper: the process-wide adapter around the download kit (libdk,
// loaded from the executable's folder on first use).
//
//   Init()          once at start-up: loads the kit, creates "<exe folder>/dk_conf",
//                   calls dk_init with the "app_id_dk" value, then the two settings.
//   GetTaskID()     (save folder, file name, URL) -> kit handle, 0 on failure. A handle
//                   recorded in "dktasks.dat" is reused while "<file>.dkpart" exists,
//                   so an interrupted download resumes; otherwise a new task is made.
//   GetBatchTaskID() one kit handle for several files (not recorded).
//   RunKitTask()    starts the task and polls it every 100 ms until the kit reports
//                   8 or 9 or the callback answers false; a cancelled task is stopped
//                   before it returns. False only when the kit refused to start it.
//                   Success is judged by the caller, by looking at the target files.
//   Uninit()        once at program end.
// Every call may come from several worker threads at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dk/dk_api.h"

namespace vantrel {

namespace platform {
class DynamicLibrary;
}

// (percent, speed in bytes per second) -> true to go on.
using FileProgress = std::function<bool(int32_t percent, int32_t speed)>;
// (percent, bytes done, kit's total bytes, speed) -> true to go on.
using ModelProgress = std::function<bool(double percent, uint64_t done, uint64_t total, uint64_t speed)>;

struct KitBatchItem {
  std::string url;
  std::string save_folder;
  std::string file_name;
};

class KitDownloaderHelper {
 public:
  static KitDownloaderHelper& Instance();

  bool Init();
  void Uninit();
  uint64_t GetTaskID(const std::string& save_folder, const std::string& file_name, const std::string& url);
  uint64_t GetBatchTaskID(const std::string& batch_name, const std::vector<KitBatchItem>& items);
  bool RunKitTask(uint64_t handle, const FileProgress& progress);
  bool RunKitTask(uint64_t handle, const ModelProgress& progress, std::optional<uint64_t> expected_total = {});

  // "<executable folder>/dk_conf"
  static std::string ConfigFolder();

 private:
  struct Functions;
  KitDownloaderHelper();
  ~KitDownloaderHelper();
  const Functions* Kit();  // loads the library once; nullptr when it cannot
  // The polling loop shared by both flavours; `report` gets each state with a total.
  bool Run(uint64_t handle, const std::function<bool(const dk_task_state&)>& report);

  std::mutex load_mutex_;
  bool load_tried_ = false;
  std::unique_ptr<platform::DynamicLibrary> library_;
  std::unique_ptr<Functions> functions_;
};

}  // namespace vantrel
