// The Windows twin of test_child.cpp: a child program for the process tests, written
// against Win32 alone. Reads its arguments as Windows splits a command line
// (CommandLineToArgvW) and runs its actions in order:
//   print N            N bytes of "abc…z" repeated to standard output
//   warn TEXT          TEXT and a newline to standard error
//   echo ARG…          every remaining argument followed by "|", in UTF-8, to standard output
//   read-stdin         reads standard input until it is closed
//   sleep MS           sleeps MS milliseconds
//   touch FILE         creates FILE
//   spawn-self K MS PREFIX   K children of this program that sleep MS ms and then
//                      create PREFIX.<i>; their ids go to standard output, one a line
//   spawn-exec PATH MS a child running PATH with "sleep MS"; its id goes to standard output
//   exit CODE          ends with CODE, any 32-bit value (the default end is 0)
// Output goes straight to the handles, unbuffered and untranslated.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Write(DWORD stream, const std::string& bytes) {
  HANDLE handle = ::GetStdHandle(stream);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 16));
    if (!::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string bytes(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

// Only paths and numbers are passed on: quoting them whole is enough.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Starts `program` with `arguments` (its standard handles and its console are this
// program's) and prints its id; false when it could not start.
bool Launch(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = Quoted(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
    return false;
  Write(STD_OUTPUT_HANDLE, std::to_string(info.dwProcessId) + "\n");
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return 124;
  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  ::LocalFree(argv);

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& action = arguments[i];
    auto next = [&]() -> std::wstring { return i + 1 < arguments.size() ? arguments[++i] : std::wstring(); };
    auto number = [&]() { return std::wcstoul(next().c_str(), nullptr, 10); };
    if (action == L"print") {
      std::string bytes(number(), '\0');
      for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<char>('a' + n % 26);
      Write(STD_OUTPUT_HANDLE, bytes);
    } else if (action == L"warn") {
      Write(STD_ERROR_HANDLE, Utf8(next()) + "\n");
    } else if (action == L"echo") {
      std::string bytes;
      while (i + 1 < arguments.size()) bytes += Utf8(next()) + "|";
      Write(STD_OUTPUT_HANDLE, bytes);
    } else if (action == L"read-stdin") {
      char buffer[256];
      DWORD got = 0;
      while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      }
    } else if (action == L"sleep") {
      ::Sleep(number());
    } else if (action == L"touch") {
      HANDLE file = ::CreateFileW(next().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    } else if (action == L"spawn-self") {
      unsigned long count = number();
      std::wstring sleep_ms = next();
      std::wstring prefix = next();
      for (unsigned long k = 0; k < count; ++k)
        if (!Launch(OwnPath(),
                    L"sleep " + sleep_ms + L" touch " + Quoted(prefix + L"." + std::to_wstring(k))))
          return 126;
    } else if (action == L"spawn-exec") {
      std::wstring path = next();
      if (!Launch(path, L"sleep " + next())) return 126;
    } else if (action == L"exit") {
      ::ExitProcess(static_cast<UINT>(number()));
    } else {
      Write(STD_ERROR_HANDLE, "unknown action: " + Utf8(action) + "\n");
      return 125;
    }
  }
  return 0;
}
