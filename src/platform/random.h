#pragma once
// Secure random numbers and UUID text.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel::platform {

bool SecureRandomBytes(void* buffer, std::size_t size);  // false when the system source fails
uint32_t SecureRandomUint32();
// 16 random bytes as a version-4 UUID in text form (8-4-4-4-12 lower-case hex);
// empty text when the random source fails.
std::string MakeUuidText();

}  // namespace vantrel::platform
