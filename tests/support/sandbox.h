#pragma once
// Test sandboxes: every test gets its own temporary HOME and XDG folders, so
// nothing a test does reaches the real home folder.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace vantrel::testing {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets environment variables for its lifetime and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// Fixture: a fresh HOME with XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR below
// it and no VANTREL_SERVICES_CONFIG.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string home() const { return dir_.path(); }
  // Writes text to a file below HOME (folders created); returns its path.
  std::string WriteFile(const std::string& relative_path, const std::string& text);
  // Writes a services.ini and points VANTREL_SERVICES_CONFIG at it.
  std::string UseServicesConfig(const std::string& ini_text);

  TempDir dir_;
  ScopedEnv env_;
};

// True where the fixture's HOME and XDG folders are the folders the tool keeps its
// settings in (POSIX). Windows' known folders and registry are the prefix's own and stay
// where they are: tests of what lands there skip with kFixedFoldersReason.
bool SandboxMovesToolFolders();
inline constexpr const char* kFixedFoldersReason =
    "Windows: the known folders and the registry cannot be moved into the sandbox";

std::string SourceDir();  // the source tree (VANTREL_SOURCE_DIR)
std::string BinaryDir();  // the build tree (VANTREL_BINARY_DIR)

}  // namespace vantrel::testing
