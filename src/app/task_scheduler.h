#pragma once
// Worker threads and task queue. Tasks are queued under text identifiers and run
// on worker threads; each submission starts one worker, and a worker ends when it
// finds the queue empty. Destroying the scheduler requests cancellation of every
// task and joins every worker. Lock order: table mutex, then queue mutex.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace task_scheduler {

class Context;
using TaskBody = std::function<int32_t(std::shared_ptr<Context>)>;

struct TopTask {
  std::string id;
  TaskBody body;
  int32_t start_mode = 0;  // 1: the worker yields once before running the body
};

// The shared state of one submitted task; the body receives it.
class Context {
 public:
  explicit Context(std::shared_ptr<TopTask> task) : task_(std::move(task)) {}

  const std::string& id() const { return task_->id; }
  bool started() const { return started_.load(); }
  bool finished() const { return state_.load() == kFinished; }
  bool cancel_requested() const { return cancel_requested_.load(); }
  int32_t result() const { return result_.load(); }
  std::thread::id worker() const;

  void RequestCancel();
  // Sleeps for `duration` unless cancellation is requested first (it wakes at once
  // then). True when the whole pause passed, false when cancelled.
  bool Sleep(std::chrono::milliseconds duration);

  // The context of the task running on this thread; null outside a task body.
  static Context* Current();

  static constexpr int32_t kFinished = 2;

 private:
  friend class Scheduler;
  std::shared_ptr<TopTask> task_;
  std::atomic<bool> started_{false};
  std::atomic<int32_t> state_{0};
  std::atomic<bool> cancel_requested_{false};
  std::atomic<int32_t> result_{0};
  std::exception_ptr failure_;
  std::thread::id worker_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
};

struct Result {
  int code = 0;  // 0 "None Error", 1 "ID Exists", 2 "ID Not Exists"
  std::string_view message;
  std::string id;  // the identifier of the submitted task
  bool ok() const { return code == 0; }
};

inline constexpr std::string_view kNoneError = "None Error";
inline constexpr std::string_view kIdExists = "ID Exists";
inline constexpr std::string_view kIdNotExists = "ID Not Exists";

class Scheduler {
 public:
  explicit Scheduler(size_t max_workers = std::thread::hardware_concurrency());
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Queues the body under a fresh UUID text.
  Result Submit(TaskBody body);
  // Queues the body under `id`; "ID Exists" while an unfinished task has it.
  Result SubmitNamed(const std::string& id, TaskBody body);
  Result Cancel(const std::string& id);
  // Waits until the task has finished; rethrows an exception that escaped its body
  // (once).
  Result Wait(const std::string& id);

  // Workers that are running now (finished ones are not counted).
  size_t ActiveWorkers() const;
  // Worker threads started since construction (one per submission).
  size_t WorkersStarted() const;
  size_t max_workers() const { return max_workers_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  Result SubmitTask(std::shared_ptr<TopTask> task);
  void WorkerLoop(std::shared_ptr<std::atomic<bool>> done);
  void JoinFinishedWorkers();

  size_t max_workers_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex table_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Context>> table_;
  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<std::shared_ptr<Context>> queue_;
  std::vector<Worker> workers_;  // guarded by table_mutex_
  size_t workers_started_ = 0;   // guarded by table_mutex_
};

}  // namespace task_scheduler
