#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace vantrel::platform {

namespace {

std::atomic<int> interrupts{0};

// Ctrl-C, Ctrl-Break, and the console closing: the first one sets the flag, a second
// one ends the process with 130. Returning TRUE keeps the default handler (which ends
// the process) from running.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (interrupts.fetch_add(1) >= 1) ::ExitProcess(130);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void InstallInterruptFlag() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return interrupts.load() > 0; }

}  // namespace vantrel::platform
