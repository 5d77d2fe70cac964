/*
 * Starts programs detached from the caller on POSIX. When ConsoleUserIdentity yields a user,
 * SpawnDetached hands the command to that user's spawner. Otherwise it runs posix_spawnp itself,
 * with the standard streams on /dev/null and the child in a new session, and reaps the child from
 * a detached thread. OpenUrl goes through xdg-open by way of SpawnDetached, AllowThroughFirewall
 * does nothing, and DebugOutput writes standard error.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "platform/spawn_posix.h"

extern char** environ;

namespace vantrel::platform {

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  if (std::optional<command_interaction::UserIdentity> user = command_interaction::ConsoleUserIdentity()) {
    command_interaction::SpawnRequest request;
    request.arguments = argv;
    request.user = std::move(user);
    // A group of its own; the handle dropped here reaps the child when it ends.
    return command_interaction::SpawnProcess(request) != nullptr;
  }
  // posix_spawnp takes a null-terminated char* array. The strings stay owned by argv, which
  // outlives the call.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // The program is looked up on PATH, and the child gets this process's environment.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  // Reap the child when it ends so that it leaves no zombie behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool OpenUrl(const std::string& url) {
  if (url.empty()) return false;
  return SpawnDetached({"xdg-open", url});
}

void AllowThroughFirewall(const std::string& /*rule_name*/, const std::string& /*program*/) {}

void DebugOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // A newline is added only when it is missing, so empty text still prints one blank line.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace vantrel::platform
