#pragma once
// The kit behind the C exports: task handles and their records, and the one
// event-loop thread that drives every transfer through a curl multi handle. Running
// as root on behalf of a desktop user, the kit reaches its files as that user
// (console_user.h): a link planted in the user's folders leads nowhere else.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dk/background_writer.h"
#include "dk/dk_api.h"
#include "dk/file_transfer.h"
#include "dk/kit_settings.h"
#include "dk/task_record.h"

namespace dk {

struct Task {
  uint64_t id = 0;
  TaskRecord record;
  std::vector<std::unique_ptr<FileTransfer>> files;
  std::atomic<uint8_t> state{DK_STATE_IDLE};
  std::atomic<uint8_t> failure{DK_FAILURE_NONE};  // the first failed file's cause
  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> done{0};
  std::atomic<int64_t> speed{0};
  // Event-loop thread only.
  bool begun = false;
  std::deque<std::pair<Clock::time_point, uint64_t>> samples;
};

class Kit {
 public:
  Kit(std::string config_folder, KitSettings settings);
  ~Kit();  // stops every running task (checkpointing it) and joins the threads
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  int32_t CreateTask(TaskRecord record, uint64_t* id);
  int32_t Start(uint64_t id);
  int32_t GetState(uint64_t id, dk_task_state* state);
  int32_t Stop(uint64_t id);
  void SetConcurrentTaskCount(int count) { concurrent_tasks_ = count > 0 ? count : 1; }

 private:
  enum class CommandKind { kStart, kStop };
  struct Command {
    CommandKind kind;
    std::shared_ptr<Task> task;
  };
  std::shared_ptr<Task> Find(uint64_t id);
  void Post(Command command);
  void Run(std::stop_token stop);
  void HandleCommands();
  void ScheduleFiles(Clock::time_point now);
  void UpdateStates(Clock::time_point now);
  // How long the loop may sleep: short while connections run (progress, growth,
  // checkpoints), until the next retry while every file waits for one, long while idle.
  int PollTimeoutMs(Clock::time_point now) const;

  std::string config_folder_;
  KitSettings settings_;
  std::mt19937_64 random_;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi_;
  TransferContext context_;
  std::atomic<int> concurrent_tasks_{20};

  std::mutex tasks_mutex_;
  std::map<uint64_t, std::shared_ptr<Task>> tasks_;

  std::mutex commands_mutex_;
  std::deque<Command> commands_;
  std::vector<std::shared_ptr<Task>> active_;  // event-loop thread only; started, in order

  BackgroundWriter writer_;  // destroyed before the tasks whose files its jobs touch
  std::jthread loop_;        // last: runs while everything above exists
};

}  // namespace dk
