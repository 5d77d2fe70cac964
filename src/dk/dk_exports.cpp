// The C exports of libdk: argument checks and the one process-wide kit.
#include <curl/curl.h>

#include <memory>
#include <shared_mutex>
#include <string>

#include "dk/disk_file.h"
#include "dk/dk_api.h"
#include "dk/kit.h"

namespace {

// Task calls share the lock and run side by side; init and uninit take it exclusively, so the kit
// is never replaced or destroyed while an export is using it.
std::shared_mutex g_kit_mutex;  // exclusive for init and uninit, shared for the rest
std::unique_ptr<dk::Kit> g_kit;
// Proxy texts are stored while no kit exists and are copied into the kit's settings by dk_init.
std::string g_http_proxy, g_https_proxy, g_no_proxy;  // under g_kit_mutex; taken by dk_init

// True for a non-null, non-empty text.
bool Text(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace

extern "C" {

// Accepted only while no kit exists (before dk_init or after dk_uninit); a null field is stored as
// an empty string.
int32_t dk_set_proxy(const dk_proxy_info* info) {
  if (!info) return DK_ERROR_BAD_ARGUMENT;
  std::unique_lock lock(g_kit_mutex);
  if (g_kit) return DK_ERROR_ALREADY_INITIALISED;
  g_http_proxy = info->http_proxy ? info->http_proxy : "";
  g_https_proxy = info->https_proxy ? info->https_proxy : "";
  g_no_proxy = info->no_proxy ? info->no_proxy : "";
  return DK_OK;
}

int32_t dk_init(const dk_init_info* info) {
  // Only a non-null app_version and a non-empty config_folder are required; the other fields are
  // not read here.
  if (!info || !info->app_version || !Text(info->config_folder)) return DK_ERROR_BAD_ARGUMENT;
  std::unique_lock lock(g_kit_mutex);
  if (g_kit) return DK_ERROR_ALREADY_INITIALISED;
  // The folder is created before libcurl's global init, so a bad folder returns without touching
  // libcurl's global state.
  if (!dk::MakeFolders(info->config_folder)) return DK_ERROR_CONFIG_FOLDER;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return DK_ERROR_INTERNAL;
  // Environment timings come first, then the proxies stored by dk_set_proxy replace the proxy
  // fields.
  dk::KitSettings settings = dk::KitSettings::FromEnvironment();
  settings.http_proxy = g_http_proxy;
  settings.https_proxy = g_https_proxy;
  settings.no_proxy = g_no_proxy;
  g_kit = std::make_unique<dk::Kit>(info->config_folder, std::move(settings));
  return DK_OK;
}

int32_t dk_set_concurrent_task_count(int32_t count) {
  std::shared_lock lock(g_kit_mutex);
  if (!g_kit) return DK_ERROR_NOT_INITIALISED;
  // The initialisation check comes first, so an uninitialised kit reports NOT_INITIALISED even for
  // a bad count.
  if (count <= 0) return DK_ERROR_BAD_ARGUMENT;
  g_kit->SetConcurrentTaskCount(count);
  return DK_OK;
}

int32_t dk_set_upload_switch(int32_t on) {
  std::shared_lock lock(g_kit_mutex);
  if (!g_kit) return DK_ERROR_NOT_INITIALISED;
  // Only 0 is accepted.
  return on == 0 ? DK_OK : DK_ERROR_BAD_ARGUMENT;  // the kit never uploads
}

int32_t dk_create_file_task(const dk_file_task_info* info, dk_task_handle* handle) {
  if (!info || !handle || !Text(info->save_folder) || !Text(info->file_name) || !Text(info->url))
    return DK_ERROR_BAD_ARGUMENT;
  std::shared_lock lock(g_kit_mutex);
  if (!g_kit) return DK_ERROR_NOT_INITIALISED;
  dk::TaskRecord record;
  record.files.push_back({info->url, info->save_folder, info->file_name});
  uint64_t id = 0;
  int32_t code = g_kit->CreateTask(std::move(record), &id);
  // The handle is written only on success.
  if (code == DK_OK) *handle = static_cast<dk_task_handle>(id);
  return code;
}

int32_t dk_create_batch_task(const dk_batch_task_info* info, dk_task_handle* handle) {
  // The batch name may be empty but not null; the items are checked and the record is built before
  // the lock is taken, so one bad item returns BAD_ARGUMENT and nothing is created.
  if (!info || !handle || !info->name || !info->list || info->list->count <= 0 || !info->list->items)
    return DK_ERROR_BAD_ARGUMENT;
  dk::TaskRecord record;
  record.batch = true;
  record.batch_name = info->name;
  for (int32_t i = 0; i < info->list->count; ++i) {
    const dk_batch_item& item = info->list->items[i];
    if (!Text(item.url) || !Text(item.save_folder) || !Text(item.file_name)) return DK_ERROR_BAD_ARGUMENT;
    record.files.push_back({item.url, item.save_folder, item.file_name});
  }
  std::shared_lock lock(g_kit_mutex);
  if (!g_kit) return DK_ERROR_NOT_INITIALISED;
  uint64_t id = 0;
  int32_t code = g_kit->CreateTask(std::move(record), &id);
  if (code == DK_OK) *handle = static_cast<dk_task_handle>(id);
  return code;
}

int32_t dk_start_task(dk_task_handle handle) {
  std::shared_lock lock(g_kit_mutex);
  // Unknown handles are judged by the kit.
  return g_kit ? g_kit->Start(handle) : DK_ERROR_NOT_INITIALISED;
}

int32_t dk_get_task_state(dk_task_handle handle, dk_task_state* state) {
  if (!state) return DK_ERROR_BAD_ARGUMENT;
  std::shared_lock lock(g_kit_mutex);
  return g_kit ? g_kit->GetState(handle, state) : DK_ERROR_NOT_INITIALISED;
}

int32_t dk_stop_task(dk_task_handle handle) {
  std::shared_lock lock(g_kit_mutex);
  return g_kit ? g_kit->Stop(handle) : DK_ERROR_NOT_INITIALISED;
}

int32_t dk_uninit(void) {
  std::unique_lock lock(g_kit_mutex);
  if (!g_kit) return DK_ERROR_NOT_INITIALISED;
  // curl_global_cleanup runs only after the kit is gone, under the exclusive lock, so no export
  // can start a transfer in between.
  g_kit.reset();  // stops and checkpoints every running task
  curl_global_cleanup();
  return DK_OK;
}

}  // extern "C"
