#include <gtest/gtest.h>

#include "app/paths.h"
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
  std::string folder = NormaliseCommonAppDataFolder("C:/ProgramData", PathStyle::kWindows);
  EXPECT_EQ(folder, "C:\\ProgramData\\");
  EXPECT_EQ(SettingsFilePathFor(folder, PathStyle::kWindows), "C:\\ProgramData\\Vantrel\\config.ini");
  EXPECT_EQ(NormaliseCommonAppDataFolder("\\\\server\\share", PathStyle::kWindows), "\\\\server\\share\\");
  EXPECT_EQ(NormaliseCommonAppDataFolder("", PathStyle::kWindows), "");
  EXPECT_EQ(ToBackslashes("a/b\\c/"), "a\\b\\c\\");
}

class DeployPathsTest : public testing::SandboxTest {};

TEST_F(DeployPathsTest, EveryLocationLivesUnderTheWorkspaceRoot) {
  DeployPaths paths = DeployPaths::ForDriveRoot("/mnt/data");
  EXPECT_EQ(paths.workspaceRoot, "/mnt/data/Vantrel");
  EXPECT_EQ(paths.ollamaSetupPath, "/mnt/data/Vantrel/ollama/ollama-linux.tar.zst");
  EXPECT_EQ(paths.parletSetupPath, "/mnt/data/Vantrel/parlet/Parlet-Setup.tar.gz");
  EXPECT_EQ(paths.ollamaDir, "/mnt/data/Vantrel/ollama_location");
  EXPECT_EQ(paths.parletDir, "/mnt/data/Vantrel/parlet_location");
  EXPECT_EQ(paths.modelsDir, "/mnt/data/Vantrel/ollama_models");
  EXPECT_EQ(paths.parletConfigPath, home() + "/.config/Parlet/config.json");
  EXPECT_EQ(SettingsFilePath(), home() + "/.local/share/Vantrel/config.ini");
}

}  // namespace
}  // namespace vantrel
