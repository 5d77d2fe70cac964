/*
 * Fills a local struct through localtime_s, not a shared static buffer.
 */
#include "platform/local_time.h"

namespace vantrel::platform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_s(&local, &seconds);
  return local;
}

}  // namespace vantrel::platform
