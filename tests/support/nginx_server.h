#pragma once
// A real nginx on loopback for tests: started on a free port with a configuration
// made from the options, stopped (and its files removed) when the object goes.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace vantrel::testing {

// A test CA and a server certificate for "localhost", 127.0.0.1 and the world's remote
// names (*.vantrel.test), made with openssl.
struct TestCertificates {
  std::string ca_file;
  std::string certificate_file;
  std::string key_file;
  static TestCertificates Make(const std::string& folder);
};

struct NginxOptions {
  std::string root;               // served folder (files with Range support)
  bool tls = false;               // HTTPS with a certificate from a fresh test CA
  std::string limit_rate;         // per-connection cap, e.g. "50m"; empty: none
  std::string extra_server_text;  // more directives inside server { }, e.g. locations
  std::string extra_http_text;    // more directives inside http { }
  int worker_processes = 1;
};

class NginxServer {
 public:
  explicit NginxServer(NginxOptions options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with tls).
  std::string base_url() const;
  std::string url(const std::string& path) const { return base_url() + path; }
  const std::string& ca_file() const { return certificates_.ca_file; }

  // One line per request: "<method> <uri> <status> <bytes_sent> <range>".
  std::vector<std::string> AccessLog() const;
  // nginx logs a request just after its last byte has gone out: waits until the log
  // holds at least `count` lines (or the time runs out).
  bool WaitForLogLines(size_t count, int timeout_ms = 5000) const;
  // The sum of bytes sent for requests whose URI is `uri`.
  long long BytesSentFor(const std::string& uri) const;
  std::vector<pid_t> WorkerPids() const;
  pid_t master_pid() const { return master_pid_; }

 private:
  void Start();
  NginxOptions options_;
  TempDir dir_;
  TestCertificates certificates_;
  int port_ = 0;
  pid_t master_pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Polls until something accepts on 127.0.0.1:port or the time runs out.
bool WaitForPort(int port, int timeout_ms);
// Runs a program (argument vector, no shell) and returns its exit code; output
// goes to `output_file` when given.
int RunProgram(const std::vector<std::string>& argv, const std::string& output_file = {});

}  // namespace vantrel::testing
