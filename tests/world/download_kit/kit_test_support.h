#pragma once
// Shared pieces of the download kit tests: a fixture with the kit initialised and
// short timings, files of random bytes, the fault server and child processes.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dk/dk_api.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace vantrel::testing {

// nginx serving root, with an optional per-connection rate cap and TLS.
NginxOptions Served(const std::string& root, const std::string& limit_rate = {}, bool tls = false,
                    const std::string& extra_server_text = {});

// Writes `size` pseudo-random bytes (from `seed`) to path.
void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed);
bool SameContent(const std::string& a, const std::string& b);

// The kit's own view of a task, read through its exports.
dk_task_state KitState(uint64_t handle);

// The kit is initialised for each test with short timings (stall 2 s, checkpoints
// every 200 ms, retries from 50 ms) and released afterwards.
class KitTest : public SandboxTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Folder(const std::string& name);  // a fresh folder below HOME
};

// tests/world/download_kit/fault_server.py on a free loopback port.
class FaultServer {
 public:
  explicit FaultServer(const std::string& root);
  ~FaultServer();
  std::string url(const std::string& path) const;
  std::vector<std::string> Log() const;  // "<seconds> <path> <range>" per request

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A program started with the current environment, killed (SIGKILL) if still running
// when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  void Kill();
  // The exit code, or -1 when it ended by a signal.
  int Wait();
  // True once it has ended, without blocking.
  bool Ended();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace vantrel::testing
