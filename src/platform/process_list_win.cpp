#include "platform/process_list.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <set>

#include "platform/command_line_win.h"
#include "platform/handle_win.h"
#include "platform/spawn_win.h"
#include "platform/text.h"

namespace vantrel::command_interaction {

using platform::BuildCommandLine;
using platform::Utf8ToWide;
using platform::WideToUtf8;
using platform::WinHandle;

namespace {

std::string ExecutableOf(DWORD id) {
  WinHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return {};
  wchar_t path[32768];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  return platform::WideToUtf8(std::wstring_view(path, size));
}

std::string_view FileNameOf(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// A snapshot of every process; the group of a process is its own id (its job, when it
// was started here, holds its descendants).
std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  WinHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    ProcessInfo info;
    info.processId = entry.th32ProcessID;
    info.parentId = entry.th32ParentProcessID;
    info.groupId = entry.th32ProcessID;
    info.executablePath = ExecutableOf(entry.th32ProcessID);
    processes.push_back(std::move(info));
  }
  return processes;
}

// What "taskkill /f /im NAME /t" does: the processes whose executable's file name is
// NAME (compared without regard to case, as Windows names files) and their descendants.
int KillProcessesByImageName(std::string_view image_name) {
  const std::string wanted = platform::AsciiLower(image_name);
  return KillProcessTrees([&](const ProcessInfo& process) {
    return platform::AsciiLower(FileNameOf(process.executablePath)) == wanted;
  });
}

int KillProcessTrees(const std::function<bool(const ProcessInfo&)>& matches) {
  const std::vector<ProcessInfo> processes = ListProcesses();
  const auto self = static_cast<ProcessId>(::GetCurrentProcessId());
  std::set<ProcessId> doomed;
  for (const auto& process : processes)
    if (!process.executablePath.empty() && matches(process)) doomed.insert(process.processId);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : processes)
      if (doomed.contains(process.parentId) && !doomed.contains(process.processId) &&
          process.processId != process.parentId) {
        doomed.insert(process.processId);
        grew = true;
      }
  }
  doomed.erase(self);
  int killed = 0;
  for (ProcessId id : doomed) {
    WinHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id)));
    if (process && ::TerminateProcess(process.get(), 1)) ++killed;
  }
  return killed;
}

// For a process started here: while any process of its job is left. For another one:
// while that process runs.
bool ProcessGroupAlive(ProcessId group) {
  if (HANDLE job = JobOfProcess(group)) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                    nullptr))
      return accounting.ActiveProcesses > 0;
  }
  WinHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(group)));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

// The listening rows of one address family's TCP table with their owning processes.
std::vector<char> ListenerTable(ULONG family) {
  std::vector<char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD result = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                               TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(size);
  }
  return {};
}

}  // namespace

std::vector<PortListener> ListLoopbackListeners() {
  std::vector<PortListener> listeners;
  const std::vector<char> ipv4 = ListenerTable(AF_INET);
  if (!ipv4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(ipv4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      const DWORD address = ::ntohl(row.dwLocalAddr);
      if (address != INADDR_LOOPBACK && address != INADDR_ANY) continue;
      listeners.push_back({static_cast<int>(::ntohs(static_cast<u_short>(row.dwLocalPort))),
                           static_cast<ProcessId>(row.dwOwningPid)});
    }
  }
  // An IPv6 socket on every address takes IPv4 connections too unless it is IPv6 only;
  // it is listed as the system lists it.
  const std::vector<char> ipv6 = ListenerTable(AF_INET6);
  if (!ipv6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(ipv6.data());
    static const UCHAR kAny[16] = {};
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (std::memcmp(row.ucLocalAddr, kAny, sizeof kAny) != 0) continue;
      listeners.push_back({static_cast<int>(::ntohs(static_cast<u_short>(row.dwLocalPort))),
                           static_cast<ProcessId>(row.dwOwningPid)});
    }
  }
  return listeners;
}

}  // namespace vantrel::command_interaction
