/*
 * Windows versions of the shell helpers. SpawnDetached runs CreateProcessW on one command line
 * built from argv, OpenUrl and AllowThroughFirewall go through ShellExecuteW, and DebugOutput
 * writes to the debugger.
 */
#include "platform/shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/command_line_win.h"
#include "platform/handle_win.h"
#include "platform/text.h"

namespace vantrel::platform {

// A process of its own: no console, no inherited handles, its own process group.
bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::wstring line = BuildCommandLine(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command-line buffer, hence the non-const line. The child
  // inherits this process's environment but no handles.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &info))
    return false;
  // Nothing waits for the child, and its handles are held only for this scope.
  WinHandle process(info.hProcess), thread(info.hThread);
  return true;
}

bool OpenUrl(const std::string& url) {
  if (url.empty()) return false;
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value greater than 32.
  return result > 32;
}

void AllowThroughFirewall(const std::string& rule_name, const std::string& program) {
  // One elevated netsh call per protocol, where runas brings up the elevation prompt. Neither the
  // call's result nor netsh's outcome is checked.
  for (const char* protocol : {"TCP", "UDP"}) {
    std::wstring parameters =
        Utf8ToWide("advfirewall firewall add rule name=\"" + rule_name + "\" description=\"" + rule_name +
                   "\" dir=in program=\"" + program + "\" action=allow enable=yes protocol=" + protocol);
    ::ShellExecuteW(nullptr, L"runas", L"netsh.exe", parameters.c_str(), nullptr, SW_HIDE);
  }
}

void DebugOutput(std::string_view text) {
  std::wstring wide = Utf8ToWide(text);
  if (wide.empty() || wide.back() != L'\n') wide += L"\r\n";
  ::OutputDebugStringW(wide.c_str());
}

}  // namespace vantrel::platform
