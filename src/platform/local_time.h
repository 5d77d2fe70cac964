#pragma once
// The local calendar time of a moment, safe from several threads at once.
#include <ctime>

namespace vantrel::platform {

std::tm LocalTime(std::time_t seconds);

}  // namespace vantrel::platform
