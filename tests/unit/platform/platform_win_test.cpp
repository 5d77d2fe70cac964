// The Windows back end of the platform layer: files, folders, environment, the key
// store in the registry, the single-instance guard, the message pipe, loopback ports and
// code pages, checked against what the system itself answers.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/message_pipe.h"
#include "platform/random.h"
#include "platform/registry_store.h"
#include "platform/single_instance.h"
#include "platform/text.h"

namespace vantrel::platform {
namespace {

// Appends the first eight characters of a fresh UUID text to the prefix, so folders, store paths,
// mutex and pipe names from one run differ from those of other runs.
std::string UniqueName(const std::string& prefix) { return prefix + MakeUuidText().substr(0, 8); }

TEST(WinFilesTest, AtomicWritesAndFoldersWithChineseNames) {
  // Two Chinese-named levels nest under a per-run folder, so CreateDirectories must create several
  // missing levels with non-ASCII names in one call.
  std::string dir = RuntimeDir() + "\\" + UniqueName("vantrel-") + "\\加载中\\子目录";
  ASSERT_TRUE(CreateDirectories(dir));
  std::string file = dir + "\\配置.ini";
  ASSERT_TRUE(WriteFileAtomic(file, "first"));
  // The second write replaces a file that already exists, and the read back must return only the
  // new content.
  ASSERT_TRUE(WriteFileAtomic(file, "second, longer"));
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "second, longer");
  EXPECT_TRUE(FileExists(file));
  // A file path is not reported as a folder, so FileExists and DirectoryExists tell the two kinds
  // apart.
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(CreateOneDirectory(dir));  // exists already: still true
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(ReadWholeFile(file).has_value());
  // The path is cut at the first Chinese level, so RemoveTree gets the per-run folder and must
  // delete every level below it, which the check on the deepest path confirms.
  RemoveTree(dir.substr(0, dir.find("\\加载中")));
  EXPECT_FALSE(DirectoryExists(dir));
}

TEST(WinFoldersTest, KnownFoldersAndTheExecutable) {
  // Characters 1 and 2 being ":\" means the path begins with a drive letter.
  EXPECT_EQ(CommonAppDataDir().substr(1, 2), ":\\") << CommonAppDataDir();
  EXPECT_NE(RoamingAppDataDir().find("Roaming"), std::string::npos) << RoamingAppDataDir();
  EXPECT_EQ(ToolConfigDir(), RoamingAppDataDir() + "\\vantrel");
  EXPECT_NE(ExecutablePath().find("test_platform.exe"), std::string::npos) << ExecutablePath();
  // ExecutableFolder has no trailing backslash: joining it with the file name must give
  // ExecutablePath exactly.
  EXPECT_EQ(ExecutableFolder() + "\\test_platform.exe", ExecutablePath());
  EXPECT_TRUE(DirectoryExists(RuntimeDir()));
}

TEST(WinEnvironmentTest, ProcessAndMachineVariables) {
  // The value holds a non-ASCII character and blanks, and it must come back byte for byte.
  EXPECT_TRUE(SetProcessVariable("VANTREL_TEST_VALUE", "值 with blanks"));
  EXPECT_EQ(GetProcessVariable("VANTREL_TEST_VALUE"), "值 with blanks");
  EXPECT_TRUE(UnsetProcessVariable("VANTREL_TEST_VALUE"));
  // Once unset, a variable reads as an empty string.
  EXPECT_EQ(GetProcessVariable("VANTREL_TEST_VALUE"), "");
  // A name that starts with a digit is refused.
  EXPECT_FALSE(SetProcessVariable("1BAD", "x"));

  std::string name = "VANTREL_TEST_" + MakeUuidText().substr(0, 8);
  // Any '-' in the name becomes '_'.
  for (char& c : name) c = c == '-' ? '_' : c;
  ASSERT_TRUE(SetMachineVariable(name, "D:\\Vantrel\\ollama_models"));
  EXPECT_EQ(ReadMachineVariable(name).value_or(""), "D:\\Vantrel\\ollama_models");
  // Setting the machine variable also makes it visible in this process at once.
  EXPECT_EQ(GetProcessVariable(name), "D:\\Vantrel\\ollama_models");
  // Clean-up goes to the registry directly, through the 64-bit view and around the code under
  // test, so the final check shows ReadMachineVariable reads the live key.
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                      0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
      ERROR_SUCCESS);
  ::RegDeleteValueW(key, Utf8ToWide(name).c_str());
  ::RegCloseKey(key);
  EXPECT_FALSE(ReadMachineVariable(name).has_value());
}

TEST(WinRegistryStoreTest, KeysAndValuesOfEveryType) {
  // The store is rooted at a fresh per-run path, so every key it is asked about starts absent.
  RegistryStore store(RuntimeDir() + "\\" + UniqueName("store-"));
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel";
  EXPECT_FALSE(store.KeyExists(key));
  // Setting a value and deleting a tree under a missing key both fail and do not create the key.
  EXPECT_FALSE(store.SetValue(key, "EnableModelV2", {RegistryValueType::kDword, "", {}, 1}));
  EXPECT_FALSE(store.DeleteTree(key));
  ASSERT_TRUE(store.CreateKey(key));
  // Key lookups ignore the case of every path component.
  EXPECT_TRUE(store.KeyExists("hkey_local_machine\\software\\VANTREL"));

  // One value of each type. The binary value holds a NUL and 0xff, so its length of 3 is given
  // explicitly. The DWORD sits near the 32-bit top and the QWORD exceeds 32 bits.
  const std::vector<RegistryValue> values = {
      {RegistryValueType::kString, "加载中", {}, 0},
      {RegistryValueType::kExpandString, "%SystemRoot%\\x", {}, 0},
      {RegistryValueType::kBinary, std::string("\0\x01\xff", 3), {}, 0},
      {RegistryValueType::kDword, "", {}, 0xfffffffe},
      {RegistryValueType::kMultiString, "", {"a", "模型"}, 0},
      {RegistryValueType::kQword, "", {}, 0x123456789abcULL},
  };
  // All four fields are compared, so fields a type does not use must come back empty or 0 as
  // written.
  for (size_t i = 0; i < values.size(); ++i) {
    std::string name = "value" + std::to_string(i);
    ASSERT_TRUE(store.SetValue(key, name, values[i])) << name;
    auto read = store.GetValue(key, name);
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_EQ(read->type, values[i].type) << name;
    EXPECT_EQ(read->text, values[i].text) << name;
    EXPECT_EQ(read->strings, values[i].strings) << name;
    EXPECT_EQ(read->number, values[i].number) << name;
  }
  EXPECT_TRUE(store.DeleteValue(key, "value0"));
  EXPECT_FALSE(store.GetValue(key, "value0").has_value());
  ASSERT_TRUE(store.CreateKey(key + "\\Sub\\Deeper"));
  // Deleting an ancestor removes every key below it, including Vantrel and its nested Sub\Deeper.
  EXPECT_TRUE(store.DeleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE"));
  EXPECT_FALSE(store.KeyExists(key + "\\Sub"));
}

TEST(WinSingleInstanceTest, SecondInstanceAsksTheFirstToRaise) {
  std::string name = UniqueName("MUTEX_TEST_");
  // Two guards on one name in one process stand for two program instances.
  SingleInstanceGuard first(name), second(name);
  ASSERT_EQ(first.Acquire(), SingleInstanceGuard::Outcome::kFirst);
  first.SetRaiseHandler([] { return true; });
  EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Outcome::kAlreadyRunning);
  // The raise handler's return value chooses the answer: true gives kRaised, false gives
  // kNoWindow.
  EXPECT_EQ(SingleInstanceGuard::AskToRaise(name, 2000), RaiseAnswer::kRaised);
  first.SetRaiseHandler([] { return false; });
  EXPECT_EQ(SingleInstanceGuard::AskToRaise(name, 2000), RaiseAnswer::kNoWindow);
  first.Release();
  // Once the holder releases, nobody answers within the 200 ms wait, and the second guard can then
  // take the name.
  EXPECT_EQ(SingleInstanceGuard::AskToRaise(name, 200), RaiseAnswer::kNoAnswer);
  EXPECT_EQ(second.Acquire(), SingleInstanceGuard::Outcome::kFirst);
}

// The pipe never waits for a reader: writes fail at once without one, reach a reader
// that connected, and fail again once it left (the next reader is served again).
TEST(WinMessagePipeTest, WritesOnlyReachAConnectedReader) {
  std::string path = "\\\\.\\pipe\\" + UniqueName("vantrel-test-");
  MessagePipe pipe(path);
  ASSERT_TRUE(pipe.created());
  EXPECT_FALSE(MessagePipe(path).created());  // the first instance owns the name
  EXPECT_FALSE(pipe.Write("state:lost\n"));
  for (int reader_round = 0; reader_round < 2; ++reader_round) {
    HANDLE reader =
        ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "round " << reader_round;
    EXPECT_TRUE(pipe.Write("progress:30\n"));
    // The 32-byte buffer is larger than the 12-byte message, so one read must return it whole.
    char buffer[32] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "progress:30\n");
    ::CloseHandle(reader);
    EXPECT_FALSE(pipe.Write("exit:\n"));
  }
}

// The ANSI and OEM code pages are the system's; a Chinese Windows (936, as Wine
// runs the tests) gives GBK bytes.
TEST(WinTextTest, CodePagesAreTheSystems) {
  // An ASCII round trip holds on any code page, so it runs before the skip.
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("ascii")), "ascii");
  // The byte expectations below hold only for this code page.
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  EXPECT_EQ(Utf8ToAnsi("加载中"), "\xBC\xD3\xD4\xD8\xD6\xD0");
  // ANSI and OEM conversion give the same bytes on this system.
  EXPECT_EQ(Utf8ToOem("加载中"), "\xBC\xD3\xD4\xD8\xD6\xD0");
  EXPECT_EQ(AnsiToUtf8("\xBC\xD3\xD4\xD8\xD6\xD0"), "加载中");
}

TEST(WinLoopbackTest, AFreePortIsUnusedUntilSomethingListensOnIt) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // A port just handed out is not yet reported as in use.
  EXPECT_FALSE(LoopbackPortInUse(port));
  WSADATA data;
  // Winsock must be started before the test opens its own listener.
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port and address go in network byte order.
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Once a listener is bound and listening on the port, the check reports it in use.
  EXPECT_TRUE(LoopbackPortInUse(port));
  // Port 0 is never reported as in use.
  EXPECT_FALSE(LoopbackPortInUse(0));
  ::closesocket(listener);
  ::WSACleanup();
}

}  // namespace
}  // namespace vantrel::platform
