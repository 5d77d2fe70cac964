/*
 * Fills the buffer from the system's preferred generator in chunks of at most ULONG_MAX bytes,
 * because BCryptGenRandom takes its length as a ULONG. Any failed call returns false.
 */
#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <cstdio>

namespace vantrel::platform {

// The system-preferred generator of Cryptography Next Generation (bcrypt.dll).
bool SecureRandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    out += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace vantrel::platform
