#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/installer_archive.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Compression { kZstd, kGzip };

// One archive member: a file with content, a folder, or a symbolic / hard link.
struct Member {
  std::string path;
  std::string content;
  std::string symlink;
  std::string hardlink;
  bool folder = false;
};

Member File(std::string path, std::string content) { return {std::move(path), std::move(content)}; }
Member Folder(std::string path) { return {std::move(path), {}, {}, {}, true}; }
Member Symlink(std::string path, std::string target) { return {std::move(path), {}, std::move(target)}; }
Member Hardlink(std::string path, std::string target) { return {std::move(path), {}, {}, std::move(target)}; }

// Writes the members as a tar archive, written by libarchive so that entries no tar
// program would write (absolute paths, "..") can be made.
void WriteArchive(const std::string& path, Compression compression, const std::vector<Member>& members) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  if (compression == Compression::kZstd) {
    ASSERT_EQ(archive_write_add_filter_zstd(writer.get()), ARCHIVE_OK);
  } else {
    archive_write_add_filter_gzip(writer.get());
  }
  ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
  for (const Member& member : members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.path.c_str());
    if (member.folder) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else if (!member.symlink.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), member.symlink.c_str());
      archive_entry_set_perm(entry.get(), 0777);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0755);
      if (!member.hardlink.empty()) {
        archive_entry_set_hardlink(entry.get(), member.hardlink.c_str());
      } else {
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
      }
    }
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << member.path;
    if (!member.content.empty()) {
      archive_write_data(writer.get(), member.content.data(), member.content.size());
    }
  }
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

// The layout of a release: bin/ollama and its libraries under lib/ollama, with a
// library link beside its target.
std::vector<Member> ReleaseMembers() {
  return {Folder("./"),
          Folder("./bin"),
          File("./bin/ollama", "#!/bin/sh\necho ollama\n"),
          Folder("./lib/ollama"),
          File("./lib/ollama/libggml-base.so", std::string(200000, 'g')),
          Symlink("./lib/ollama/libggml.so", "libggml-base.so"),
          Hardlink("./lib/ollama/libggml-copy.so", "./lib/ollama/libggml-base.so")};
}

constexpr char kSha256OfAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct ArchiveCase {
  const char* name;
  Compression compression;
  std::vector<Member> members;
  int expected;
  bool truncate = false;
  std::string sha256;  // expected digest handed to the step
};

TEST(InstallerArchiveTest, UnpacksReleasesAndRefusesBrokenOrUnsafeArchives) {
  const std::vector<ArchiveCase> cases = {
      {"tar.zst release", Compression::kZstd, ReleaseMembers(), kInstalled},
      {"tgz release", Compression::kGzip, ReleaseMembers(), kInstalled},
      {"traversal entry", Compression::kGzip, {File("bin/../../escaped", "x")}, kInstallerBroken},
      {"absolute path", Compression::kZstd, {File("/tmp/vantrel-absolute-entry", "x")}, kInstallerBroken},
      {"symlink out", Compression::kGzip, {Symlink("bin/up", "../../outside")}, kInstallerBroken},
      {"absolute symlink", Compression::kGzip, {Symlink("bin/etc", "/etc")}, kInstallerBroken},
      {"write through a link",
       Compression::kGzip,
       {Symlink("here", "."), Symlink("here/up", "..")},
       kInstallerBroken},
      {"hard link out", Compression::kGzip, {Hardlink("bin/passwd", "../../etc/passwd")}, kInstallerBroken},
      {"truncated archive", Compression::kZstd, ReleaseMembers(), kInstallerBroken, true},
      {"empty archive", Compression::kGzip, {}, kInstallerBroken},
      {"checksum mismatch", Compression::kGzip, ReleaseMembers(), kInstallerBroken, false, kSha256OfAbc},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string archive_path = temp / "download/archive";
    const std::string folder = temp / "install/ollama_location";
    platform::CreateDirectories(temp / "download");
    platform::CreateDirectories(temp / "install");
    WriteArchive(archive_path, c.compression, c.members);
    if (c.truncate) fs::resize_file(archive_path, fs::file_size(archive_path) / 2);

    EXPECT_EQ(ExtractInstallerArchive(archive_path, folder, c.sha256), c.expected);
    // Nothing ever lands beside the install folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "install"), fs::directory_iterator()),
              c.expected == kInstalled ? 1 : 0);
    EXPECT_FALSE(fs::exists("/tmp/vantrel-absolute-entry"));
    if (c.expected == kInstalled) {
      EXPECT_EQ(platform::ReadWholeFile(folder + "/bin/ollama"), "#!/bin/sh\necho ollama\n");
      EXPECT_TRUE(fs::status(folder + "/bin/ollama").permissions() != fs::perms::none &&
                  (fs::status(folder + "/bin/ollama").permissions() & fs::perms::owner_exec) !=
                      fs::perms::none);
      EXPECT_EQ(fs::read_symlink(folder + "/lib/ollama/libggml.so"), "libggml-base.so");
      EXPECT_EQ(fs::file_size(folder + "/lib/ollama/libggml-copy.so"), 200000u);
      EXPECT_TRUE(platform::FileExists(archive_path));
    } else {
      // A retry downloads the archive again.
      EXPECT_FALSE(platform::FileExists(archive_path));
    }
  }
}

TEST(InstallerArchiveTest, MatchingChecksumInAnyCaseUnpacks) {
  TempDir temp;
  const std::string archive_path = temp / "archive";
  WriteArchive(archive_path, Compression::kGzip, ReleaseMembers());
  std::string digest = FileSha256(archive_path);
  ASSERT_EQ(digest.size(), 64u);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ExtractInstallerArchive(archive_path, temp / "out", digest), kInstalled);
  EXPECT_TRUE(platform::FileExists(temp / "out/bin/ollama"));
  EXPECT_EQ(ExtractInstallerArchive(temp / "missing", temp / "out2"), kInstallerMissing);
}

}  // namespace
}  // namespace vantrel
