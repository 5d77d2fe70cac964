/*
 * Tests the stores the application keeps settings in, all inside a sandbox home. These are the
 * model-source toggle, registry paths and keys (parsing, per-user remapping, string expansion,
 * deletion and error text), and the UTF-16 settings file with its named sections. They also cover
 * the layered services INI configuration, where each key comes from the first file that has it and
 * a write goes back to that file. Tests that touch tool folders skip unless the sandbox can move
 * them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/model_source.h"
#include "app/paths.h"
#include "app/registry_key.h"
#include "app/services_config.h"
#include "app/settings_file.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

class SettingsTest : public testing::SandboxTest {};

TEST_F(SettingsTest, ModelSourceDefaultsToModelScopeAndToggles) {
  // Skips unless the sandbox moves the tool folders, with the reason taken from
  // kFixedFoldersReason.
  if (!testing::SandboxMovesToolFolders()) GTEST_SKIP() << testing::kFixedFoldersReason;
  EXPECT_FALSE(HasModelSourceSetting());
  // With no stored setting the source reads as true, and each toggle returns the new value and
  // stores it, so HasModelSourceSetting turns true after the first one.
  EXPECT_TRUE(GetModelSourceV2());
  EXPECT_FALSE(ToggleModelSourceV2());
  EXPECT_TRUE(HasModelSourceSetting());
  EXPECT_FALSE(GetModelSourceV2());
  EXPECT_TRUE(ToggleModelSourceV2());
  EXPECT_TRUE(GetModelSourceV2());
}

TEST_F(SettingsTest, ParseRegistryPathKnowsTheFiveRoots) {
  auto parsed = ParseRegistryPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->root, RootKey::kLocalMachine);
  EXPECT_EQ(parsed->subkey, "SOFTWARE\\Vantrel");
  // A bare root name parses with an empty subkey, while an unknown root name gives no result.
  auto bare = ParseRegistryPath("HKEY_USERS");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->subkey, "");
  EXPECT_FALSE(ParseRegistryPath("HKEY_NOWHERE\\x"));
  // StorePath puts a current-user key under HKEY_USERS and the given SID, and a classes-root key
  // under that SID's Software\Classes.
  EXPECT_EQ(StorePath(RootKey::kCurrentUser, "Environment", "S-1-5-21"), "HKEY_USERS\\S-1-5-21\\Environment");
  EXPECT_EQ(StorePath(RootKey::kClassesRoot, "x", "S-1"), "HKEY_USERS\\S-1\\Software\\Classes\\x");
}

TEST_F(SettingsTest, RegistryKeyReadsExpandsAndDeletes) {
  // Sets the variable through the sandbox's environment so the expandable value below has
  // something to expand.
  env_.Set("VANTREL_TEST_DIR", "/opt/vantrel");
  ASSERT_TRUE(CreateRegistryKey("HKEY_CURRENT_USER\\Environment", "S-1-5-21"));
  EXPECT_TRUE(RegistryKeyExists(RootKey::kUsers, "S-1-5-21\\Environment"));
  RegistryKey key(RootKey::kCurrentUser, "Environment", 0, "S-1-5-21");
  ASSERT_TRUE(key.WriteString("Plain", "%VANTREL_TEST_DIR%\\bin"));
  // The trailing true writes an expandable string: on read, set variables are replaced and unset
  // ones such as %UNSET_VARIABLE_X% stay literal.
  ASSERT_TRUE(key.WriteString("Expand", "%VANTREL_TEST_DIR%\\bin;%UNSET_VARIABLE_X%", true));
  // This expandable value is 318 characters long, and the read below shows it comes back exactly
  // as stored rather than expanded.
  ASSERT_TRUE(key.WriteString("Long", "%VANTREL_TEST_DIR%" + std::string(300, 'x'), true));
  ASSERT_TRUE(key.WriteDword("Number", 3));
  EXPECT_EQ(key.ReadString("Plain"), "%VANTREL_TEST_DIR%\\bin");
  EXPECT_EQ(key.ReadString("Expand"), "/opt/vantrel\\bin;%UNSET_VARIABLE_X%");
  EXPECT_EQ(key.ReadString("Long"), "%VANTREL_TEST_DIR%" + std::string(300, 'x'));
  // ReadString gives an empty string both for a DWORD value and for a name that does not exist.
  EXPECT_EQ(key.ReadString("Number"), "");
  EXPECT_EQ(key.ReadString("Missing"), "");

  EXPECT_TRUE(key.DeleteTree());
  // A second DeleteTree fails because the key is already gone, as does deleting a key that was
  // never created.
  EXPECT_FALSE(key.DeleteTree());
  EXPECT_FALSE(DeleteRegistryTree(RootKey::kLocalMachine, "SOFTWARE\\NeverCreated"));
  try {
    RegistryKey missing(RootKey::kLocalMachine, "SOFTWARE\\NeverCreated");
    FAIL() << "opening a missing key must throw";
  } catch (const std::runtime_error& error) {
    // The constructor throws std::runtime_error for a missing key, and the message carries the
    // numeric error code.
    EXPECT_STREQ(error.what(), "failed to open key! error_code: 2");
  }
}

TEST_F(SettingsTest, RegistryReaderReportsItsErrors) {
  RegistryReader reader(RootKey::kLocalMachine);
  // GetSz before any Key call throws.
  EXPECT_THROW(reader.GetSz(), std::runtime_error);
  try {
    reader.Key("SOFTWARE\\Missing");
  } catch (const std::runtime_error& error) {
    // The reader's error text has the form "Err:<code>,<subkey>,RegistryReader::Key".
    EXPECT_STREQ(error.what(), "Err:2,SOFTWARE\\Missing,RegistryReader::Key");
  }
  CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Probe");
  RegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Probe").WriteDword("Build", 1);
  RegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Probe").WriteString("Name", "Debian");
  reader.Key("SOFTWARE\\Probe");
  reader.ValueName("Name");
  EXPECT_EQ(reader.GetSz(), "Debian");
  reader.ValueName("Absent");
  // An absent value reads as empty, but a DWORD value throws, unlike RegistryKey::ReadString,
  // which returns empty for it.
  EXPECT_EQ(reader.GetSz(), "");
  reader.ValueName("Build");
  EXPECT_THROW(reader.GetSz(), std::runtime_error);
}

TEST_F(SettingsTest, SettingsFileIsUtf16WithBomAndKeepsOtherEntries) {
  if (!testing::SandboxMovesToolFolders()) GTEST_SKIP() << testing::kFixedFoldersReason;
  std::string path = SettingsFilePath();
  // Without the Vantrel folder WriteAppSettings returns false and creates no file.
  EXPECT_FALSE(WriteAppSettings(path, "/opt/vantrel/vantrel"));  // folder missing: nothing
  EXPECT_FALSE(platform::FileExists(path));

  platform::CreateDirectories(home() + "/.local/share/Vantrel");
  SettingsFile other;
  // An "Other" section written first must survive the application's own writes.
  other.Init(path, "Other");
  ASSERT_TRUE(other.Write("keep", "yes"));
  ASSERT_TRUE(WriteAppSettings(path, "/opt/vantrel/vantrel"));
  // The second write replaces exe_location, here with a non-ASCII path that must round-trip
  // through UTF-16.
  ASSERT_TRUE(WriteAppSettings(path, "/opt/新/vantrel"));

  std::string bytes = platform::ReadWholeFile(path).value();
  ASSERT_GE(bytes.size(), 2u);
  // The file starts with the UTF-16 little-endian byte-order mark FF FE.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  SettingsFile app;
  app.Init(path, "App");
  EXPECT_EQ(app.Read("exe_location").value(), "/opt/新/vantrel");
  // WriteAppSettings also stores workspace_name as "Vantrel".
  EXPECT_EQ(app.Read("workspace_name").value(), "Vantrel");
  EXPECT_EQ(other.Read("keep").value(), "yes");
}

TEST_F(SettingsTest, ServicesConfigTakesEachKeyFromTheFirstFileThatHasIt) {
  std::string high = WriteFile("high.ini", "[services]\napi_base_url = http://high\n");
  std::string low = WriteFile("low.ini",
                              "; comment\n[other]\napi_base_url=http://wrong\n[Services]\n"
                              "API_BASE_URL=http://low\nreport_url=\"http://reports\"\n");
  // Files are given in priority order, and the missing middle file is skipped. The low file shows
  // that ';' comments and keys outside [services] are ignored, that section and key names match in
  // any case, that spaces around '=' are trimmed and that surrounding quotes are removed.
  auto config = ServicesConfig::FromFiles({high, home() + "/absent.ini", low});
  EXPECT_EQ(config.Get("api_base_url"), "http://high");
  EXPECT_EQ(config.Get("report_url"), "http://reports");
  EXPECT_EQ(config.Get("sign_key"), "");
  // Each value names the file it came from, as "vantrel-cli config" shows it.
  EXPECT_EQ(config.SourceOf("API_BASE_URL"), high);
  EXPECT_EQ(config.SourceOf("report_url"), low);
  EXPECT_EQ(config.SourceOf("sign_key"), "");

  if (!testing::SandboxMovesToolFolders()) GTEST_SKIP() << testing::kFixedFoldersReason;
  // The text passed to UseServicesConfig outranks the user's own file for drive_roots, while
  // help_url, which only the user file has, still comes from there.
  UseServicesConfig("[services]\ndrive_roots=/a,/b\n");
  WriteFile(".config/vantrel/services.ini", "[services]\ndrive_roots=/x\nhelp_url=http://help\n");
  EXPECT_EQ(ServiceValue("drive_roots"), "/a,/b");
  EXPECT_EQ(ServiceValue("help_url"), "http://help");
}

TEST_F(SettingsTest, WrittenValueReplacesTheOneInEffectAndKeepsTheRest) {
  if (!testing::SandboxMovesToolFolders()) GTEST_SKIP() << testing::kFixedFoldersReason;
  // A key goes back to the file it is read from now...
  const std::string named =
      WriteFile("named.ini", "; mine\n[services]\nOllama_Port = 11434\nhelp_url=h\n[other]\nx=1\n");
  UseServicesConfig(platform::ReadWholeFile(named).value());
  // in_effect is the path ollama_port is read from now, which is where the write must go.
  const std::string in_effect = ServicesConfig::Load().SourceOf("ollama_port");
  ASSERT_TRUE(WriteServiceValue("ollama_port", "40123"));
  // The line is rewritten in place under the requested key spelling with no spaces around '='. The
  // comment, the other key and the [other] section stay as they were.
  EXPECT_EQ(platform::ReadWholeFile(in_effect),
            "; mine\n[services]\nollama_port=40123\nhelp_url=h\n[other]\nx=1\n");
  EXPECT_EQ(ServiceValue("ollama_port"), "40123");
  // ...and a key no file has goes into the user's own file, made when missing.
  ASSERT_TRUE(WriteServiceValue("registry_host", "r.example"));
  EXPECT_EQ(platform::ReadWholeFile(home() + "/.config/vantrel/services.ini"),
            "[services]\nregistry_host=r.example\n");
  EXPECT_EQ(ServiceValue("registry_host"), "r.example");
}

}  // namespace
}  // namespace vantrel
