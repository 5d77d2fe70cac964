/*
 * Checks the helpers that turn a machine name into a bitness, a kernel release into a build
 * number, and os-release files into a product name, each fed fixed strings, plus the live values
 * for this host.
 */
#include <gtest/gtest.h>

#include "probe/hardware.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

TEST(OsVersionTest, BitnessFollowsTheMachineWord) {
  struct Case {
    const char* machine;
    int32_t bitness;
  } cases[] = {{"x86_64", 64}, {"aarch64", 64}, {"riscv64", 64}, {"ppc64le", 64},
               {"i686", 32},   {"armv7l", 32},  {"", 32}};
  // Every name containing 64 maps to 64, including ppc64le where it is not at the end. Everything
  // else, the empty name too, maps to 32. The live value must match this binary's pointer width.
  for (const auto& c : cases) EXPECT_EQ(BitnessOfMachine(c.machine), c.bitness) << c.machine;
  EXPECT_EQ(OsBitness(), sizeof(void*) == 8 ? 64 : 32);
}

// The encoding is major * 1000000 + minor * 1000 + patch. 6.18.44 gives 6018044, and missing parts
// count as 0 (4.19 gives 4019000). A fourth part is ignored, and a release not starting with a
// digit gives 0.
TEST(OsVersionTest, BuildNumberEncodesTheKernelRelease) {
  struct Case {
    const char* release;
    int32_t build;
  } cases[] = {{"6.1.0-18-amd64", 6001000},
               {"6.18.44-fc-v1607", 6018044},
               {"5.15.153.1-microsoft", 5015153},
               {"4.19", 4019000},
               {"3", 3000000},
               {"rc1", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(BuildNumberOfRelease(c.release), c.build) << c.release;
  EXPECT_GT(OsBuildNumber(), 10240);
}

// Files are tried in order and a missing one is skipped. A quoted value loses its quotes and
// backslash escapes, while an unquoted value is kept as written, backslash included. No
// PRETTY_NAME in any file yields unknown.
TEST(OsVersionTest, ProductNameIsThePrettyNameOfOsRelease) {
  testing::TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::string path = dir / name;
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return path;
  };
  struct Case {
    std::vector<std::string> files;
    const char* name;
  } cases[] = {
      {{write("quoted", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")},
       "Debian GNU/Linux 12 (bookworm)"},
      {{write("plain", "PRETTY_NAME=Arch\\ Linux\n")}, "Arch\\ Linux"},
      {{write("escaped", "PRETTY_NAME=\"Fedora \\\"40\\\"\"\n")}, "Fedora \"40\""},
      {{dir / "missing", write("fallback", "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n")}, "Ubuntu 24.04 LTS"},
      {{write("no-name", "ID=alpine\n")}, "unknown"},
      {{dir / "missing"}, "unknown"},
  };
  for (const auto& c : cases) {
    ProbeSources sources;
    sources.os_release_files = c.files;
    // The last file of the list names the case in a failure message.
    EXPECT_EQ(OsProductName(sources), c.name) << c.files.back();
  }
}

}  // namespace
}  // namespace vantrel
