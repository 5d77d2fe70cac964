/*
 * Provides the test sandbox. TempDir makes a randomly named folder under the system temporary
 * folder and removes it with its contents on destruction. ScopedEnv remembers each variable's
 * first value before changing it and restores all of them in its destructor. SandboxTest combines
 * the two, pointing HOME and the XDG variables into its own TempDir for each test. SourceDir and
 * BinaryDir prefer environment overrides to the compiled-in folders.
 */
#include "support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary folder: " + error.message());
  // When create_directory returns false because the name already exists, or fails, another random
  // name is tried. After 100 failed attempts construction throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Only the first 8 characters of the UUID text go into the name, which is why clashes are
    // retried.
    fs::path candidate = base / ("vantrel-test-" + platform::MakeUuidText().substr(0, 8));
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored because a destructor must not throw.
  fs::remove_all(path_, ignored);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      platform::SetProcessVariable(name, *value);
    else
      platform::UnsetProcessVariable(name);
  }
}

void ScopedEnv::Remember(const std::string& name) {
  // Only the first value is kept. Set("X","a") followed by Set("X","b") still restores X to what
  // it was before the first Set, or removes X if it was unset then.
  if (saved_.count(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  platform::SetProcessVariable(name, value);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  platform::UnsetProcessVariable(name);
}
// dir_ is declared before env_, so it is destroyed after it: the variables are restored before the
// folder goes. Unsetting VANTREL_SERVICES_CONFIG keeps a value from the surrounding shell out of
// the test.
void SandboxTest::SetUp() {
  env_.Set("HOME", dir_.path());
  env_.Set("XDG_DATA_HOME", dir_ / ".local/share");
  env_.Set("XDG_CONFIG_HOME", dir_ / ".config");
  env_.Set("XDG_RUNTIME_DIR", dir_ / "run");
  env_.Unset("VANTREL_SERVICES_CONFIG");
  // The folders are created up front, so code that expects its XDG folders to exist finds them.
  for (const char* folder : {".local/share", ".config", "run"})
    std::filesystem::create_directories(dir_ / folder);
}

std::string SandboxTest::WriteFile(const std::string& relative_path, const std::string& text) {
  std::string path = dir_ / relative_path;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before its path is returned. A failed write is not reported.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string SandboxTest::UseServicesConfig(const std::string& ini_text) {
  std::string path = WriteFile("services.ini", ini_text);
  env_.Set("VANTREL_SERVICES_CONFIG", path);
  return path;
}

std::string SourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE_DIR");
  // The compiled-in folder is used only when the variable is unset.
  return dir ? dir : VANTREL_TEST_SOURCE_DIR;
}

std::string BinaryDir() {
  const char* dir = std::getenv("VANTREL_BINARY_DIR");
  return dir ? dir : VANTREL_TEST_BINARY_DIR;
}

// A '/' separator marks a POSIX build, where the tool's folders follow HOME and the XDG variables.
bool SandboxMovesToolFolders() { return platform::NativeSeparator() == '/'; }

}  // namespace vantrel::testing
