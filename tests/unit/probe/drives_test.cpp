/*
 * Tests fixed-drive listing, free-space lookup and deploy-root checks against a machine laid out
 * in a temporary folder. ProbeSources is pointed at a sysfs tree and a mountinfo file there.
 * DrivesTest makes real folders under that root and writes mountinfo lines whose mount points lie
 * below it, so the listed drives have real statvfs sizes. Setting drive_roots through
 * UseServicesConfig replaces the mount scan with the listed roots.
 */
#include "probe/drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "probe/workspaces.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Uses f_bfree, not f_bavail, so the figure counts every free block, including any kept back for
// the superuser.
uint64_t StatvfsFree(const std::string& path) {
  struct statvfs volume {};
  EXPECT_EQ(::statvfs(path.c_str(), &volume), 0);
  return static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
}

class DrivesTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    root_ = machine_.path();
    sources_.sys_root = root_ + "/sys";
    sources_.mount_table = root_ + "/mountinfo";
  }
  std::string Folder(const std::string& relative) {
    fs::create_directories(root_ + "/" + relative);
    return root_ + "/" + relative;
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << text;
  }
  // One mountinfo line; `mount_point` is below the recorded machine's root.
  std::string Mount(const std::string& device, const std::string& mount_point, const std::string& options,
                    const std::string& type, const std::string& source) {
    // For example, Mount("8:1", "disk", "rw,relatime", "ext4", "/dev/sda1") gives "30 1 8:1 /
    // <root>/disk rw,relatime shared:1 - ext4 /dev/sda1 rw". An empty mount_point gives the root
    // itself.
    return "30 1 " + device + " / " + root_ + (mount_point.empty() ? "" : "/") + mount_point + " " + options +
           " shared:1 - " + type + " " + source + " rw\n";
  }

  testing::TempDir machine_;
  std::string root_;
  ProbeSources sources_;
};

TEST_F(DrivesTest, ScanKeepsLocalWritableDisksInMountPointOrderWithHomeRootedAtHome) {
  std::string home = Folder("disk/home/user");
  env_.Set("HOME", home);
  Folder("disk");
  Folder("my data");
  for (const char* name : {"usb", "usbpart", "cd", "ro", "loop", "proc", "tmp", "zbind"}) Folder(name);
  Write("hosts", "");
  // Block devices as sysfs shows them: a removable stick, a partition of a removable
  // card (its flag sits on the parent device), a loop device, a fixed disk.
  Write("sys/dev/block/8:16/removable", "1\n");
  // The card's partition is a symlinked folder under mmc0. Its own folder has no removable file,
  // so the flag must be found on the parent.
  Write("sys/devices/mmc0/removable", "1\n");
  Folder("sys/devices/mmc0/mmc0p1");
  fs::create_symlink(root_ + "/sys/devices/mmc0/mmc0p1", root_ + "/sys/dev/block/179:1");
  Folder("sys/dev/block/7:0/loop");
  Write("sys/dev/block/8:32/removable", "0\n");
  // "my\\040data" is the octal space escape used in mountinfo; the expected root is the decoded
  // "my data".
  Write("mountinfo",
        Mount("8:32", "my\\040data", "rw,relatime", "xfs", "/dev/sdc1") +
            Mount("8:1", "disk", "rw,relatime", "ext4", "/dev/sda1") +
            Mount("8:16", "usb", "rw", "vfat", "/dev/sdb1") +
            Mount("179:1", "usbpart", "rw", "exfat", "/dev/mmcblk0p1") +
            Mount("11:0", "cd", "rw", "iso9660", "/dev/sr0") +
            Mount("8:48", "ro", "ro,relatime", "ext4", "/dev/sdd1") +
            Mount("7:0", "loop", "rw", "ext4", "/dev/loop0") + Mount("0:21", "proc", "rw", "proc", "proc") +
            Mount("0:30", "tmp", "rw", "tmpfs", "tmpfs") + Mount("8:1", "hosts", "rw", "ext4", "/dev/sda1") +
            Mount("8:32", "zbind", "rw", "xfs", "/dev/sdc1"));

  std::vector<FixedDrive> drives = ListFixedDrives(sources_);
  // Only two entries remain. The removable stick, the card partition, the optical disc, the
  // read-only and loop mounts, proc and tmpfs are dropped, and so are the second mounts of 8:1 and
  // 8:32.
  ASSERT_EQ(drives.size(), 2u);
  // The ext4 disk holding HOME is reported with HOME as its root, not its mount point.
  EXPECT_EQ(drives[0].root, home);
  EXPECT_EQ(drives[0].fileSystem, "ext4");
  EXPECT_EQ(drives[1].root, root_ + "/my data");
  EXPECT_EQ(drives[1].fileSystem, "xfs");
  for (const auto& drive : drives) {
    EXPECT_GT(drive.totalBytes, 0u);
    EXPECT_GE(drive.totalBytes, drive.freeBytes);
  }
}

TEST_F(DrivesTest, ConfiguredRootsReplaceTheScan) {
  std::string first = Folder("first"), second = Folder("second two");
  Write("mountinfo", Mount("8:1", "", "rw", "ext4", "/dev/sda1") +
                         Mount("0:40", "second\\040two", "rw", "btrfs", "/dev/sdb"));
  // Config order is kept (second before first). Spaces around commas are trimmed, and the missing
  // folder and the empty trailing entry are dropped. Each root's file system comes from the mount
  // that holds it: btrfs for second, ext4 from the root mount for first.
  UseServicesConfig("[services]\ndrive_roots = " + second + " , " + root_ + "/missing," + first + ",\n");
  std::vector<FixedDrive> drives = ListFixedDrives(sources_);
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].root, second);
  EXPECT_EQ(drives[0].fileSystem, "btrfs");
  EXPECT_EQ(drives[1].root, first);
  EXPECT_EQ(drives[1].fileSystem, "ext4");
  EXPECT_GT(drives[1].totalBytes, 0u);
}

TEST_F(DrivesTest, FreeSpaceIsAllFreeBlocksOfTheHoldingFileSystem) {
  std::string folder = Folder("work");
  EXPECT_EQ(FreeDiskBytes(""), std::nullopt);
  // Free space moves with other writers on the machine, so compare within 64 MiB.
  auto near = [](std::optional<uint64_t> answer, uint64_t expected) {
    // Absolute difference below 64 << 20 = 67108864 bytes.
    return answer && (*answer > expected ? *answer - expected : expected - *answer) < (64ull << 20);
  };
  EXPECT_TRUE(near(FreeDiskBytes(folder), StatvfsFree(folder)));
  // A path that does not exist yet is measured on its nearest existing folder.
  EXPECT_TRUE(near(FreeDiskBytes(folder + "/Vantrel/ollama/models"), StatvfsFree(folder)));  // not made yet
  EXPECT_TRUE(near(FreeDiskBytes("/"), StatvfsFree("/")));
  Write("a-file", "x");
  // A path that runs through a regular file has no answer.
  EXPECT_EQ(FreeDiskBytes(root_ + "/a-file/below"), std::nullopt);
}

TEST_F(DrivesTest, HandChosenRootMustLieOnAFixedDriveAndJoinsTheWorkspaces) {
  const std::string drive = Folder("drive");
  const std::string inside = Folder("drive/deep/folder");
  const std::string beside = Folder("drive-other");
  UseServicesConfig("[services]\ndrive_roots=" + drive + "\n");
  // nullopt means the root is accepted. A trailing slash and ".." steps still resolve onto the
  // configured drive.
  EXPECT_EQ(CheckDeployRoot(drive), std::nullopt);
  EXPECT_EQ(CheckDeployRoot(inside + "/"), std::nullopt);
  EXPECT_EQ(CheckDeployRoot(drive + "/deep/../deep/folder"), std::nullopt);
  // A sibling whose name merely starts like the drive's is not on it.
  EXPECT_EQ(CheckDeployRoot(beside), "not a fixed drive or a folder on one: " + beside);
  EXPECT_EQ(CheckDeployRoot(drive + "/missing"), "no such folder: " + drive + "/missing");

  // inside is added; drive is skipped because it is already listed. The result puts the drive
  // first, and each entry gets /Vantrel appended.
  AddWorkspaceRoot(inside);
  AddWorkspaceRoot(drive);  // already a drive: listed once
  const std::vector<DeployPaths> workspaces = DriveWorkspaces();
  ASSERT_EQ(workspaces.size(), 2u);
  EXPECT_EQ(workspaces[0].workspaceRoot, drive + "/Vantrel");
  EXPECT_EQ(workspaces[1].workspaceRoot, inside + "/Vantrel");
}

}  // namespace
}  // namespace vantrel
