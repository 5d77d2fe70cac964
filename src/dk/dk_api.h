#pragma once
// libdk: the download kit's C interface. Every export returns 0 on success and a
// small non-zero code otherwise. Texts are NUL-terminated UTF-8. A task handle is a
// persistent non-zero 64-bit id: it is recorded in the configuration folder given to
// dk_init, so the same handle started after a restart resumes the same transfer.
//
// Files of a file task: "<save folder>/<file name>" appears only when complete;
// until then the data lives in "<file name>.dkpart" beside it, with the resume
// record "<file name>.dkpart.cfg".
//
// Timings can be changed through the environment, read at dk_init (tests use it):
// VANTREL_DK_STALL_SECONDS (30), VANTREL_DK_CONNECT_TIMEOUT_SECONDS (30),
// VANTREL_DK_CHECKPOINT_MS (2000), VANTREL_DK_RETRY_BASE_MS (1000),
// VANTREL_DK_RETRY_MAX_MS (60000), VANTREL_DK_MAX_TRIES (10),
// VANTREL_DK_CONNECTIONS_PER_FILE (16), VANTREL_DK_STOP_WAIT_MS (500),
// VANTREL_DK_CA_FILE (an extra CA file trusted besides the system store).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The build of the library defines DK_EXPORT as its system's export mark. */
#ifndef DK_EXPORT
#define DK_EXPORT
#endif

typedef uintptr_t dk_task_handle;

typedef struct dk_init_info {
  const char* app_id;
  const char* app_version;
  const char* config_folder;
  uint8_t enabled;  // 1
} dk_init_info;

typedef struct dk_file_task_info {
  const char* save_folder;
  const char* file_name;
  const char* url;
} dk_file_task_info;

typedef struct dk_batch_item {
  const char* url;
  const char* save_folder;
  const char* file_name;
  uint64_t reserved;  // 0
} dk_batch_item;

typedef struct dk_batch_list {
  int32_t count;
  dk_batch_item* items;
} dk_batch_list;

typedef struct dk_batch_task_info {
  const char* name;
  uint64_t option;  // 30
  dk_batch_list* list;
} dk_batch_task_info;

typedef struct dk_task_state {
  int64_t speed;    // bytes per second, averaged over the last few seconds
  uint64_t total;   // 0 until the size is known
  uint64_t done;    // bytes written
  uint8_t state;    // DK_STATE_*
  uint8_t failure;  // DK_FAILURE_*: why the task failed, with DK_STATE_FAILED
  uint8_t padding[6];
  uint8_t reserved[8];
} dk_task_state;

enum {
  DK_STATE_IDLE = 0,          // created or loaded, not started
  DK_STATE_STOPPED = 2,       // stopped by dk_stop_task, progress kept
  DK_STATE_TRANSFERRING = 5,  // running, waiting for a retry or for a free slot
  DK_STATE_FINISHED = 8,      // every file complete
  DK_STATE_FAILED = 9,        // a file failed for good
};

enum {
  DK_FAILURE_NONE = 0,
  DK_FAILURE_REFUSED = 1,      // the server refused the file for good (a client error such as 404)
  DK_FAILURE_UNREACHABLE = 2,  // the tries ran out without a byte of progress
  DK_FAILURE_UNSTABLE = 3,     // the file kept changing, or a server without Range broke off too often
  DK_FAILURE_DISK = 4,         // the data or its folder could not be opened or written
  DK_FAILURE_NO_SPACE = 5,     // the disk is full
  DK_FAILURE_SECURITY = 6,     // TLS verification, an address or protocol refused, too many redirects
};

enum {
  DK_OK = 0,
  DK_ERROR_NOT_INITIALISED = 1,
  DK_ERROR_BAD_ARGUMENT = 2,
  DK_ERROR_UNKNOWN_TASK = 3,
  DK_ERROR_CONFIG_FOLDER = 4,
  DK_ERROR_ALREADY_INITIALISED = 5,
  DK_ERROR_INTERNAL = 6,
};

DK_EXPORT int32_t dk_init(const dk_init_info* info);
DK_EXPORT int32_t dk_set_concurrent_task_count(int32_t count);
DK_EXPORT int32_t dk_set_upload_switch(int32_t on);
DK_EXPORT int32_t dk_create_file_task(const dk_file_task_info* info, dk_task_handle* handle);
DK_EXPORT int32_t dk_create_batch_task(const dk_batch_task_info* info, dk_task_handle* handle);
DK_EXPORT int32_t dk_start_task(dk_task_handle handle);
DK_EXPORT int32_t dk_get_task_state(dk_task_handle handle, dk_task_state* state);
// Returns once the task's data is flushed and its resume records are written, or after
// at most VANTREL_DK_STOP_WAIT_MS; the checkpoint then completes in the background
// (dk_uninit waits for it).
DK_EXPORT int32_t dk_stop_task(dk_task_handle handle);
DK_EXPORT int32_t dk_uninit(void);

#ifdef __cplusplus
}
static_assert(sizeof(dk_task_state) == 40, "the state record is 40 bytes");
#endif
