#pragma once
// File and folder operations. Paths are UTF-8 text in the platform's native form.
// Folders and files made here (folders, atomic writes, data files) in a folder of the
// desktop user this program works for while elevated become that user's
// (GiveToConsoleUserLikeItsFolder, console_user.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

bool FileExists(const std::string& path);          // a file or folder exists at path
bool DirectoryExists(const std::string& path);     // a folder exists at path
bool RemoveFile(const std::string& path);          // deletes one file; false when it could not
void RemoveTree(const std::string& path);          // deletes a file or folder with everything in it
bool CreateOneDirectory(const std::string& path);  // one level; true when it exists afterwards
bool CreateDirectories(const std::string& path);   // all levels; true when it exists afterwards

std::optional<std::string> ReadWholeFile(const std::string& path);
// The last `max_bytes` of a file (all of a smaller one); none when it cannot be read.
std::optional<std::string> ReadFileTail(const std::string& path, uint64_t max_bytes);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it
// into place, so readers see the old or the new content, never a part.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);

char NativeSeparator();
// The size of a regular file; none for a folder or a missing path.
std::optional<uint64_t> RegularFileSize(const std::string& path);
// Renames a file, replacing `to` where it exists; false when it could not.
bool RenamePath(const std::string& from, const std::string& to);
// The folder of the system's trusted CA certificates; nullptr where the system keeps
// them in a store of its own (Windows).
const char* SystemCertificateFolder();

// While it lives, relative paths of the calling thread start at `folder`, and at the
// thread's own working folder again afterwards; other threads are not affected (POSIX:
// the thread gets a working folder of its own). entered() is false when the folder
// could not be entered (Windows: the working folder is the process's, so never).
class ThreadWorkingFolder {
 public:
  explicit ThreadWorkingFolder(const std::string& folder);
  ~ThreadWorkingFolder();
  ThreadWorkingFolder(const ThreadWorkingFolder&) = delete;
  ThreadWorkingFolder& operator=(const ThreadWorkingFolder&) = delete;

  bool entered() const { return entered_; }

 private:
  std::intptr_t previous_ = -1;  // the system's handle of the folder to return to
  bool entered_ = false;
};

}  // namespace vantrel::platform
