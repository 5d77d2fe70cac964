// The key store on a full disk, through the command line: the configuration folder is a
// small tmpfs in a mount namespace of the command's own.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/sandbox.h"
#include "support/small_disk.h"

namespace vantrel::testing {
namespace {

using KeyStoreFullDiskTest = SandboxTest;

// A change of the key store on a full disk fails, says so (a toggle included, which
// cannot claim a value it did not store), and the store keeps what it had; no
// temporary file is left beside it.
TEST_F(KeyStoreFullDiskTest, ChangeOnAFullDiskFailsAndKeepsTheStore) {
  if (!SmallDisksAvailable()) GTEST_SKIP() << "needs root and mount namespaces (unshare -m)";
  const std::string output = home() + "/output.txt";
  const int code = RunOnSmallDisk(64, home() + "/.config", R"sh(CLI="$1"
"$CLI" source modelscope > /dev/null || exit 98
dd if=/dev/zero of="$DISK/fill" bs=1k 2> /dev/null
"$CLI" source toggle; echo "toggle $?"
"$CLI" source ollama; echo "set $?"
echo "shown $("$CLI" source show)"
echo "left $(ls "$DISK/vantrel" | grep -c tmp-)"
)sh",
                                  {BinaryDir() + "/bin/vantrel-cli"}, output);
  const std::string text = platform::ReadWholeFile(output).value_or("");
  ASSERT_EQ(code, 0) << text;
  for (const char* line : {"toggle 1", "set 1", "shown modelscope", "left 0", "could not be saved"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("更换模型源成功"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantrel::testing
