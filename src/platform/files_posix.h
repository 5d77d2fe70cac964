#pragma once
// POSIX file calls shared by the platform's own back ends.
#include <sys/types.h>

#include <string>

namespace vantrel::platform {

// Opens the regular file at `path` with `flags` (O_RDWR or O_WRONLY, O_APPEND, ...),
// made with `mode` when missing; the descriptor is close-on-exec. What is not a regular
// file this thread may open there (a link, a FIFO, a device, a socket, a file it may
// not write) is never followed or opened: it is removed and a new file made in its
// place. -1 with errno set when that fails too.
int OpenOwnRegularFile(const std::string& path, int flags, mode_t mode);

}  // namespace vantrel::platform
