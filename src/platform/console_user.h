#pragma once
// The desktop user this program works for while it runs elevated on that user's
// behalf. POSIX: running as root with SUDO_UID or PKEXEC_UID naming an unprivileged
// user (what sudo and pkexec set). Then the folders of the tool are that user's
// (home and XDG folders, see folders.h), the programs it starts run as that user,
// and what it creates for a deployment belongs to that user, so that the user's own
// programs (Ollama, the chat client) and later runs without elevation can use it.
// Not elevated, there is no such user and every function here does nothing.
// Windows: the tool always runs elevated and its files stay the administrators'
// (the original arrangement); there is no console user here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

struct ConsoleUser {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the user's primary group
  std::string name;
  std::string home;  // the home folder from the user database
};

// The user this elevated program works for; none when not elevated on someone's behalf.
std::optional<ConsoleUser> ElevatedConsoleUser();

// Makes `path` itself (a link is not followed) belong to the console user.
// True when done or when there is nothing to do.
bool GiveToConsoleUser(const std::string& path);
// The same for a folder and everything below it (links themselves, never their targets).
bool GiveTreeToConsoleUser(const std::string& path);
// For a path this program has just made: gives it to the console user when the
// folder it was made in belongs to that user, so that what is made in the user's
// home or in a workspace given to the user stays the user's, while a file made in a
// system folder (/etc) stays root's.
void GiveToConsoleUserLikeItsFolder(const std::string& path);

// While it lives, the calling thread reaches files as the console user (POSIX: the
// thread's file-system user, group and groups; its other rights stay): a link that user
// planted in a folder of theirs leads nowhere the user could not go, and what the
// thread makes there is the user's. Work inside the user's folders (a workspace, the
// download kit's files, logs) runs under one. Threads the thread starts meanwhile
// inherit it. Does nothing when not elevated.
class ConsoleUserFileAccess {
 public:
  ConsoleUserFileAccess();
  ~ConsoleUserFileAccess();
  ConsoleUserFileAccess(const ConsoleUserFileAccess&) = delete;
  ConsoleUserFileAccess& operator=(const ConsoleUserFileAccess&) = delete;

  // True while the thread acts as the console user.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::vector<std::uint32_t> saved_groups_;  // the thread's own groups, restored at the end
  std::uint32_t saved_gid_ = 0;
};

}  // namespace vantrel::platform
