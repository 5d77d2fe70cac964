#pragma once
// KitDownloaderHelper: the adapter around the download kit (libdk, loaded on first use
// from the executable's folder, else from "<executable folder>/../lib/vantrel"). One is
// made by the program's composition root and handed to whatever downloads.
//
//   Init()          once at start-up: loads the kit, creates the kit's folder
//                   "<common application data>/Vantrel/dk_conf" (shared by every copy of
//                   the tool, so a handle one copy recorded is known to the others),
//                   calls dk_init with the "app_id_dk" value, then the two settings.
//   GetTaskID()     (save folder, file name, URL) -> kit handle, 0 on failure. A handle
//                   recorded in "dktasks.dat" is reused while "<file>.dkpart" exists
//                   and the kit knows it, so an interrupted download resumes;
//                   otherwise a new task is made.
//   GetBatchTaskID() one kit handle for several files (not recorded).
//   RunKitTask()    starts the task and polls it every 100 ms until the kit reports
//                   8 or 9, the callback answers false, the caller's stop request
//                   answers true (asked at every poll, even while the kit knows no
//                   total) or no byte has arrived for the idle limit; a task left that
//                   way is stopped before it returns (within the kit's stop bound,
//                   VANTREL_DK_STOP_WAIT_MS). False only when the kit refused to start it.
//                   Success is judged by the caller, by looking at the target files.
//   Uninit()        once at program end.
// Every call may come from several worker threads at once.
#include <chrono>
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

// How long an installer download may go without receiving a byte (a host that cannot
// be reached included) before it is given up.
inline constexpr std::chrono::seconds kInstallerIdleLimit{60};
// kInstallerIdleLimit, or the milliseconds that VANTREL_DK_INSTALLER_IDLE_MS gives.
std::chrono::milliseconds InstallerIdleLimit();

// Limits of one RunKitTask beyond the progress callback.
struct KitRunLimits {
  std::function<bool()> stop_requested;     // true: leave now; asked at every poll
  std::chrono::milliseconds idle_limit{0};  // 0: none; else leave after this long without a new byte
};

struct KitBatchItem {
  std::string url;
  std::string save_folder;
  std::string file_name;
};

class ProductServices;

class KitDownloaderHelper {
 public:
  // `services` gives the kit's settings ("app_id_dk", "ca_bundle") at Init.
  explicit KitDownloaderHelper(const ProductServices& services);
  ~KitDownloaderHelper();
  KitDownloaderHelper(const KitDownloaderHelper&) = delete;
  KitDownloaderHelper& operator=(const KitDownloaderHelper&) = delete;

  bool Init();
  void Uninit();
  uint64_t GetTaskID(const std::string& save_folder, const std::string& file_name, const std::string& url);
  uint64_t GetBatchTaskID(const std::string& batch_name, const std::vector<KitBatchItem>& items);
  bool RunKitTask(uint64_t handle, const FileProgress& progress, const KitRunLimits& limits = {});
  bool RunKitTask(uint64_t handle, const ModelProgress& progress, std::optional<uint64_t> expected_total = {},
                  const KitRunLimits& limits = {});

  // Why the task failed: one of the kit's DK_FAILURE_* codes, DK_FAILURE_NONE while it
  // has not failed (or the kit does not know it).
  uint8_t FailureOf(uint64_t handle);

  // "<common application data>/Vantrel/dk_conf"
  static std::string ConfigFolder();

 private:
  struct Functions;
  const Functions* Kit();  // loads the library once; nullptr when it cannot
  // The polling loop shared by both flavours; `report` gets each state with a total.
  bool Run(uint64_t handle, const std::function<bool(const dk_task_state&)>& report,
           const KitRunLimits& limits);

  const ProductServices& services_;
  std::mutex load_mutex_;
  bool load_tried_ = false;
  bool initialised_ = false;  // under load_mutex_: dk_init succeeded and no Uninit since
  std::unique_ptr<platform::DynamicLibrary> library_;
  std::unique_ptr<Functions> functions_;
};

}  // namespace vantrel
