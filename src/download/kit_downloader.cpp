/*
 * Wraps the dynamically loaded download kit. Kit loads the library and resolves its exports once
 * under load_mutex_, and every public call goes through it, giving up when it returns nullptr.
 * Init sets proxies, certificates and dk_init. GetTaskID maps a target to a kit handle, reusing
 * one recorded in the task store while the partial file exists and the kit still knows it. Run
 * starts a handle and polls its state until the task ends, stalls or is stopped, feeding each
 * state to a progress adapter that one of the two RunKitTask overloads builds.
 */
#include "download/kit_downloader.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/diagnostics.h"
#include "app/paths.h"
#include "download/kit_task_store.h"
#include "net/product_services.h"
#include "net/proxy.h"
#include "platform/console_user.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel {
namespace {

constexpr const char* kKitCaFileVariable = "VANTREL_DK_CA_FILE";

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr const char* kKitVersion = "1.2.3";
constexpr int32_t kConcurrentTaskCount = 20;

std::shared_ptr<spdlog::logger> Log() { return ChannelLogger("DKDL"); }

}  // namespace

std::chrono::milliseconds InstallerIdleLimit() {
  const std::string text = platform::GetProcessVariable("VANTREL_DK_INSTALLER_IDLE_MS");
  char* end = nullptr;
  // Only a whole positive decimal counts: "1500" gives 1500 ms, while "", "0", "-5" or "15s" fall
  // back to kInstallerIdleLimit.
  const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  if (value > 0 && end && *end == '\0') return std::chrono::milliseconds(value);
  return kInstallerIdleLimit;
}

struct KitDownloaderHelper::Functions {
  decltype(&dk_set_proxy) set_proxy;
  decltype(&dk_init) init;
  decltype(&dk_set_concurrent_task_count) set_concurrent_task_count;
  decltype(&dk_set_upload_switch) set_upload_switch;
  decltype(&dk_create_file_task) create_file_task;
  decltype(&dk_create_batch_task) create_batch_task;
  decltype(&dk_start_task) start_task;
  decltype(&dk_get_task_state) get_task_state;
  decltype(&dk_stop_task) stop_task;
  decltype(&dk_uninit) uninit;
};

KitDownloaderHelper::KitDownloaderHelper(const ProductServices& services) : services_(services) {}
KitDownloaderHelper::~KitDownloaderHelper() = default;

std::string KitDownloaderHelper::ConfigFolder() {
  return JoinPath(JoinPath(platform::CommonAppDataDir(), kWorkspaceName), "dk_conf");
}

const KitDownloaderHelper::Functions* KitDownloaderHelper::Kit() {
  // The lock is held through the whole load, so concurrent first callers wait and then share one
  // result.
  std::lock_guard lock(load_mutex_);
  if (load_tried_) return functions_.get();
  // This is set before the attempt, so a failed load is not retried and later calls return nullptr
  // at once.
  load_tried_ = true;
  std::string error;
  // Beside the executable (the build tree), else in the installed layout's private
  // library folder "<executable folder>/../lib/vantrel".
  const std::string file = platform::SharedLibraryFileName("dk");
  std::string path = JoinPath(platform::ExecutableFolder(), file);
  if (!platform::FileExists(path)) {
    const std::string installed =
        JoinPath(JoinPath(ParentFolder(platform::ExecutableFolder()), "lib/vantrel"), file);
    if (platform::FileExists(installed)) path = installed;
  }
  library_ = platform::DynamicLibrary::Open(path, &error);
  if (!library_) {
    Log()->error("load download kit failed: {}", error);
    return nullptr;
  }
  auto functions = std::make_unique<Functions>();
  bool complete = true;
  // Every export is looked up even after one is missing; complete records whether all of them were
  // found.
  auto resolve = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library_->Symbol(name));
    complete = complete && slot != nullptr;
  };
  resolve(functions->set_proxy, "dk_set_proxy");
  resolve(functions->init, "dk_init");
  resolve(functions->set_concurrent_task_count, "dk_set_concurrent_task_count");
  resolve(functions->set_upload_switch, "dk_set_upload_switch");
  resolve(functions->create_file_task, "dk_create_file_task");
  resolve(functions->create_batch_task, "dk_create_batch_task");
  resolve(functions->start_task, "dk_start_task");
  resolve(functions->get_task_state, "dk_get_task_state");
  resolve(functions->stop_task, "dk_stop_task");
  resolve(functions->uninit, "dk_uninit");
  if (!complete) {
    Log()->error("load download kit failed: {} lacks an export", path);
    return nullptr;
  }
  // The table is published only when every export resolved, so callers never see a partly filled
  // table.
  functions_ = std::move(functions);
  return functions_.get();
}

bool KitDownloaderHelper::Init() {
  // The library load comes first, but the CA variable and the config folder below are still
  // handled when it failed.
  const Functions* kit = Kit();
  // The product-services value of the application id (empty when absent).
  std::string app_id = services_.ConfigValue("app_id_dk");
  // The kit trusts the system store plus the file its variable names: the product's
  // extra CA file unless the variable is set already.
  std::string ca_bundle = services_.ConfigValue("ca_bundle");
  // A value the variable already has is left as it is.
  if (!ca_bundle.empty() && platform::GetProcessVariable(kKitCaFileVariable).empty())
    platform::SetProcessVariable(kKitCaFileVariable, ca_bundle);
  std::string config_folder = ConfigFolder();
  if (!platform::DirectoryExists(config_folder)) platform::CreateDirectories(config_folder);
  if (!kit) {
    Log()->error("init download kit failed, error code: {}", -1);
    return false;
  }
  // The kit's transfers take the proxies that every other request of the tool takes.
  const ProxyRules proxies = ProxyRules::Current();
  const std::string no_proxy = proxies.NoProxyList();
  const dk_proxy_info proxy_info{proxies.ProxyForScheme("http").c_str(),
                                 proxies.ProxyForScheme("https").c_str(), no_proxy.c_str()};
  // A proxy failure is only logged, and initialisation goes on.
  if (int32_t code = kit->set_proxy(&proxy_info); code != 0)
    Log()->error("setting the download kit's proxy failed, error code: {}", code);
  dk_init_info info{app_id.c_str(), kKitVersion, config_folder.c_str(), 1};
  // Only a dk_init failure stops Init; the results of the two settings after it are ignored.
  if (int32_t code = kit->init(&info); code != 0) {
    Log()->error("init download kit failed, error code: {}", code);
    return false;
  }
  kit->set_concurrent_task_count(kConcurrentTaskCount);
  kit->set_upload_switch(0);
  // initialised_ is what allows Uninit to call dk_uninit, and it is written under the same lock
  // Uninit reads it with.
  std::lock_guard lock(load_mutex_);
  initialised_ = true;
  return true;
}

void KitDownloaderHelper::Uninit() {
  std::lock_guard lock(load_mutex_);
  if (!functions_ || !initialised_) return;  // never started: nothing to release
  // The flag is cleared before the call, so a second Uninit does nothing.
  initialised_ = false;
  if (int32_t code = functions_->uninit(); code != 0)
    Log()->error("uninit download kit failed, error code: {}", code);
}

uint64_t KitDownloaderHelper::GetTaskID(const std::string& save_folder, const std::string& file_name,
                                        const std::string& url) {
  const Functions* kit = Kit();
  if (!kit) return 0;
  // The save folder and the task store (with the journals SQLite makes beside it) lie in
  // the desktop user's folders.
  platform::ConsoleUserFileAccess as_user;
  // Only the last folder level is created.
  if (!platform::DirectoryExists(save_folder)) platform::CreateOneDirectory(save_folder);
  uint64_t handle = 0;
  // When the store fails to open, the task goes unrecorded but is still created below.
  auto store = KitTaskStore::Open(KitTaskStorePath());
  try {
    if (store) {
      if (auto record = store->Find(file_name, save_folder, url)) {
        const uint64_t stored = static_cast<uint64_t>(record->task_id);
        dk_task_state state{};
        // The kit resumes a task it knows; a handle it does not know (recorded by a
        // copy of the tool whose kit kept its tasks elsewhere) is replaced.
        if (platform::FileExists(JoinPath(save_folder, file_name) + ".dkpart") &&
            kit->get_task_state(stored, &state) == 0) {
          handle = stored;
        } else {
          // The stale record is dropped so the fresh handle made below can take its place.
          store->Remove(record->task_id);
        }
      }
    }
    if (handle == 0) {
      dk_file_task_info info{save_folder.c_str(), file_name.c_str(), url.c_str()};
      dk_task_handle created = 0;
      if (int32_t code = kit->create_file_task(&info, &created); code != 0) {
        Log()->error("create download task failed, error code: {}", code);
        return 0;
      }
      handle = created;
    }
    // Saved for a reused handle as well; INSERT OR REPLACE rewrites the row with the same three
    // keys.
    if (store) store->Save({file_name, save_folder, url, static_cast<int64_t>(handle)});
  } catch (const std::exception& error) {
    Log()->error("download task store: {}", error.what());
  }
  return handle;
}

uint64_t KitDownloaderHelper::GetBatchTaskID(const std::string& batch_name,
                                             const std::vector<KitBatchItem>& items) {
  const Functions* kit = Kit();
  if (!kit) return 0;
  std::vector<dk_batch_item> array;
  array.reserve(items.size());
  for (const KitBatchItem& item : items)
    array.push_back({item.url.c_str(), item.save_folder.c_str(), item.file_name.c_str(), 0});
  dk_batch_list list{static_cast<int32_t>(array.size()), array.data()};
  dk_batch_task_info info{batch_name.c_str(), 30, &list};
  dk_task_handle handle = 0;
  if (int32_t code = kit->create_batch_task(&info, &handle); code != 0) {
    Log()->error("create batch download task failed, error code: {}", code);
    return 0;
  }
  return handle;
}

bool KitDownloaderHelper::Run(uint64_t handle, const std::function<bool(const dk_task_state&)>& report,
                              const KitRunLimits& limits) {
  const Functions* kit = Kit();
  // This is the only false return; every later way out of the loop returns true.
  if (!kit || kit->start_task(handle) != 0) return false;
  bool go_on = true;
  uint64_t last_done = 0;
  auto last_byte_at = std::chrono::steady_clock::now();
  for (;;) {
    dk_task_state state{};
    if (kit->get_task_state(handle, &state) != 0) break;  // the kit lost the task: polling would never end
    // The callback is skipped while the kit reports no total, so the progress adapters never
    // divide by a zero total.
    if (state.total != 0 && report) go_on = report(state);
    if (state.state == DK_STATE_FINISHED) break;
    if (state.state == DK_STATE_FAILED) {
      Log()->warn("download task {} failed, cause {}", handle, static_cast<int>(state.failure));
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    // Any change of the byte count restarts the idle clock. last_done starts at 0, so a task that
    // never receives a byte is timed from the start of Run. With a 60 s limit and done fixed at
    // 1000 since its last change, the loop leaves at the first poll 60 s later.
    if (state.done != last_done) {
      last_done = state.done;
      last_byte_at = now;
    } else if (limits.idle_limit.count() > 0 && now - last_byte_at >= limits.idle_limit) {
      Log()->warn("download task {} received nothing for {} ms: given up", handle, limits.idle_limit.count());
      break;
    }
    // The stop request is asked even while report is skipped, so a caller can leave before any
    // total is known.
    if (limits.stop_requested && limits.stop_requested()) break;
    std::this_thread::sleep_for(kPollInterval);
    // A false answer from report takes effect only after this sleep, one poll interval later.
    if (!go_on) break;
  }
  // Cancel: the task is stopped before this returns. The kit's stop returns once the
  // checkpoint is written or after its own bound (the checkpoint then completes in
  // the background), so one call is enough.
  dk_task_state state{};
  // Only a task that is still transferring is stopped; one that finished or failed is left as it
  // is.
  if (kit->get_task_state(handle, &state) == 0 && state.state == DK_STATE_TRANSFERRING)
    kit->stop_task(handle);
  return true;
}

uint8_t KitDownloaderHelper::FailureOf(uint64_t handle) {
  const Functions* kit = Kit();
  dk_task_state state{};
  // DK_FAILURE_NONE also covers a kit that failed to load and a handle the kit does not know.
  if (!kit || kit->get_task_state(handle, &state) != 0 || state.state != DK_STATE_FAILED)
    return DK_FAILURE_NONE;
  return state.failure;
}

bool KitDownloaderHelper::RunKitTask(uint64_t handle, const FileProgress& progress,
                                     const KitRunLimits& limits) {
  std::function<bool(const dk_task_state&)> report;
  if (progress)
    report = [&](const dk_task_state& state) {
      // Run calls this only with a non-zero total: done 512 of total 2048 gives 25.
      auto percent =
          static_cast<int32_t>(static_cast<double>(state.done) / static_cast<double>(state.total) * 100.0);
      auto speed = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(state.speed)));
      return progress(percent, speed);
    };
  return Run(handle, report, limits);
}

bool KitDownloaderHelper::RunKitTask(uint64_t handle, const ModelProgress& progress,
                                     std::optional<uint64_t> expected_total, const KitRunLimits& limits) {
  std::function<bool(const dk_task_state&)> report;
  if (progress)
    report = [&](const dk_task_state& state) {
      // An expected total of 0 would divide by zero; the kit's total stands in.
      uint64_t denominator = expected_total && *expected_total != 0 ? *expected_total : state.total;
      // With an expected total of 4000 and done at 1000, the percent is 25 whatever total the kit
      // reports; the kit's total is still passed on unchanged.
      double percent = static_cast<double>(state.done) / static_cast<double>(denominator) * 100.0;
      return progress(percent, state.done, state.total, static_cast<uint64_t>(state.speed));
    };
  return Run(handle, report, limits);
}

}  // namespace vantrel
