/*
 * Builds the product's machine identifier, config lookups and report delivery around one
 * mutex-guarded queue. The machine id is read from the system files (or from a kept file of its
 * own), salted and hashed once per process. SendReport pushes a report and starts the single
 * sender thread on first use. SendLoop takes one report at a time, marks it in flight while
 * Deliver posts it outside the lock, and notifies changed_ so that Flush can see an empty queue
 * with nothing in flight. The destructor empties the queue and sets stopping_ before joining, so
 * at most the current delivery still finishes.
 */
#include "net/product_services.h"

#include <openssl/evp.h>

#include <cstdio>

#include "app/services_config.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/random.h"

namespace vantrel {

namespace {

constexpr std::string_view kMachineIdSalt = "vantrel/machine-id/v1:";

// Strips only trailing newlines, carriage returns and spaces; leading characters are kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The first non-empty id from the two system files wins.
std::string RawMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = Trimmed(platform::ReadWholeFile(path).value_or(""));
    if (!id.empty()) return id;
  }
  // No system id: keep one of our own.
  std::string own_path = platform::ToolConfigDir() + "/machine-id";
  std::string id = Trimmed(platform::ReadWholeFile(own_path).value_or(""));
  // The first run with no id stores a fresh UUID; later runs read the same file back, so the id
  // stays stable.
  if (id.empty()) {
    id = platform::MakeUuidText();
    platform::CreateDirectories(platform::ToolConfigDir());
    platform::WriteFileAtomic(own_path, id + "\n");
  }
  return id;
}

}  // namespace

ProductServices::ProductServices(ReportSenderOptions options) : options_(options) {}

ProductServices::~ProductServices() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    stopping_ = true;
  }
  changed_.notify_all();
  if (sender_.joinable()) sender_.join();
}

std::string ProductServices::HashMachineId(std::string_view raw_machine_id) {
  std::string salted = std::string(kMachineIdSalt) + std::string(raw_machine_id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 of salt plus raw id; only the first 16 digest bytes are kept, giving 32 upper-case hex
  // digits.
  EVP_Digest(salted.data(), salted.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < 16 && i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string ProductServices::MachineId() const {
  // A function-local static: the hash is computed on the first call only, and C++ makes that
  // initialisation safe when several threads call at once.
  static const std::string id = HashMachineId(RawMachineId());
  return id;
}

std::string ProductServices::VersionText() const { return VANTREL_VERSION_TEXT; }

std::string ProductServices::ConfigValue(const std::string& name) const { return ServiceValue(name); }

std::string ProductServices::ReportSwitch() const { return ConfigValue("report_url").empty() ? "0" : "1"; }

bool ProductServices::SendReport(std::string kind, std::string json_text) {
  std::string url = ConfigValue("report_url");
  if (url.empty()) return false;
  std::lock_guard lock(mutex_);
  // With the default limit of 64, the 65th report still waiting is dropped.
  if (queue_.size() >= options_.queue_limit) return false;
  queue_.push_back({std::move(url), std::move(kind), std::move(json_text)});
  // Started under the lock, so two first reports cannot start two senders.
  if (!sender_.joinable()) sender_ = std::thread([this] { SendLoop(); });
  changed_.notify_all();
  return true;
}

bool ProductServices::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns false when `timeout` passes first; SendLoop notifies after every delivery so the
  // predicate is re-checked.
  return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !in_flight_; });
}

void ProductServices::SendLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // stopping_ is tested before the queue, so reports still queued at destruction are never sent.
    if (stopping_) return;
    Report report = std::move(queue_.front());
    queue_.pop_front();
    in_flight_ = true;
    // The lock is released during the network call so SendReport and Flush are not held up by a
    // slow endpoint.
    lock.unlock();
    Deliver(report);
    lock.lock();
    in_flight_ = false;
    changed_.notify_all();
  }
}

void ProductServices::Deliver(const Report& report) const {
  try {
    async_http_client::HttpClient client(report.url);
    client.SetConnectTimeoutMs(options_.connect_timeout_ms);
    client.handle().SetOption(CURLOPT_TIMEOUT_MS, options_.transfer_timeout_ms);
    // The response is not examined, and any exception is swallowed so the sender thread keeps
    // running.
    client.PostForm({{"kind", report.kind}, {"data", report.json_text}});
  } catch (const std::exception&) {
    // A report that cannot be delivered changes nothing.
  }
}

}  // namespace vantrel
