/*
 * Shared helpers for the download kit tests: nginx options, seeded random files and a
 * byte-for-byte file comparison, a task's state read through the kit's shared library, and a
 * fixture that sets short stall, checkpoint and retry settings before the kit is initialised.
 * FaultServer runs a Python script and reads its request log over HTTP. ChildProcess spawns a
 * program and shares status_ and reaped_ between Ended, Wait and Signal, so a child is reaped once
 * and never signalled after that.
 */
#include "world/download_kit/kit_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "download/kit_downloader.h"
#include "platform/dynamic_library.h"
#include "platform/folders.h"
#include "support/test_services.h"

extern char** environ;

namespace vantrel::testing {

NginxOptions Served(const std::string& root, const std::string& limit_rate, bool tls,
                    const std::string& extra_server_text) {
  NginxOptions options;
  options.root = root;
  options.limit_rate = limit_rate;
  options.tls = tls;
  options.extra_server_text = extra_server_text;
  return options;
}

// Fills 512 KiB blocks (65536 words of 8 bytes) from a 64-bit Mersenne Twister seeded by seed, so
// one seed always gives the same bytes; 8 MiB is exactly 16 full blocks, and other sizes cut the
// last block short.
void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed) {
  std::mt19937_64 random(seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    uint64_t count = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
    written += count;
  }
}

// Reads both files in 1 MiB chunks. Chunks of different lengths mean the sizes differ, a
// zero-length read on both ends the loop as equal, and a file that cannot be opened counts as
// different.
bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() || !std::equal(x.begin(), x.begin() + first.gcount(), y.begin()))
      return false;
    if (first.gcount() == 0) return true;
  }
}

dk_task_state KitState(uint64_t handle) {
  // A function-local static opens the library once per process, while the symbol is looked up on
  // every call.
  static auto library = platform::DynamicLibrary::Open(
      platform::ExecutableFolder() + "/" + platform::SharedLibraryFileName("dk"), nullptr);
  auto get_state = reinterpret_cast<decltype(&dk_get_task_state)>(library->Symbol("dk_get_task_state"));
  dk_task_state state{};
  get_state(handle, &state);
  return state;
}

void KitTest::SetUp() {
  SandboxTest::SetUp();
  // Set before TestKit().Init() so the short limits are in place when the kit starts; subclasses
  // that change them must Uninit and Init again.
  env_.Set("VANTREL_DK_STALL_SECONDS", "2");
  env_.Set("VANTREL_DK_CHECKPOINT_MS", "200");
  env_.Set("VANTREL_DK_RETRY_BASE_MS", "50");
  env_.Set("VANTREL_DK_RETRY_MAX_MS", "500");
  std::filesystem::create_directories(home() + "/.local/share/Vantrel");
  std::filesystem::create_directories(platform::CommonAppDataDir() + "/Vantrel");
  ASSERT_TRUE(testing::TestKit().Init());
}

void KitTest::TearDown() { testing::TestKit().Uninit(); }

std::string KitTest::Folder(const std::string& name) {
  std::string path = home() + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

FaultServer::FaultServer(const std::string& root) {
  std::string port_file = dir_ / "port";
  std::string script = SourceDir() + "/tests/world/download_kit/fault_server.py";
  std::vector<std::string> argv = {"python3", script, root, port_file};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("python3 did not start");
  // Polls port_file up to 200 times, 25 ms apart (about 5 s), until a number can be read; port_
  // stays 0 otherwise and the constructor throws.
  for (int i = 0; i < 200 && port_ == 0; ++i) {
    std::ifstream in(port_file);
    if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (port_ == 0) throw std::runtime_error("the fault server did not start");
}

FaultServer::~FaultServer() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string FaultServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FaultServer::Log() const {
  std::string out = dir_ / "log.txt";
  // Fetched anew on each call, so the lines cover every request served up to that moment.
  RunProgram({"curl", "-s", "-o", out, url("/log")});
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // The copy gives the writable char* that posix_spawn's argument array takes.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout is silenced; stderr is inherited.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A pid_ of -1 marks a failed spawn, which the other methods treat as nothing to signal, wait
  // for or reap.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    Kill();
    Wait();
  }
}

void ChildProcess::Kill() { Signal(SIGKILL); }

void ChildProcess::Signal(int number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  // A child that calls exit(130) gives 130, but one killed by a signal gives -1, as does a failed
  // spawn.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::Ended() {
  if (pid_ <= 0) return true;
  // WNOHANG polls without blocking; once reaped, status_ holds the exit status and Wait never
  // calls waitpid again.
  if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

}  // namespace vantrel::testing
