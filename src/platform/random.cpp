// What every platform derives from SecureRandomBytes.
#include "platform/random.h"

#include <cstdio>

namespace vantrel::platform {

uint32_t SecureRandomUint32() {
  uint32_t value = 0;
  SecureRandomBytes(&value, sizeof value);
  return value;
}

std::string MakeUuidText() {
  unsigned char b[16];
  if (!SecureRandomBytes(b, sizeof b)) return {};
  // Sets the version nibble to 4 and the variant's top bits to 10, as version-4 UUIDs require; for
  // example, byte 6 of 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 36 characters plus the terminating null.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace vantrel::platform
