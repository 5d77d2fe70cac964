#pragma once
// The kit's timings and limits: the system's values by default, each one changeable
// through the environment (read once at init) so tests can shorten them.
#include <cstdint>
#include <cstdlib>
#include <string>

namespace dk {

struct KitSettings {
  int stall_seconds = 30;  // a connection slower than 1 KiB/s this long is dropped
  int connect_timeout_seconds = 30;
  int checkpoint_ms = 2000;                  // durable progress at least this often...
  uint64_t checkpoint_bytes = 256ull << 20;  // ...or after this many bytes
  int retry_base_ms = 1000;                  // back-off doubles from here, with jitter
  int retry_max_ms = 60000;
  int max_tries = 10;       // failures in a row without progress before a file fails
  int stop_wait_ms = 500;   // dk_stop_task waits at most this long for the checkpoint
  int idle_poll_ms = 1000;  // the event loop's longest sleep while no transfer needs it
  std::string ca_file;      // extra CA file, trusted besides the system store

  int connections_per_file = 16;
  int connection_budget = 32;  // shared by every running file
  int initial_connections = 2;
  uint64_t piece_bytes = 1ull << 20;   // smallest part a connection is split to
  uint64_t gather_bytes = 1ull << 20;  // written with one pwrite
  long receive_buffer_bytes = 512 * 1024;

  static KitSettings FromEnvironment() {
    KitSettings settings;
    auto number = [](const char* name, auto& value) {
      if (const char* text = std::getenv(name); text && *text) {
        char* end = nullptr;
        long long parsed = std::strtoll(text, &end, 10);
        if (end && *end == '\0' && parsed > 0) value = static_cast<std::decay_t<decltype(value)>>(parsed);
      }
    };
    number("VANTREL_DK_STALL_SECONDS", settings.stall_seconds);
    number("VANTREL_DK_CONNECT_TIMEOUT_SECONDS", settings.connect_timeout_seconds);
    number("VANTREL_DK_CHECKPOINT_MS", settings.checkpoint_ms);
    number("VANTREL_DK_RETRY_BASE_MS", settings.retry_base_ms);
    number("VANTREL_DK_RETRY_MAX_MS", settings.retry_max_ms);
    number("VANTREL_DK_MAX_TRIES", settings.max_tries);
    number("VANTREL_DK_CONNECTIONS_PER_FILE", settings.connections_per_file);
    number("VANTREL_DK_STOP_WAIT_MS", settings.stop_wait_ms);
    if (const char* ca = std::getenv("VANTREL_DK_CA_FILE")) settings.ca_file = ca;
    return settings;
  }
};

}  // namespace dk
