/*
 * Runs submitted task bodies on worker threads. SubmitTask records a Context for each identifier
 * in the table, appends it to a shared queue and starts a worker, which drains the queue until it
 * finds it empty. A Context carries its task's flags, result, escaped exception and a condition
 * variable that Wait and Sleep block on. A thread-local pointer lets a running body find its own
 * Context. Finished workers are joined on the next submission, and all that remain are joined by
 * the destructor.
 */
#include "app/task_scheduler.h"

#include <utility>

#include "platform/random.h"

namespace task_scheduler {

namespace {

thread_local Context* current_context = nullptr;

Result MakeResult(int code, std::string id = {}) {
  static constexpr std::string_view kTexts[] = {kNoneError, kIdExists, kIdNotExists};
  // The code indexes the message table directly, so only codes 0, 1 and 2 are valid.
  return Result{code, kTexts[code], std::move(id)};
}

}  // namespace

std::thread::id Context::worker() const {
  std::lock_guard lock(mutex_);
  return worker_;
}

void Context::RequestCancel() {
  {
    // The flag is set under the mutex that Sleep and Wait hold while checking, so a waiter cannot
    // miss the notification between its check and its wait.
    std::lock_guard lock(mutex_);
    cancel_requested_ = true;
  }
  condition_.notify_all();
}

bool Context::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate makes a pause that is already cancelled return at once, and it ignores spurious
  // wakeups.
  condition_.wait_for(lock, duration, [this] { return cancel_requested_.load(); });
  return !cancel_requested_;
}

Context* Context::Current() { return current_context; }

Scheduler::Scheduler(size_t max_workers) : max_workers_(max_workers) {}

Scheduler::~Scheduler() {
  stopping_ = true;
  std::vector<Worker> workers;
  {
    std::lock_guard table_lock(table_mutex_);
    // Cancellation is only requested. Each body must notice it, for example through Sleep, before
    // its worker can end and be joined.
    for (auto& [id, context] : table_) context->RequestCancel();
    workers.swap(workers_);
  }
  { std::lock_guard queue_lock(queue_mutex_); }
  queue_condition_.notify_all();
  for (auto& worker : workers) worker.thread.join();
}

Result Scheduler::Submit(TaskBody body) {
  auto task = std::make_shared<TopTask>();
  task->id = vantrel::platform::MakeUuidText();
  task->body = std::move(body);
  return SubmitTask(std::move(task));
}

Result Scheduler::SubmitNamed(const std::string& id, TaskBody body) {
  auto task = std::make_shared<TopTask>();
  task->id = id;
  task->body = std::move(body);
  return SubmitTask(std::move(task));
}

Result Scheduler::SubmitTask(std::shared_ptr<TopTask> task) {
  std::lock_guard table_lock(table_mutex_);
  // Threads whose loop has returned are joined here, so their join does not block.
  JoinFinishedWorkers();
  // A finished task's identifier may be reused; its table entry is replaced below.
  if (auto it = table_.find(task->id); it != table_.end() && !it->second->finished())
    return MakeResult(1, task->id);
  auto context = std::make_shared<Context>(task);
  {
    std::lock_guard queue_lock(queue_mutex_);
    queue_.push_back(context);
  }
  queue_condition_.notify_one();
  if (!stopping_ && (task->start_mode == 0 || task->start_mode == 1)) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // A worker may run any queued context, not necessarily the one just added, since every worker
    // drains the same queue.
    workers_.push_back(Worker{std::thread(&Scheduler::WorkerLoop, this, done), done});
    ++workers_started_;
  }
  // The context is stored only after it has been queued, but the table lock is still held, so
  // Cancel and Wait cannot look up this identifier before it is stored.
  table_[task->id] = std::move(context);
  return MakeResult(0, task->id);
}

void Scheduler::WorkerLoop(std::shared_ptr<std::atomic<bool>> done) {
  while (!stopping_) {
    std::shared_ptr<Context> context;
    {
      std::lock_guard queue_lock(queue_mutex_);
      if (queue_.empty()) break;
      context = std::move(queue_.front());
      queue_.pop_front();
    }
    {
      std::lock_guard lock(context->mutex_);
      context->worker_ = std::this_thread::get_id();
    }
    context->started_ = true;
    // Set for the whole run of the body so that Context::Current inside it returns this task, then
    // cleared afterwards.
    current_context = context.get();
    if (context->task_->start_mode == 1) std::this_thread::yield();
    try {
      context->result_ = context->task_->body(context);
    } catch (...) {
      std::lock_guard lock(context->mutex_);
      // Stored under the context mutex, which Wait also holds when it takes the exception.
      context->failure_ = std::current_exception();
    }
    current_context = nullptr;
    {
      std::lock_guard lock(context->mutex_);
      // The state changes under the mutex before notify_all, so a Wait that has just checked
      // finished() cannot miss the wakeup.
      context->state_ = Context::kFinished;
    }
    context->condition_.notify_all();
  }
  // Set only after the loop exits, so JoinFinishedWorkers never joins a thread that may still be
  // running tasks.
  done->store(true);
}

void Scheduler::JoinFinishedWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

Result Scheduler::Cancel(const std::string& id) {
  std::lock_guard table_lock(table_mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return MakeResult(2, id);
  it->second->RequestCancel();
  return MakeResult(0, id);
}

Result Scheduler::Wait(const std::string& id) {
  std::shared_ptr<Context> context;
  {
    std::lock_guard table_lock(table_mutex_);
    auto it = table_.find(id);
    if (it == table_.end()) return MakeResult(2, id);
    context = it->second;
  }
  std::exception_ptr failure;
  {
    std::unique_lock lock(context->mutex_);
    context->condition_.wait(lock, [&] { return context->finished(); });
    // The exception is taken out of the context, so only the first Wait rethrows it and later ones
    // return success.
    failure = std::exchange(context->failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
  return MakeResult(0, id);
}

size_t Scheduler::ActiveWorkers() const {
  std::lock_guard table_lock(table_mutex_);
  size_t active = 0;
  // Counts threads whose done flag is still false, including those that have left their loop but
  // not yet set the flag.
  for (const auto& worker : workers_) active += worker.done->load() ? 0 : 1;
  return active;
}

size_t Scheduler::WorkersStarted() const {
  std::lock_guard table_lock(table_mutex_);
  return workers_started_;
}

}  // namespace task_scheduler
