#pragma once
// A small disk for full-disk cases: a tmpfs mounted in a mount namespace of a shell's
// own (unshare -m), so nothing outside the shell and its children sees it. POSIX, root.
#include <string>
#include <vector>

namespace vantrel::testing {

// True where small disks can be had (root, and unshare -m works).
bool SmallDisksAvailable();

// Runs the shell `script` with `disk` (a folder, made when missing) mounted as a tmpfs
// of `size_kib`; the script sees it as $DISK and its arguments as $1 ... Standard output
// and error go to `output_file`. The script's exit code; 99 when no tmpfs was mounted.
int RunOnSmallDisk(int size_kib, const std::string& disk, const std::string& script,
                   const std::vector<std::string>& arguments, const std::string& output_file);

}  // namespace vantrel::testing
