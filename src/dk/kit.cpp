/*
 * Implements the kit. Caller threads run the API calls (create, start, stop, state), and one loop
 * thread drives curl. Start and stop travel as commands through a mutex-guarded queue, and
 * curl_multi_wakeup interrupts the loop's poll. Each round, the loop drains commands, begins and
 * schedules the files of listed tasks, performs curl, routes finished transfers, schedules again,
 * and folds per-file progress into the task atomics that GetState reads. Tasks are cached in
 * tasks_ under tasks_mutex_, loaded from their record file on first lookup. active_ holds started
 * tasks in start order and is touched only by the loop.
 */
#include "dk/kit.h"

#include <algorithm>
#include <optional>

#include "dk/disk_file.h"
#include "platform/console_user.h"
#include "platform/files.h"

namespace dk {
namespace {

constexpr auto kSpeedWindow = std::chrono::seconds(3);
constexpr int kBusyPollMs = 50;

// The connection cache is sized to the whole budget that every running file shares.
CURLM* NewMulti(int connection_budget) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(connection_budget));
  return multi;
}

}  // namespace

// The loop thread is created last, as loop_ is declared last, so Run only starts once every other
// member is constructed.
Kit::Kit(std::string config_folder, KitSettings settings)
    : config_folder_(std::move(config_folder)),
      settings_(std::move(settings)),
      random_(RandomNonZeroId()),
      multi_(NewMulti(settings_.connection_budget), &curl_multi_cleanup),
      context_{multi_.get(), settings_, writer_, random_},
      loop_([this](std::stop_token stop) { Run(stop); }) {}

Kit::~Kit() {
  // Waking the multi handle makes a loop blocked in curl_multi_poll return now instead of after
  // its timeout; Run then stops the active tasks' files before the join returns.
  loop_.request_stop();
  curl_multi_wakeup(multi_.get());
  loop_.join();
}

// The record is written atomically before the task enters tasks_, so a listed new task already has
// its file on disk.
int32_t Kit::CreateTask(TaskRecord record, uint64_t* id) {
  vantrel::platform::ConsoleUserFileAccess as_user;
  for (const FileTarget& file : record.files)
    if (file.url.empty() || file.save_folder.empty() || !IsRecordableText(file.url) ||
        !IsRecordableText(file.save_folder) || !IsPlainFileName(file.file_name))
      return DK_ERROR_BAD_ARGUMENT;
  // An empty file list passes the per-file loop untouched, so it is rejected here.
  if (record.files.empty() || !IsRecordableText(record.batch_name)) return DK_ERROR_BAD_ARGUMENT;
  if (!MakeFolders(JoinFilePath(config_folder_, "tasks"))) return DK_ERROR_CONFIG_FOLDER;
  uint64_t new_id = 0;
  // Redraws while a record with that id exists, so a new task never overwrites another task's
  // record.
  do new_id = RandomNonZeroId();
  while (PathExists(TaskRecordPath(config_folder_, new_id)));
  if (!vantrel::platform::WriteFileAtomic(TaskRecordPath(config_folder_, new_id), record.Serialize()))
    return DK_ERROR_CONFIG_FOLDER;
  auto task = std::make_shared<Task>();
  task->id = new_id;
  task->record = std::move(record);
  for (const FileTarget& file : task->record.files)
    task->files.push_back(std::make_unique<FileTransfer>(file, context_));
  std::lock_guard lock(tasks_mutex_);
  tasks_[new_id] = std::move(task);
  *id = new_id;
  return DK_OK;
}

// Lookup and loading both happen under tasks_mutex_, so two callers asking for an uncached id
// share one Task. A missing or unparsable record yields nullptr, which callers turn into
// DK_ERROR_UNKNOWN_TASK.
std::shared_ptr<Task> Kit::Find(uint64_t id) {
  std::lock_guard lock(tasks_mutex_);
  if (auto it = tasks_.find(id); it != tasks_.end()) return it->second;
  vantrel::platform::ConsoleUserFileAccess as_user;
  // Id 0 is never looked up on disk.
  auto text = id == 0 ? std::nullopt : ReadSmallFile(TaskRecordPath(config_folder_, id));
  auto record = text ? TaskRecord::Parse(*text) : std::nullopt;
  if (!record) return nullptr;
  auto task = std::make_shared<Task>();
  task->id = id;
  task->record = std::move(*record);
  for (const FileTarget& file : task->record.files)
    task->files.push_back(std::make_unique<FileTransfer>(file, context_));
  tasks_[id] = task;
  return task;
}

void Kit::Post(Command command) {
  {
    std::lock_guard lock(commands_mutex_);
    commands_.push_back(std::move(command));
  }
  // The wakeup happens outside the lock; it makes the loop's current poll return so the command is
  // handled in the next round.
  curl_multi_wakeup(multi_.get());
}

int32_t Kit::Start(uint64_t id) {
  auto task = Find(id);
  if (!task) return DK_ERROR_UNKNOWN_TASK;
  task->state = DK_STATE_TRANSFERRING;  // seen by the next state call, before the loop runs
  Post({CommandKind::kStart, task});
  return DK_OK;
}

int32_t Kit::Stop(uint64_t id) {
  auto task = Find(id);
  if (!task) return DK_ERROR_UNKNOWN_TASK;
  Post({CommandKind::kStop, task});
  // Returns once the data is flushed and the resume records are written, or after the
  // bound: the writer completes the checkpoint in the background.
  auto deadline = Clock::now() + std::chrono::milliseconds(settings_.stop_wait_ms);
  // UpdateStates moves the state off transferring once no file is running, stopping or finishing.
  // With the default 500 ms this polls about 100 times at most, and DK_OK is returned either way.
  while (task->state == DK_STATE_TRANSFERRING && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return DK_OK;
}

int32_t Kit::GetState(uint64_t id, dk_task_state* state) {
  auto task = Find(id);
  if (!task) return DK_ERROR_UNKNOWN_TASK;
  // Each field is a separate atomic load, so one snapshot can mix values from different loop
  // rounds.
  state->speed = task->speed;
  state->total = task->total;
  state->done = task->done;
  state->state = task->state;
  // A stored cause is reported only while the task is failed.
  state->failure = state->state == DK_STATE_FAILED ? task->failure.load() : uint8_t{DK_FAILURE_NONE};
  return DK_OK;
}

void Kit::Run(std::stop_token stop) {
  // Every file of a transfer lies in the desktop user's folders.
  vantrel::platform::ConsoleUserFileAccess as_user;
  while (!stop.stop_requested()) {
    auto now = Clock::now();
    HandleCommands();
    ScheduleFiles(now);
    int running = 0;
    // Each round performs before reading messages, so transfers that just completed are dispatched
    // to their files in the same round.
    curl_multi_perform(multi_.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued))
      if (message->msg == CURLMSG_DONE) FileTransfer::Dispatch(message->easy_handle, message->data.result);
    now = Clock::now();
    ScheduleFiles(now);  // a finished connection's slot goes to the largest remaining part at once
    UpdateStates(now);
    // Sleeps until socket activity, a wakeup from Post or the destructor, or PollTimeoutMs.
    curl_multi_poll(multi_.get(), nullptr, 0, PollTimeoutMs(now), nullptr);
  }
  // Leaving the loop stops every active file so its progress is checkpointed before the thread
  // ends.
  for (auto& task : active_)
    for (auto& file : task->files) file->Stop();
}

// A 50 ms poll is chosen as soon as any active task has not begun, any file is stopping or
// finishing, or a running file has connections or is not waiting. For example, a retry 2.3 ms away
// gives 3 ms, and one 5 s away gives idle_poll_ms.
int Kit::PollTimeoutMs(Clock::time_point now) const {
  if (active_.empty()) return settings_.idle_poll_ms;
  std::optional<Clock::time_point> next_retry;
  for (const auto& task : active_) {
    if (!task->begun) return kBusyPollMs;
    for (const auto& file : task->files) {
      FilePhase phase = file->phase();
      if (phase == FilePhase::kStopping || phase == FilePhase::kFinishing) return kBusyPollMs;
      if (phase != FilePhase::kRunning) continue;
      if (file->connection_count() > 0 || !file->waiting_for_retry(now)) return kBusyPollMs;
      if (!next_retry || file->retry_at() < *next_retry) next_retry = file->retry_at();
    }
  }
  if (!next_retry) return kBusyPollMs;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next_retry - now).count();
  return static_cast<int>(std::clamp<long long>(wait, 1, settings_.idle_poll_ms));
}

void Kit::HandleCommands() {
  std::deque<Command> commands;
  {
    std::lock_guard lock(commands_mutex_);
    // Swapping the queue out lets commands be handled without holding the lock that Post takes.
    commands.swap(commands_);
  }
  // A start waits while a stop's checkpoint is being written; the commands after it for
  // the same task wait with it, so that they keep their order.
  std::deque<Command> later;
  const auto deferred = [&](const std::shared_ptr<Task>& task) {
    return std::any_of(later.begin(), later.end(),
                       [&](const Command& waiting) { return waiting.task == task; });
  };
  for (Command& command : commands) {
    auto& task = command.task;
    // Once one command of a task is deferred, every later one for that task in this batch follows
    // it.
    if (deferred(task)) {
      later.push_back(std::move(command));
      continue;
    }
    bool active = std::find(active_.begin(), active_.end(), task) != active_.end();
    if (command.kind == CommandKind::kStart) {
      const auto any_file = [&](auto phase_matches) {
        return std::any_of(task->files.begin(), task->files.end(),
                           [&](auto& file) { return phase_matches(file->phase()); });
      };
      const bool stopping = any_file([](FilePhase phase) { return phase == FilePhase::kStopping; });
      // Still listed after a stop (its files stopped, the loop not yet past them), a task
      // starts again as one that was not listed.
      const bool moving = active && (!task->begun || any_file([](FilePhase phase) {
                            return phase == FilePhase::kRunning || phase == FilePhase::kFinishing;
                          }));
      if (stopping) {
        later.push_back(std::move(command));  // start once the stop's checkpoint is written
      } else if (!moving) {
        // Clearing begun makes ScheduleFiles call Begin again; clearing samples restarts the speed
        // window.
        task->begun = false;
        task->failure = DK_FAILURE_NONE;
        task->samples.clear();
        task->state = DK_STATE_TRANSFERRING;
        if (!active) active_.push_back(task);
      }
    } else if (active) {
      // The task stays listed until its files have written their checkpoints.
      for (auto& file : task->files) file->Stop();
      // Marking the task begun keeps ScheduleFiles from beginning the files of a task stopped
      // before it began. It also lets UpdateStates report it stopped once its files settle.
      task->begun = true;
    }
  }
  if (!later.empty()) {
    std::lock_guard lock(commands_mutex_);
    // Deferred commands go back to the front, ahead of commands posted meanwhile, and are retried
    // next round.
    commands_.insert(commands_.begin(), std::make_move_iterator(later.begin()),
                     std::make_move_iterator(later.end()));
  }
}

void Kit::ScheduleFiles(Clock::time_point now) {
  std::vector<FileTransfer*> running;
  int started_tasks = 0;
  for (auto& task : active_) {
    // Only the first concurrent_tasks_ listed tasks are begun or scheduled; later ones wait in
    // start order.
    if (started_tasks++ >= concurrent_tasks_) break;
    if (!task->begun) {
      task->begun = true;
      for (auto& file : task->files) file->Begin(now);
    }
    for (auto& file : task->files)
      if (file->phase() == FilePhase::kRunning && !file->waiting_for_retry(now))
        running.push_back(file.get());
  }
  if (running.empty()) return;
  // The connection budget is shared evenly; the first files get the remainder.
  int budget = settings_.connection_budget;
  int count = static_cast<int>(running.size());
  // For example, budget 32 over 5 files gives 6 each with 2 extra: limits 7, 7, 6, 6, 6. The floor
  // of 1 gives every file at least one connection.
  int share = budget / count, extra = budget % count;
  for (int i = 0; i < count; ++i) running[i]->Schedule(now, std::max(1, share + (i < extra ? 1 : 0)));
}

void Kit::UpdateStates(Clock::time_point now) {
  for (auto& task : active_) {
    bool moving = !task->begun, failed = false, all_finished = true, sizes_known = true;
    uint64_t total = 0, done = 0;
    for (auto& file : task->files) {
      FilePhase phase = file->phase();
      moving = moving || phase == FilePhase::kRunning || phase == FilePhase::kStopping ||
               phase == FilePhase::kFinishing;
      failed = failed || phase == FilePhase::kFailed;
      all_finished = all_finished && phase == FilePhase::kFinished;
      sizes_known = sizes_known && file->size_known();
      total += file->total();
      done += file->done();
    }
    // The first failed cause is kept and never replaced by a later one.
    if (failed && task->failure == DK_FAILURE_NONE)
      for (auto& file : task->files)
        if (file->phase() == FilePhase::kFailed) {
          task->failure = file->failure();
          break;
        }
    // The total is reported only once every file's size is known, else 0.
    task->total = sizes_known ? total : 0;
    task->done = done;
    auto& samples = task->samples;
    // A sample is added at most every 250 ms. Samples older than the 3 s window are dropped, but
    // at least two are kept.
    if (samples.empty() || now - samples.back().first >= std::chrono::milliseconds(250))
      samples.emplace_back(now, done);
    while (samples.size() > 2 && now - samples.front().first > kSpeedWindow) samples.pop_front();
    double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    // For example, oldest sample 3 s ago at 10 MB and 40 MB done now gives 10 MB/s. Speed is 0
    // under 0.2 s or when done fell below the sample.
    task->speed = seconds > 0.2 && done >= samples.front().second
                      ? static_cast<int64_t>((done - samples.front().second) / seconds)
                      : 0;
    // Precedence: all finished, then anything moving, then failed, then stopped. One failed file
    // leaves the task transferring while others still move.
    if (all_finished) {
      task->state = DK_STATE_FINISHED;
    } else if (moving) {
      task->state = DK_STATE_TRANSFERRING;
    } else {
      task->state = failed ? DK_STATE_FAILED : DK_STATE_STOPPED;
    }
    if (task->state != DK_STATE_TRANSFERRING) task->speed = 0;
  }
  std::erase_if(active_, [&](const std::shared_ptr<Task>& task) {
    if (task->state == DK_STATE_TRANSFERRING) return false;
    // A finished task's record file is removed, but the task stays in tasks_ as finished.
    if (task->state == DK_STATE_FINISHED) RemovePath(TaskRecordPath(config_folder_, task->id));
    return true;
  });
}

}  // namespace dk
