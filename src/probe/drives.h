#pragma once
// Fixed drives: the places a deployment may go, and their free space.
//
// POSIX: the local block-device file systems of the mount table in mount-point
// order. The one holding $HOME is rooted at $HOME; the others at their mount point,
// and only when that is a writable folder. Removable devices, loop devices,
// read-only mounts and pseudo file systems are skipped; several mounts of one device
// count once. "drive_roots" in services.ini (folders separated by commas) replaces
// the scan: each existing folder is one drive, in the order given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/probe_sources.h"

namespace vantrel {

struct FixedDrive {
  std::string root;         // the folder a workspace is made in
  std::string fileSystem;   // e.g. "ext4"; empty when unknown
  uint64_t totalBytes = 0;  // size of the file system; 0 when unreadable
  uint64_t freeBytes = 0;   // all free bytes of the file system (not the caller's quota)
};

std::vector<FixedDrive> ListFixedDrives(const ProbeSources& sources = {});

// All free bytes of the file system holding `path` (its nearest existing folder
// when the path does not exist yet); none for an empty path or a failed query.
std::optional<uint64_t> FreeDiskBytes(const std::string& path);

}  // namespace vantrel
