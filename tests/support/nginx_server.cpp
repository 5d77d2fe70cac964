/*
 * Starts helper programs and a throwaway nginx server for tests. RunProgram spawns a command and
 * waits for it; TestCertificates::Make uses it to run openssl three times and build a test CA plus
 * a server certificate. NginxServer writes a config into its own folder, starts nginx on a free
 * loopback port and keeps only a master that answers on that port. The access log uses a
 * space-separated format that AccessLog, WaitForLogLines and BytesSentFor read back. Stopping
 * first resumes any stopped workers, then asks the master to quit and kills it if needed.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vantrel::testing {

namespace fs = std::filesystem;

// Stdout is opened on output_file, or /dev/null when it is empty, and stderr is duplicated onto
// it, so both streams go to one truncated file. Returns the exit code, or -1 if the spawn fails or
// the child ends by a signal.
int RunProgram(const std::vector<std::string>& argv, const std::string& output_file) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string sink = output_file.empty() ? "/dev/null" : output_file;
  posix_spawn_file_actions_addopen(&actions, 1, sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Retrying on EINTR keeps a signal sent to the test from losing the child's status.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning, so the port is only known free at that moment; the constructor's
// retries cover an nginx that then cannot bind it.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// A connect that succeeds counts as the port listening. Attempts are 20 ms apart, so a 5000 ms
// timeout allows about 250 tries.
bool WaitForPort(int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TestCertificates TestCertificates::Make(const std::string& folder) {
  TestCertificates out{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  std::string ca_key = folder + "/ca.key", csr = folder + "/server.csr", ext = folder + "/server.ext",
              log = folder + "/openssl.log";
  // *.vantrel.test: the world's remote names, which only the test proxies resolve.
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:*.vantrel.test\n"
                        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\n";
  // First a self-signed CA, then a key and signing request for localhost, then the CA signs it
  // with the extension file's names. The && chain stops at the first openssl run that fails.
  bool ok = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out",
                        out.ca_file, "-days", "2", "-subj", "/CN=Vantrel Test CA"},
                       log) == 0 &&
            RunProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", out.key_file, "-out",
                        csr, "-subj", "/CN=localhost"},
                       log) == 0 &&
            RunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", out.ca_file, "-CAkey", ca_key,
                        "-CAcreateserial", "-out", out.certificate_file, "-days", "2", "-extfile", ext},
                       log) == 0;
  if (!ok) throw std::runtime_error("openssl could not make the test certificates");
  return out;
}

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)) {
  // The certificates must exist before Start, because the config names their files.
  if (options_.tls) certificates_ = TestCertificates::Make(dir_.path());
  // Each Start picks a new port. The loop ends once a start succeeds, after at most five tries.
  for (int attempt = 0; attempt < 5 && master_pid_ < 0; ++attempt) Start();
  if (master_pid_ < 0) throw std::runtime_error("nginx did not start; see " + dir_ / "error.log");
}

void NginxServer::Start() {
  port_ = FreeLoopbackPort();
  for (const char* sub : {"tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"})
    fs::create_directories(dir_ / sub);
  std::ostringstream conf;
  // With daemon off, the spawned process stays the master, so its pid is the one later signalled
  // and waited for. The log_format puts method, uri, status and bytes sent first, the order
  // BytesSentFor reads.
  conf << "daemon off;\nworker_processes " << options_.worker_processes << ";\n"
       << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << dir_ / "nginx.pid"
       << ";\n"
       << "error_log " << dir_ / "error.log"
       << " warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  default_type application/octet-stream;\n"
       << "  log_format vantrel '$request_method $uri $status $bytes_sent $http_range';\n"
       << "  access_log " << dir_ / "access.log"
       << " vantrel;\n"
       << "  client_body_temp_path " << dir_ / "tmp/body"
       << ";\n"
       << "  proxy_temp_path " << dir_ / "tmp/proxy"
       << ";\n"
       << "  fastcgi_temp_path " << dir_ / "tmp/fastcgi"
       << ";\n"
       << "  uwsgi_temp_path " << dir_ / "tmp/uwsgi"
       << ";\n"
       << "  scgi_temp_path " << dir_ / "tmp/scgi"
       << ";\n"
       << "  sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
       << options_.extra_http_text << "\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port_ << (options_.tls ? " ssl" : "") << ";\n"
       << "    server_name localhost 127.0.0.1;\n";
  if (options_.tls)
    conf << "    ssl_certificate " << certificates_.certificate_file << ";\n"
         << "    ssl_certificate_key " << certificates_.key_file << ";\n";
  if (!options_.root.empty()) conf << "    root " << options_.root << ";\n";
  if (!options_.limit_rate.empty()) conf << "    limit_rate " << options_.limit_rate << ";\n";
  conf << options_.extra_server_text << "\n  }\n}\n";
  std::ofstream(dir_ / "nginx.conf") << conf.str();

  std::string conf_path = dir_ / "nginx.conf", prefix = dir_.path() + "/";
  std::vector<std::string> argv = {"nginx", "-p", prefix, "-c", conf_path};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stderr is redirected; nginx's own logs go to the paths in the config.
  posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "nginx", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // If the port never answers, nginx is killed and reaped, and master_pid_ stays -1, so the
  // constructor tries again.
  if (WaitForPort(port_, 5000)) {
    master_pid_ = pid;
    return;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

NginxServer::~NginxServer() {
  // A server that never started has nothing to stop.
  if (master_pid_ < 0) return;
  // A stopped worker cannot act on the shutdown, so every child of the master is resumed first.
  for (pid_t worker : WorkerPids()) ::kill(worker, SIGCONT);  // a test may have stopped one
  ::kill(master_pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG lets the loop check every 10 ms for up to 5 s before falling back to SIGKILL.
    if (::waitpid(master_pid_, nullptr, WNOHANG) == master_pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(master_pid_, SIGKILL);
  ::waitpid(master_pid_, nullptr, 0);
}

std::string NginxServer::base_url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "access.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool NginxServer::WaitForLogLines(size_t count, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The whole log is re-read on each pass, so count compares against the total number of lines,
  // not new ones.
  while (AccessLog().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

long long NginxServer::BytesSentFor(const std::string& uri) const {
  long long total = 0;
  for (const auto& line : AccessLog()) {
    std::istringstream fields(line);
    std::string method, path, status;
    long long bytes = 0;
    // Only the first four fields are used. For example, "GET /a.bin 206 1048576 bytes=0-" adds
    // 1048576 when uri is "/a.bin". Lines that do not parse are skipped.
    if (fields >> method >> path >> status >> bytes && path == uri) total += bytes;
  }
  return total;
}

std::vector<pid_t> NginxServer::WorkerPids() const {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Only the numeric entries under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses can itself contain spaces or ')', so parsing starts after
    // the last ')'. close + 2 skips ") ", which leaves the state letter followed by the parent
    // pid.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == master_pid_) pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace vantrel::testing
