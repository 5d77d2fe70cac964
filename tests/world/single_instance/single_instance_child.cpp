// Test helper: runs the single-instance check under the name given as argv[1].
// The first instance prints "first", answers raise requests (printing "raised"
// when argv[2] is "window", refusing otherwise) and stays until stdin closes.
// A later instance prints "second" and ends with code 0.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/instance_guard.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  bool has_window = std::string(argv[2]) == "window";
  auto& guard = vantrel::InstanceGuard::Instance();
  guard.Configure(argv[1], vantrel::kMainWindowClass, vantrel::kMainWindowTitle, vantrel::kRaiseWaitBudgetMs);
  guard.Release();
  if (!guard.Acquire()) {
    std::printf("second\n");
    return 0;
  }
  guard.SetRaiseHandler([has_window] {
    if (has_window) {
      std::printf("raised\n");
      std::fflush(stdout);
    }
    return has_window;
  });
  std::printf("first\n");
  std::fflush(stdout);
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  guard.Release();
  return 0;
}
