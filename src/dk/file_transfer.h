#pragma once
// One file of a task: its ".dkpart" data, its resume record and the connections that
// fill it. Everything here runs on the kit's event-loop thread except the atomics
// read by dk_get_task_state and the jobs handed to the background writer.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dk/background_writer.h"
#include "dk/disk_file.h"
#include "dk/kit_settings.h"
#include "dk/range_set.h"
#include "dk/task_record.h"

namespace dk {

using Clock = std::chrono::steady_clock;

struct TransferContext {
  CURLM* multi;
  const KitSettings& settings;
  BackgroundWriter& writer;
  std::mt19937_64& random;
};

enum class FilePhase : uint8_t { kIdle, kRunning, kStopping, kStopped, kFinishing, kFinished, kFailed };

// Why a file failed: one of the DK_FAILURE_* codes of dk_api.h.
using FailureCause = uint8_t;

class FileTransfer {
 public:
  FileTransfer(FileTarget target, TransferContext& context);
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Opens the data and the resume record (or finds the finished file) and runs.
  void Begin(Clock::time_point now);
  // Writes what the connections hold, drops them, and checkpoints; the phase turns
  // to stopped once the record is durable.
  void Stop();
  // Housekeeping between curl rounds: dropped connections, checkpoints, growth.
  void Tick(Clock::time_point now);
  // Starts connections up to `limit`; returns how many are open afterwards.
  int Schedule(Clock::time_point now, int limit);
  // Routes a finished transfer of the multi handle to the file that started it.
  static void Dispatch(CURL* easy, CURLcode result);

  FilePhase phase() const { return phase_.load(); }
  FailureCause failure() const { return failure_.load(); }  // DK_FAILURE_NONE unless failed
  bool size_known() const { return size_known_flag_.load(); }
  uint64_t total() const { return total_.load(); }
  uint64_t done() const { return done_.load(); }
  int connection_count() const { return static_cast<int>(connections_.size()); }
  int wanted_connections() const;
  bool waiting_for_retry(Clock::time_point now) const { return now < retry_at_; }
  Clock::time_point retry_at() const { return retry_at_; }
  const FileTarget& target() const { return target_; }

 private:
  struct Connection;
  void OnConnectionDone(Connection& connection, CURLcode result);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* user);
  size_t OnData(Connection& connection, const char* data, size_t size);
  bool CheckResponse(Connection& connection);
  bool FlushBuffer(Connection& connection);
  void StartConnection(uint64_t begin, uint64_t end);
  void DropConnection(Connection& connection);
  void RestartFromScratch();
  // A full answer to a ranged request: did its validators or length change?
  bool EntityChanged(const Connection& connection) const;
  void SetSize(uint64_t size);
  // Ends the file for good with its cause: its connections are abandoned, its
  // progress checkpointed, and nothing runs for it until the next Begin.
  void Fail(FailureCause cause);
  // Fails for a write error of the data file (ENOSPC tells a full disk).
  void FailToWrite(int error);
  void ScheduleRetry(Clock::time_point now, bool counts_as_try, long retry_after_seconds);
  void MaybeFinish();
  void Checkpoint(bool closing);
  std::string PartPath() const;
  std::string RecordPath() const;

  FileTarget target_;
  TransferContext& context_;
  std::shared_ptr<DataFile> data_;
  std::list<std::unique_ptr<Connection>> connections_;
  RangeSet completed_;
  uint64_t size_ = 0;
  bool size_known_ = false;
  bool ranges_supported_ = true;
  std::string etag_, last_modified_;
  std::shared_ptr<std::atomic<uint64_t>> generation_ = std::make_shared<std::atomic<uint64_t>>(0);

  int failures_ = 0;  // at most max_tries: the file fails when it gets there
  int restarts_ = 0;  // at most kMaxRestarts: the file fails when one more is needed
  Clock::time_point retry_at_{};
  Clock::time_point last_checkpoint_{};
  uint64_t bytes_since_checkpoint_ = 0;
  bool checkpoint_dirty_ = false;
  std::shared_ptr<std::atomic<bool>> checkpoint_pending_ = std::make_shared<std::atomic<bool>>(false);

  int wanted_ = 0;  // connections this file would like, doubled while speed rises
  bool growth_stopped_ = false;
  Clock::time_point growth_checked_at_{};
  uint64_t growth_done_ = 0;
  double growth_speed_ = 0;

  std::atomic<FilePhase> phase_{FilePhase::kIdle};
  std::atomic<FailureCause> failure_{0};
  std::atomic<bool> size_known_flag_{false};
  std::atomic<uint64_t> total_{0};
  std::atomic<uint64_t> done_{0};
};

}  // namespace dk
