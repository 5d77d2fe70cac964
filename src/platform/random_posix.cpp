/*
 * Fills the buffer from the kernel's getrandom. It loops because a call may return fewer bytes
 * than asked, retries interruptions and fails on any other error.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace vantrel::platform {

bool SecureRandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vantrel::platform
