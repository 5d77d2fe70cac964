// The Windows probe against the system's own answers.
#include <windows.h>

#include <gtest/gtest.h>

#include "probe/drives.h"
#include "probe/hardware.h"

namespace vantrel {
namespace {

TEST(WinProbeTest, HardwareAndSystemAgreeWithTheSystemsOwnCalls) {
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  // GetNativeSystemInfo reports logical processors, which bounds the physical core count from
  // above.
  const int32_t cores = CountCpuCores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, static_cast<int32_t>(system.dwNumberOfProcessors));  // cores, not threads

  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
  // Same 1048576000-byte unit and truncation as the Linux memory probe.
  EXPECT_EQ(TotalRamGb(), static_cast<int32_t>(memory.ullTotalPhys / 1048576000ULL));

  // Expects a 64-bit x64 host.
  EXPECT_EQ(OsBitness(), 64);
  EXPECT_EQ(ReleaseArchitecture(), "amd64");
  EXPECT_GE(OsBuildNumber(), 10240);  // Windows 10 or later
  EXPECT_NE(OsProductName().find("Windows"), std::string::npos) << OsProductName();
}

TEST(WinProbeTest, FixedDrivesHoldTheSystemDrive) {
  wchar_t windows[MAX_PATH] = L"";
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 2u);
  const std::string system_root = {static_cast<char>(windows[0]), ':', '\\'};
  bool found = false;
  for (const FixedDrive& drive : ListFixedDrives()) {
    SCOPED_TRACE(drive.root);
    // Each root is exactly one letter followed by a colon and a backslash.
    ASSERT_EQ(drive.root.substr(1), ":\\");
    EXPECT_GT(drive.totalBytes, 0u);
    EXPECT_LE(drive.freeBytes, drive.totalBytes);
    found = found || drive.root == system_root;
  }
  EXPECT_TRUE(found) << "no " << system_root;
  auto free_bytes = FreeDiskBytes(system_root + "Windows\\no such folder\\x");
  ASSERT_TRUE(free_bytes.has_value());  // the nearest existing folder counts
  EXPECT_GT(*free_bytes, 0u);
  // An empty path must yield no value rather than a size.
  EXPECT_FALSE(FreeDiskBytes("").has_value());
}

}  // namespace
}  // namespace vantrel
