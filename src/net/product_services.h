#pragma once
// The product services: machine identifier, version text, configuration values from
// services.ini, and delivery of usage reports. All texts are UTF-8; every operation
// may be called from any thread.
//
// Reports are queued and POSTed by one background sender (form fields "kind" and
// "data") to `report_url`, with bounded connect and transfer time-outs, so a slow or
// dead endpoint never delays the caller. Without `report_url` a report is dropped;
// so is one that finds the queue full. Undelivered reports are not retried.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel {

struct ReportSenderOptions {
  size_t queue_limit = 64;
  long connect_timeout_ms = 3000;
  long transfer_timeout_ms = 10000;
};

class ProductServices {
 public:
  explicit ProductServices(ReportSenderOptions options = {});
  ~ProductServices();  // drops reports still queued, waits for the one in flight
  ProductServices(const ProductServices&) = delete;
  ProductServices& operator=(const ProductServices&) = delete;

  // 32 upper-case hex digits: a salted hash of the system's machine id (never the
  // id itself); stable across runs. Falls back to an id kept in the tool's config folder.
  std::string MachineId() const;
  std::string VersionText() const;
  // A services.ini value, read as the files are now; missing reads as empty.
  std::string ConfigValue(const std::string& name) const;
  // Queues a report; answers false when it was dropped (no report_url, queue full).
  bool SendReport(std::string kind, std::string json_text);
  // "1" when reports are delivered (report_url set), else "0".
  std::string ReportSwitch() const;
  // Waits until the queue is empty and nothing is in flight, at most `timeout`.
  bool Flush(std::chrono::milliseconds timeout);

  // The hash behind MachineId, for a given raw machine id.
  static std::string HashMachineId(std::string_view raw_machine_id);

 private:
  struct Report {
    std::string url;
    std::string kind;
    std::string json_text;
  };
  void SendLoop();
  void Deliver(const Report& report) const;

  ReportSenderOptions options_;
  std::mutex mutex_;
  // A flag under the mutex with a plain condition variable rather than a stop_token:
  // libstdc++ without futexes (mingw-w64) can lose the wake-up that a stop_token wait
  // racing with its stop callback waits for.
  std::condition_variable changed_;
  std::deque<Report> queue_;
  bool in_flight_ = false;
  bool stopping_ = false;
  std::thread sender_;  // started with the first report
};

}  // namespace vantrel
