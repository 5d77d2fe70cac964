/*
 * Starts the helper scripts in tests/world/network as child processes and talks to each only
 * through files in its own TempDir. Each constructor spawns one script and polls every 50 ms for a
 * ready file: proxy.json for TestProxy, port for Relay. It then reads the proxy's URL and log
 * path, or the relay's port. Later calls read the files the child keeps writing: Destinations()
 * parses the proxy log, and Relay::Read() parses stats.json. The destructors stop the child's
 * process group, and Unavailable() runs the script's check once per process and caches the reason.
 */
#include "network_parts.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "world.h"

namespace vantrel::testing {
namespace {

using Json = nlohmann::json;

// A missing or unreadable file reads as "", so callers treat "not written yet" like empty output.
std::string ReadText(const std::string& path) { return platform::ReadWholeFile(path).value_or(""); }

std::string Script(const char* name) { return SourceDir() + "/tests/world/network/" + name; }

// Waits until `path` exists (the child wrote it once ready); false after `seconds`.
bool WaitForFile(const std::string& path, int seconds) {
  // Polls every 50 ms, so `seconds` = 20 allows 400 checks before giving up.
  for (int waited = 0; waited < seconds * 1000; waited += 50) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The host and port a proxy log line names, or empty.
std::string DestinationOf(const std::string& line) {
  // microsocks: "client[5] 127.0.0.1: connected to host:port"
  if (size_t at = line.find(": connected to "); at != std::string::npos) return line.substr(at + 15);
  // tinyproxy: "Request (file descriptor 5): GET http://host:port/path HTTP/1.1" or "CONNECT host:port
  // HTTP/1.1"
  size_t at = line.find("): ");
  // Both markers must be present; any other log line (startup, errors) yields an empty string and
  // is skipped by Destinations().
  if (line.find("Request (file descriptor") == std::string::npos || at == std::string::npos) return {};
  std::istringstream words(line.substr(at + 3));
  std::string method, target;
  words >> method >> target;
  if (size_t scheme = target.find("://"); scheme != std::string::npos) {
    target = target.substr(scheme + 3);
    target = target.substr(0, target.find('/'));
  }
  return target;
}

}  // namespace

void ClearProxyVariables(ScopedEnv& env) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    env.Unset(name);
}

// The function-local static runs the check once per process. Its output goes to a temp file,
// trailing newlines and spaces are trimmed, and a failing exit status prefixes the text. On a
// clean exit the script's own text is returned, and an empty text means proxies can run.
std::string TestProxy::Unavailable() {
  static const std::string reason = [] {
    TempDir dir;
    const std::string out = dir / "check.txt";
    const pid_t pid = SpawnWithEnvironment({"python3", Script("netparts.py"), "check"}, {}, out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string text = ReadText(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "netparts.py check failed: " + text;
    return text;
  }();
  return reason;
}

// Names are joined with commas into one --hosts argument. The password is passed only when a user
// is given. If proxy.json does not appear within 20 s, the constructor returns with url_ empty, so
// ready() is false; a malformed proxy.json throws from the parser.
TestProxy::TestProxy(Kind kind, const std::vector<std::string>& names, const std::string& user,
                     const std::string& password)
    : kind_(kind) {
  std::string hosts;
  for (const std::string& name : names) hosts += (hosts.empty() ? "" : ",") + name;
  std::vector<std::string> argv = {
      "python3", Script("netparts.py"), "proxy",   "--kind", kind == Kind::kHttp ? "http" : "socks5",
      "--dir",   dir_.path(),           "--hosts", hosts};
  if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--password", password});
  pid_ = SpawnWithEnvironment(argv, {}, dir_ / "netparts.log");
  if (!WaitForFile(dir_ / "proxy.json", 20)) return;
  const Json description = Json::parse(ReadText(dir_ / "proxy.json"));
  url_ = description.at("url");
  log_ = description.at("log");
}

TestProxy::~TestProxy() { StopProcessGroup(pid_); }

std::string TestProxy::UrlWithCredentials(const std::string& user, const std::string& password) const {
  const size_t authority = url_.find("://") + 3;
  return url_.substr(0, authority) + user + ":" + password + "@" + url_.substr(authority);
}

std::string TestProxy::LogText() const { return ReadText(log_); }

// Rereads the whole log on each call, so results include every connection up to that moment, in
// log order.
std::vector<std::string> TestProxy::Destinations() const {
  std::vector<std::string> found;
  std::istringstream lines(LogText());
  for (std::string line; std::getline(lines, line);)
    if (std::string destination = DestinationOf(line); !destination.empty()) found.push_back(destination);
  return found;
}

// The optional flags are passed only for positive values, leaving the script's defaults otherwise.
// Unlike TestProxy, a relay that does not write its port within 20 s throws with the relay's log.
Relay::Relay(const Options& options) {
  std::vector<std::string> argv = {"python3",     Script("relay.py"), "--target", options.target,
                                   "--port-file", dir_ / "port",      "--stats",  dir_ / "stats.json"};
  if (options.delay_ms > 0) argv.insert(argv.end(), {"--delay-ms", std::to_string(options.delay_ms)});
  if (options.reset_every > 0)
    argv.insert(argv.end(), {"--reset-every", std::to_string(options.reset_every)});
  pid_ = SpawnWithEnvironment(argv, {}, dir_ / "relay.log");
  if (!WaitForFile(dir_ / "port", 20))
    throw std::runtime_error("the relay did not start: " + ReadText(dir_ / "relay.log"));
  port_ = std::stoi(ReadText(dir_ / "port"));
}

Relay::~Relay() { StopProcessGroup(pid_); }

// Before the relay first writes stats.json every counter reads as 0. The JSON keys are taken in
// the order of Stats' fields.
Relay::Stats Relay::Read() const {
  const std::string text = ReadText(dir_ / "stats.json");
  if (text.empty()) return {};
  const Json stats = Json::parse(text);
  return {stats.at("from_server"), stats.at("to_client"), stats.at("connections"), stats.at("resets")};
}

}  // namespace vantrel::testing
