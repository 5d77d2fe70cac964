// A child program for the process tests. Runs its actions in order:
//   print N            N bytes of "abc…z" repeated to standard output
//   warn TEXT          TEXT and a newline to standard error
//   read-stdin         reads standard input until it is closed
//   sleep MS           sleeps MS milliseconds
//   touch FILE         creates FILE
//   spawn-self K MS PREFIX   K children of this program that sleep MS ms and then
//                      create PREFIX.<i>; their ids go to standard output
//   spawn-exec PATH MS a child running PATH with "sleep MS"
//   identity FILE      writes "<uid> <gid> <HOME>" to FILE
//   list-fds           the open descriptors, blank-separated, to standard output
//   kill-self SIGNAL   ends by the signal
//   exit CODE          ends with CODE (the default end is 0)
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void Launch(const char* path, const std::string& sleep_ms, const std::string& marker) {
  pid_t pid = ::fork();
  if (pid != 0) {
    std::printf("%d\n", static_cast<int>(pid));
    return;
  }
  if (marker.empty())
    ::execl(path, path, "sleep", sleep_ms.c_str(), static_cast<char*>(nullptr));
  else
    ::execl(path, path, "sleep", sleep_ms.c_str(), "touch", marker.c_str(), static_cast<char*>(nullptr));
  ::_exit(126);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string action = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (action == "print") {
      long count = std::atol(next().c_str());
      for (long n = 0; n < count; ++n) std::putchar('a' + n % 26);
      std::fflush(stdout);
    } else if (action == "warn") {
      std::fprintf(stderr, "%s\n", next().c_str());
    } else if (action == "read-stdin") {
      char buffer[256];
      while (::read(0, buffer, sizeof buffer) > 0) {
      }
    } else if (action == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(next().c_str())));
    } else if (action == "touch") {
      if (FILE* file = std::fopen(next().c_str(), "w")) std::fclose(file);
    } else if (action == "spawn-self") {
      int count = std::atoi(next().c_str());
      std::string sleep_ms = next();
      std::string prefix = next();
      std::fflush(stdout);
      for (int k = 0; k < count; ++k) Launch("/proc/self/exe", sleep_ms, prefix + "." + std::to_string(k));
      std::fflush(stdout);
    } else if (action == "spawn-exec") {
      std::string path = next();
      std::string sleep_ms = next();
      std::fflush(stdout);
      Launch(path.c_str(), sleep_ms, "");
      std::fflush(stdout);
    } else if (action == "identity") {
      if (FILE* file = std::fopen(next().c_str(), "w")) {
        const char* home = std::getenv("HOME");
        std::fprintf(file, "%u %u %s\n", ::getuid(), ::getgid(), home ? home : "");
        std::fclose(file);
      }
    } else if (action == "list-fds") {
      DIR* folder = ::opendir("/proc/self/fd");
      int own = folder ? ::dirfd(folder) : -1;
      while (dirent* entry = folder ? ::readdir(folder) : nullptr)
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) std::printf("%s ", entry->d_name);
      if (folder) ::closedir(folder);
      std::fflush(stdout);
    } else if (action == "kill-self") {
      std::fflush(stdout);
      ::kill(::getpid(), std::atoi(next().c_str()));
    } else if (action == "exit") {
      std::fflush(stdout);
      return std::atoi(next().c_str());
    } else {
      std::fprintf(stderr, "unknown action: %s\n", action.c_str());
      return 125;
    }
  }
  return 0;
}
