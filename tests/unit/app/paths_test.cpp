/*
 * Tests path building. JoinPath is checked under Windows and POSIX rules, and the settings path
 * under the normalisation of the common folder. DeployPaths is checked for locations under the
 * workspace folder on a given root, using only the layout whose separator matches the platform's.
 * The fixture keeps the folders involved inside the sandbox.
 */
#include <gtest/gtest.h>

#include "app/paths.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

struct JoinCase {
  const char* base;
  const char* name;
  PathStyle style;
  const char* expected;
};

TEST(JoinPathTest, FollowsThePathJoinRulesOfEachStyle) {
  // Windows cases: "D:" + "x" gives the drive-relative "D:x" with no separator, and an empty name
  // still adds one. A name with a leading backslash keeps the base's drive and replaces its path,
  // giving "D:\x". A name with its own drive replaces the base entirely. Under POSIX only a
  // leading '/' makes a name absolute, so "D:x" is an ordinary name.
  const JoinCase cases[] = {
      {"D:\\", "Vantrel", PathStyle::kWindows, "D:\\Vantrel"},
      {"D:\\Vantrel", "ollama_models", PathStyle::kWindows, "D:\\Vantrel\\ollama_models"},
      {"D:", "x", PathStyle::kWindows, "D:x"},
      {"D:/Vantrel/", "x", PathStyle::kWindows, "D:/Vantrel/x"},
      {"D:\\Vantrel", "", PathStyle::kWindows, "D:\\Vantrel\\"},
      {"D:\\Vantrel", "\\x", PathStyle::kWindows, "D:\\x"},
      {"D:\\Vantrel", "E:\\x", PathStyle::kWindows, "E:\\x"},
      {"D:\\Vantrel", "E:x", PathStyle::kWindows, "E:x"},
      {"/home/u", "Vantrel", PathStyle::kPosix, "/home/u/Vantrel"},
      {"/", "Vantrel", PathStyle::kPosix, "/Vantrel"},
      {"/home/u/", "x", PathStyle::kPosix, "/home/u/x"},
      {"/home/u", "/abs", PathStyle::kPosix, "/abs"},
      {"rel", "D:x", PathStyle::kPosix, "rel/D:x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.base, c.name, c.style), c.expected) << c.base << " + " << c.name;
}

TEST(SettingsPathTest, CommonFolderIsNormalisedBeforeJoining) {
  // Slashes become backslashes and one trailing backslash is added: "C:/ProgramData" becomes
  // "C:\ProgramData\". A UNC share gets the same trailing backslash, and an empty folder stays
  // empty rather than becoming "\".
  std::string folder = NormaliseCommonAppDataFolder("C:/ProgramData", PathStyle::kWindows);
  EXPECT_EQ(folder, "C:\\ProgramData\\");
  EXPECT_EQ(SettingsFilePathFor(folder, PathStyle::kWindows), "C:\\ProgramData\\Vantrel\\config.ini");
  EXPECT_EQ(NormaliseCommonAppDataFolder("\\\\server\\share", PathStyle::kWindows), "\\\\server\\share\\");
  EXPECT_EQ(NormaliseCommonAppDataFolder("", PathStyle::kWindows), "");
  // Every slash is converted and existing backslashes are left as they are, including a trailing
  // slash.
  EXPECT_EQ(ToBackslashes("a/b\\c/"), "a\\b\\c\\");
}

class DeployPathsTest : public testing::SandboxTest {};

TEST_F(DeployPathsTest, EveryLocationLivesUnderTheWorkspaceRoot) {
  // Each system's layout, with its own separator and installers.
  struct Layout {
    char separator;
    const char* root;
    const char* workspace;
    const char* ollama_setup;
    const char* parlet_setup;
    const char* ollama_dir;
    const char* parlet_dir;
    const char* models_dir;
  } layouts[] = {
      {'/', "/mnt/data", "/mnt/data/Vantrel", "/mnt/data/Vantrel/ollama/ollama-linux.tar.zst",
       "/mnt/data/Vantrel/parlet/Parlet-Setup.tar.gz", "/mnt/data/Vantrel/ollama_location",
       "/mnt/data/Vantrel/parlet_location", "/mnt/data/Vantrel/ollama_models"},
      {'\\', "D:\\", "D:\\Vantrel", "D:\\Vantrel\\ollama\\OllamaSetup.exe",
       "D:\\Vantrel\\parlet\\Parlet-Setup.exe", "D:\\Vantrel\\ollama_location",
       "D:\\Vantrel\\parlet_location", "D:\\Vantrel\\ollama_models"},
  };
  const char separator = platform::NativeSeparator();
  for (const Layout& layout : layouts) {
    // Only the layout whose separator is the native one is checked; the other is skipped.
    if (layout.separator != separator) continue;
    DeployPaths paths = DeployPaths::ForDriveRoot(layout.root);
    // A root that ends in a separator ("D:\") and one that does not ("/mnt/data") both get exactly
    // one separator before Vantrel.
    EXPECT_EQ(paths.workspaceRoot, layout.workspace);
    EXPECT_EQ(paths.ollamaSetupPath, layout.ollama_setup);
    EXPECT_EQ(paths.parletSetupPath, layout.parlet_setup);
    EXPECT_EQ(paths.ollamaDir, layout.ollama_dir);
    EXPECT_EQ(paths.parletDir, layout.parlet_dir);
    EXPECT_EQ(paths.modelsDir, layout.models_dir);
  }
  const std::string sep(1, separator);
  // The Parlet configuration does not follow the root: it sits under the roaming app-data folder.
  // layouts[0] is used only as some root on either platform.
  EXPECT_EQ(DeployPaths::ForDriveRoot(layouts[0].root).parletConfigPath,
            platform::RoamingAppDataDir() + sep + "Parlet" + sep + "config.json");
  EXPECT_EQ(SettingsFilePath(), platform::CommonAppDataDir() + sep + "Vantrel" + sep + "config.ini");
  // On POSIX these folders resolve to the sandbox's XDG_CONFIG_HOME and XDG_DATA_HOME. On Windows
  // they are fixed, so this part is skipped.
  if (testing::SandboxMovesToolFolders()) {
    EXPECT_EQ(platform::RoamingAppDataDir(), home() + "/.config");
    EXPECT_EQ(platform::CommonAppDataDir(), home() + "/.local/share");
  }
}

}  // namespace
}  // namespace vantrel
