#pragma once
// The disk as the flows see it: the fixed drives, their free space, and the files and
// folders of a deployment. The system one works on this machine's drives; tests give a
// sandbox folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Roots of the fixed drives in letter (mount point) order.
  virtual std::vector<std::string> DriveRoots() = 0;
  // Free bytes of the drive holding `path`; none when they cannot be read.
  virtual std::optional<uint64_t> FreeBytes(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Makes one folder level; true when it exists afterwards.
  virtual bool CreateFolder(const std::string& path) = 0;
  // Makes a workspace root owned by the user the tool works for, so that everything made
  // in it follows; true when it exists afterwards.
  virtual bool CreateWorkspaceRoot(const std::string& path) = 0;
  // Deletes a file or folder with everything in it.
  virtual void RemoveTree(const std::string& path) = 0;
};

class SystemWorkspace final : public Workspace {
 public:
  std::vector<std::string> DriveRoots() override;
  std::optional<uint64_t> FreeBytes(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool CreateWorkspaceRoot(const std::string& path) override;
  void RemoveTree(const std::string& path) override;
};

}  // namespace vantrel
