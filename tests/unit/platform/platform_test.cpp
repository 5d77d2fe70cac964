/*
 * Tests the platform layer inside a sandbox home: text conversions, UUIDs, folder resolution and
 * file ownership when elevated for a desktop user, atomic writes, machine environment variables, a
 * file-backed key store, and a per-session single-instance guard. The key store tests cover
 * case-insensitive paths, subtree deletion, damaged or wrongly shaped files set aside before the
 * first write, failed writes, and a lock file planted as a link. Several tests change the process
 * environment, through env_ or directly with unsetenv. The key store's damage handler is
 * process-wide, so each test that installs one clears it again with an empty function.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/random.h"
#include "platform/registry_store.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "support/sandbox.h"

namespace vantrel::platform {
namespace {

using testing::SandboxTest;

TEST(TextTest, Utf8RoundTripsThroughUtf16AndWide) {
  // Covers the empty string, ASCII, CJK and a four-byte sequence, through both the UTF-16 and the
  // wide form.
  for (std::string text : {"", "ascii", "加载中...", "emoji \xF0\x9F\x98\x80 end"}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  // Malformed input does not round-trip: the stray byte is replaced, not dropped, and the text
  // around it survives.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("bad \xC3 byte")), "bad \xEF\xBF\xBD byte");
}

TEST(RandomTest, UuidsAreVersionFourAndDistinct) {
  std::string a = MakeUuidText(), b = MakeUuidText();
  // 36 characters are 32 hex digits and 4 hyphens; index 14 is the version digit in the 8-4-4-4-12
  // layout.
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, b);
}

// Elevated for a desktop user (root with SUDO_UID of "nobody"): the folders are that
// user's, a folder from the environment counts only when it is the user's, and what is
// made in a folder of the user's becomes the user's while a root folder's stays root's.
class ConsoleUserTest : public SandboxTest {};

TEST_F(ConsoleUserTest, FoldersAndNewPathsAreTheDesktopUsers) {
  // sudo is simulated by setting SUDO_UID, which only takes effect when the process really runs as
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: sudo is played as root with SUDO_UID";
  constexpr uid_t kNobody = 65534;
  // lstat does not follow links; a failed stat returns -1, which never equals an expected owner.
  const auto owner = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
  };
  const std::string users = home() + "/users", roots = home() + "/roots";
  ASSERT_TRUE(CreateDirectories(users) && CreateDirectories(roots));
  // PKEXEC_UID is removed so that only SUDO_UID names the desktop user.
  env_.Unset("PKEXEC_UID");
  env_.Set("SUDO_UID", std::to_string(kNobody));
  ASSERT_TRUE(ElevatedConsoleUser());
  const std::string user_home = ElevatedConsoleUser()->home;
  EXPECT_EQ(HomeDir(), user_home);
  // roots was created by root, so an XDG_CONFIG_HOME pointing there is ignored and the user's own
  // .config is used instead.
  env_.Set("XDG_CONFIG_HOME", roots);
  EXPECT_EQ(RoamingAppDataDir(), user_home + "/.config");
  // Once users belongs to nobody, the same variable pointing at it is accepted.
  ASSERT_EQ(::chown(users.c_str(), kNobody, kNobody), 0);
  env_.Set("XDG_CONFIG_HOME", users);
  EXPECT_EQ(RoamingAppDataDir(), users);

  // These creations are not asserted here; the owners of what they made are checked in the table
  // below.
  CreateDirectories(users + "/a/b/c");
  WriteFileAtomic(users + "/a/b/c/file", "x");
  CreateOneDirectory(users + "/one");
  CreateDirectories(roots + "/a/b");
  WriteFileAtomic(roots + "/a/b/file", "x");
  const struct {
    std::string path;
    uid_t expected;
  } cases[] = {
      {users + "/a", kNobody},   {users + "/a/b/c", kNobody}, {users + "/a/b/c/file", kNobody},
      {users + "/one", kNobody}, {roots + "/a/b", 0},         {roots + "/a/b/file", 0},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(owner(path), expected) << path;

  // Hands the whole root-owned tree to the user, checked at its deepest file.
  ASSERT_TRUE(GiveTreeToConsoleUser(roots));
  EXPECT_EQ(owner(roots + "/a/b/file"), kNobody);
  // Without SUDO_UID there is no elevated user, and HomeDir falls back to the sandbox home.
  env_.Unset("SUDO_UID");
  EXPECT_FALSE(ElevatedConsoleUser());
  EXPECT_EQ(HomeDir(), home());
}

class FilesTest : public SandboxTest {};

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  std::string path = home() + "/file.txt";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_TRUE(WriteFileAtomic(path, "new content"));
  EXPECT_EQ(ReadWholeFile(path).value(), "new content");
  // Counts entries whose names start with the file's name, so a leftover temporary file beside it
  // would make the count exceed 1.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home()))
    entries += entry.path().filename().string().rfind("file.txt", 0) == 0 ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // A missing parent folder is not created; the write fails.
  EXPECT_FALSE(WriteFileAtomic(home() + "/missing/folder/file", "x"));
}

TEST_F(FilesTest, RemoveTreeDeletesFoldersAndFiles) {
  ASSERT_TRUE(CreateDirectories(home() + "/a/b/c"));
  ASSERT_TRUE(WriteFileAtomic(home() + "/a/b/c/f", "x"));
  RemoveTree(home() + "/a");
  EXPECT_FALSE(FileExists(home() + "/a"));
  RemoveTree(home() + "/a");  // already gone: nothing happens
}

class EnvironmentTest : public SandboxTest {};

TEST_F(EnvironmentTest, MachineVariablesReplaceTheirLineAndKeepOthers) {
  std::string file = MachineEnvironmentFile();
  // Written relative to the sandbox home, this is the same file MachineEnvironmentFile names,
  // since the kept lines are read back through it.
  WriteFile(".config/environment.d/vantrel.conf", "# kept\nPATH_EXTRA=/opt/x\nOLLAMA_HOST=old\n");
  ASSERT_TRUE(SetMachineVariable("OLLAMA_HOST", "127.0.0.1:11434"));
  ASSERT_TRUE(SetMachineVariable("OLLAMA_MODELS", "/data/Vantrel/ollama_models"));
  // The existing OLLAMA_HOST line is replaced in place, the new variable is appended, and the
  // comment and other lines stay.
  EXPECT_EQ(ReadWholeFile(file).value(),
            "# kept\nPATH_EXTRA=/opt/x\nOLLAMA_HOST=127.0.0.1:11434\n"
            "OLLAMA_MODELS=/data/Vantrel/ollama_models\n");
  // Setting a machine variable also sets it in this process, which is why the test unsets both at
  // its end.
  EXPECT_EQ(GetProcessVariable("OLLAMA_MODELS"), "/data/Vantrel/ollama_models");
  EXPECT_EQ(ReadMachineVariable("OLLAMA_HOST").value(), "127.0.0.1:11434");
  EXPECT_FALSE(ReadMachineVariable("CUDA_VISIBLE_DEVICES").has_value());
  // A name with a space or a value with a newline would break the one-variable-per-line format, so
  // both are refused.
  EXPECT_FALSE(SetMachineVariable("BAD NAME", "x"));
  EXPECT_FALSE(SetMachineVariable("X", "two\nlines"));
  ::unsetenv("OLLAMA_HOST");
  ::unsetenv("OLLAMA_MODELS");
}

class RegistryStoreTest : public SandboxTest {};

TEST_F(RegistryStoreTest, KeysAreCaseInsensitiveAndDeleteTreeTakesOnlyTheSubtree) {
  RegistryStore store(home() + "/registry");
  // Two keys share the prefix "Vantrel", to show that DeleteTree matches whole path segments
  // rather than a text prefix.
  ASSERT_TRUE(store.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Sub"));
  ASSERT_TRUE(store.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\VantrelOther"));
  EXPECT_TRUE(store.KeyExists("hkey_local_machine\\software\\vantrel"));
  // A DWORD value; only the number field, 7, is set.
  RegistryValue value{RegistryValueType::kDword, {}, {}, 7};
  ASSERT_TRUE(store.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel", "EnableModelV2", value));
  EXPECT_EQ(store.GetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\VANTREL", "enablemodelv2")->number, 7u);
  // SetValue does not create a missing key.
  EXPECT_FALSE(store.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing", "x", value));

  EXPECT_TRUE(store.DeleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel"));
  EXPECT_FALSE(store.KeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Sub"));
  EXPECT_TRUE(store.KeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\VantrelOther"));
  // Deleting again reports false, because the key is gone.
  EXPECT_FALSE(store.DeleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel"));
}

// A store file that cannot be read is kept aside, byte for byte, before the first
// write starts an empty store; the handler hears of it.
TEST_F(RegistryStoreTest, DamagedFileIsKeptAsideBeforeAWrite) {
  const std::string file = home() + "/registry";
  const std::string damaged = "{\"version\":1,\"keys\":{\"hkey_current_user\\\\a\":{}";  // cut short
  ASSERT_TRUE(WriteFileAtomic(file, damaged));
  std::vector<std::string> heard;
  SetRegistryStoreDamageHandler(
      [&](const std::string&, const std::string& kept_as) { heard.push_back(kept_as); });
  RegistryStore store(file);
  // A read treats the damaged file as empty and leaves it untouched.
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\A")) << "read as empty";
  EXPECT_EQ(*ReadWholeFile(file), damaged) << "a read changes nothing";
  ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\B"));
  // Cleared before the checks because the handler captures heard by reference and would outlive
  // it.
  SetRegistryStoreDamageHandler({});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rfind(file + ".corrupt-", 0), 0u) << heard[0];
  EXPECT_EQ(ReadWholeFile(heard[0]), damaged);
  EXPECT_TRUE(store.KeyExists("HKEY_CURRENT_USER\\B"));
  // The file is sound now, so a second write sets nothing aside.
  ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\C"));
  EXPECT_EQ(heard.size(), 1u) << "a sound file is not moved";
}

// Runs `change` on a thread of its own; false when it has not returned within 5 s (a
// lock left held blocks it for ever; the thread is then left behind, blocked).
bool ReturnsInTime(std::function<void()> change) {
  // The promise is shared so the detached thread still owns it after a timeout returns.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached because a thread blocked on a held lock could never be joined.
  std::thread([change = std::move(change), done] {
    change();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// A file that parses but has not the store's shape is damage like one that does not
// parse: kept aside before the first write, which then succeeds; the next change in the
// same process goes through (no lock is left held).
TEST_F(RegistryStoreTest, WrongShapeIsDamageAndNoChangeLeavesItsLockHeld) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a key that is a list", R"({"version":1,"keys":{"hkey_current_user\\a":[]}})"},
      {"a key that is a number", R"({"version":1,"keys":{"hkey_current_user\\a":7}})"},
      {"a value that is no object", R"({"version":1,"keys":{"hkey_current_user\\a":{"v":[1,2]}}})"},
      {"keys that are a list", R"({"version":1,"keys":[]})"},
      {"a list", "[]"},
      {"text", R"("keys")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A UUID in the name gives each case a fresh file and lock.
    const std::string file = home() + "/registry-" + MakeUuidText();
    ASSERT_TRUE(WriteFileAtomic(file, c.text));
    std::vector<std::string> heard;
    SetRegistryStoreDamageHandler(
        [&](const std::string&, const std::string& kept_as) { heard.push_back(kept_as); });
    RegistryStore store(file);
    EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\A")) << "read as empty";
    EXPECT_FALSE(store.GetValue("HKEY_CURRENT_USER\\A", "v"));
    const RegistryValue value{RegistryValueType::kString, "x", {}, 0};
    bool set = false;
    ASSERT_TRUE(ReturnsInTime([&] {
      store.CreateKey("HKEY_CURRENT_USER\\A");
      set = store.SetValue("HKEY_CURRENT_USER\\A", "v", value);
    }));
    SetRegistryStoreDamageHandler({});
    EXPECT_TRUE(set);
    ASSERT_EQ(heard.size(), 1u);
    // The set-aside copy matches the original text exactly.
    EXPECT_EQ(ReadWholeFile(heard[0]), c.text) << "kept byte for byte";
    EXPECT_EQ(store.GetValue("HKEY_CURRENT_USER\\A", "v")->text, "x");
  }
}

// A change whose document cannot be written (text that is not UTF-8 cannot be JSON)
// fails, the store keeps what it had, and the changes after it go through; a lock file
// planted as a link is replaced, not followed.
TEST_F(RegistryStoreTest, FailedWriteAndPlantedLockLeaveTheStoreUsable) {
  const std::string file = home() + "/registry", victim = home() + "/victim";
  RegistryStore store(file);
  ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\A"));
  // These bytes are not valid UTF-8, so the document cannot be serialized and the write fails.
  const RegistryValue bad{RegistryValueType::kString, "\xff\xfe", {}, 0};
  const RegistryValue good{RegistryValueType::kDword, {}, {}, 5};
  // failed_write starts true, so reading false afterwards proves SetValue ran and returned false.
  bool failed_write = true, later_write = false;
  ASSERT_TRUE(ReturnsInTime([&] {
    failed_write = store.SetValue("HKEY_CURRENT_USER\\A", "bad", bad);
    later_write = store.SetValue("HKEY_CURRENT_USER\\A", "good", good);
  }));
  EXPECT_FALSE(failed_write);
  EXPECT_TRUE(later_write);
  // The failed value is not kept in memory either.
  EXPECT_FALSE(store.GetValue("HKEY_CURRENT_USER\\A", "bad"));
  EXPECT_EQ(store.GetValue("HKEY_CURRENT_USER\\A", "good")->number, 5u);

  ASSERT_TRUE(WriteFileAtomic(victim, "precious"));
  // Removes any existing lock, then plants a link to victim in its place.
  RemoveFile(file + ".lock");
  ASSERT_EQ(::symlink(victim.c_str(), (file + ".lock").c_str()), 0);
  ASSERT_TRUE(ReturnsInTime([&] { later_write = store.SetValue("HKEY_CURRENT_USER\\A", "good", good); }));
  EXPECT_TRUE(later_write);
  // The victim's content is unchanged: nothing was written through the link.
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  struct stat info {};
  ASSERT_EQ(::lstat((file + ".lock").c_str(), &info), 0);
  // The lock path is now a regular file: the link was replaced.
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

}  // namespace
}  // namespace vantrel::platform

namespace vantrel::platform {
namespace {

using SingleInstanceTest = testing::SandboxTest;

TEST_F(SingleInstanceTest, EachSessionHasItsOwnGuard) {
  // A UUID in the name keeps this guard apart from any other run.
  const std::string name = "guard-" + MakeUuidText();
  SingleInstanceGuard first(name);
  ASSERT_EQ(first.Acquire(), SingleInstanceGuard::Outcome::kFirst);
  SingleInstanceGuard same_session(name);
  // A second guard of the same name in the same session is refused.
  EXPECT_EQ(same_session.Acquire(), SingleInstanceGuard::Outcome::kAlreadyRunning);

  // Another XDG_RUNTIME_DIR is a separate session, so the same name is free there.
  env_.Set("XDG_RUNTIME_DIR", home() + "/other-session");
  SingleInstanceGuard other_session(name);
  EXPECT_EQ(other_session.Acquire(), SingleInstanceGuard::Outcome::kFirst);
  // No window was registered for this name, so the raise request reports kNoWindow.
  EXPECT_EQ(SingleInstanceGuard::AskToRaise(name, 500), RaiseAnswer::kNoWindow);
}

}  // namespace
}  // namespace vantrel::platform
