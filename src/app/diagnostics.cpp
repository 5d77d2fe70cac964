/*
 * Writes timestamped trace lines to the platform's debug output and hands out one spdlog logger
 * per channel code. Each logger is built and registered on the first call for its code, so later
 * calls get the same one. Whether it writes to standard error or discards everything is fixed from
 * VANTREL_LOG at that first call.
 */
#include "app/diagnostics.h"

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/environment.h"
#include "platform/local_time.h"
#include "platform/shell.h"

namespace vantrel {

std::string FormatTraceLine(int type, std::string_view text) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds since the epoch modulo 1000 give the fraction of the current second, 0 to 999,
  // printed as three digits after the seconds.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  const std::tm local = platform::LocalTime(seconds);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  return fmt::format("{:04d}{:02d}{:02d} {:02d}-{:02d}-{:02d}.{:03d} Type:{},{}\r\n", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(millis.count()), type, text);
}

void TraceLine(int type, std::string_view text) { platform::DebugOutput(FormatTraceLine(type, text)); }

std::shared_ptr<spdlog::logger> ChannelLogger(std::string_view code) {
  static std::mutex mutex;
  // The lock keeps lookup and registration together, so two threads asking for the same new code
  // at once register only one logger.
  std::lock_guard lock(mutex);
  std::string name(code);
  if (auto existing = spdlog::get(name)) return existing;
  // Wrapping in commas makes only whole codes match: VANTREL_LOG="MAIN,DKDL" gives ",MAIN,DKDL,",
  // which contains ",MAIN," but not ",MAI,".
  std::string wanted = "," + platform::GetProcessVariable("VANTREL_LOG") + ",";
  bool enabled = wanted == ",all," || wanted.find("," + name + ",") != std::string::npos;
  std::shared_ptr<spdlog::logger> logger;
  if (enabled)
    logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  else
    logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace vantrel
