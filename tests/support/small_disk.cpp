/*
 * Runs a shell script against a size-limited tmpfs. unshare -m with private propagation gives the
 * shell its own mount namespace, so the mount is never seen by the test process and disappears
 * with the shell.
 */
#include "support/small_disk.h"

#include <unistd.h>

#include "platform/files.h"
#include "support/nginx_server.h"

namespace vantrel::testing {

bool SmallDisksAvailable() {
  // Checked once per process and kept in a function-local static. It needs root and an unshare -m
  // that succeeds.
  static const bool available = ::geteuid() == 0 && RunProgram({"unshare", "-m", "true"}) == 0;
  return available;
}

int RunOnSmallDisk(int size_kib, const std::string& disk, const std::string& script,
                   const std::vector<std::string>& arguments, const std::string& output_file) {
  platform::CreateDirectories(disk);
  // The mount prelude and the script are one sh -c text. "sh" becomes $0 and disk becomes $1; the
  // prelude saves $1 in DISK and shifts it away, so the caller's arguments arrive as $1 onwards. A
  // failed mount exits with 99 before the script runs.
  std::vector<std::string> argv = {"unshare",
                                   "-m",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "DISK=\"$1\"; shift; mount -t tmpfs -o size=" + std::to_string(size_kib) +
                                       "k tmpfs \"$DISK\" || exit 99\n" + script,
                                   "sh",
                                   disk};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, output_file);
}

}  // namespace vantrel::testing
