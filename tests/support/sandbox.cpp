#include "support/sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vantrel::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void ScopedEnv::Remember(const std::string& name) {
  if (saved_.count(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  ::unsetenv(name.c_str());
}

void SandboxTest::SetUp() {
  env_.Set("HOME", dir_.path());
  env_.Set("XDG_DATA_HOME", dir_ / ".local/share");
  env_.Set("XDG_CONFIG_HOME", dir_ / ".config");
  env_.Set("XDG_RUNTIME_DIR", dir_ / "run");
  env_.Unset("VANTREL_SERVICES_CONFIG");
  for (const char* folder : {".local/share", ".config", "run"})
    std::filesystem::create_directories(dir_ / folder);
}

std::string SandboxTest::WriteFile(const std::string& relative_path, const std::string& text) {
  std::string path = dir_ / relative_path;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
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
  return dir ? dir : VANTREL_TEST_SOURCE_DIR;
}

std::string BinaryDir() {
  const char* dir = std::getenv("VANTREL_BINARY_DIR");
  return dir ? dir : VANTREL_TEST_BINARY_DIR;
}

}  // namespace vantrel::testing
