/*
 * Tests ExtractInstallerArchive against tar archives written in the test with libarchive, which
 * can produce entries a tar program would refuse. Member describes one entry, and WriteArchive
 * turns a list of them into a pax archive compressed with zstd or gzip. The table tests check the
 * return code and that nothing lands beside the install folder. A refused archive must leave no
 * folder and have its download removed. A good one must keep file contents, the owner execute bit,
 * symbolic links and hard links.
 */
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

// One archive member: a file with content, a folder, a symbolic / hard link, or a
// special file (a device, a FIFO) of the given type.
struct Member {
  // WriteArchive picks one kind per member, in this order: folder, special file, symbolic link,
  // then a regular file, which becomes a hard link when hardlink is set.
  std::string path;
  std::string content;
  std::string symlink;
  std::string hardlink;
  bool folder = false;
  // Holds a file type such as AE_IFCHR, AE_IFBLK or AE_IFIFO; 0 means the member is not a special
  // file.
  mode_t special = 0;
};

// The helpers rely on aggregate initialisation in field order, so every field a helper does not
// give keeps its default.
Member File(std::string path, std::string content) { return {std::move(path), std::move(content)}; }
Member Folder(std::string path) { return {std::move(path), {}, {}, {}, true}; }
Member Symlink(std::string path, std::string target) { return {std::move(path), {}, std::move(target)}; }
Member Hardlink(std::string path, std::string target) { return {std::move(path), {}, {}, std::move(target)}; }
Member Special(std::string path, mode_t type) { return {std::move(path), {}, {}, {}, false, type}; }

// Writes the members as a tar archive, written by libarchive so that entries no tar
// program would write (absolute paths, "..") can be made.
void WriteArchive(const std::string& path, Compression compression, const std::vector<Member>& members) {
  // The deleter frees the writer on every exit, including the early return of a failed ASSERT.
  // Such an ASSERT leaves only this helper; the calling test goes on.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  if (compression == Compression::kZstd) {
    // The result of adding the zstd filter is asserted; the gzip filter's result is not checked.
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
    } else if (member.special != 0) {
      archive_entry_set_filetype(entry.get(), member.special);
      archive_entry_set_perm(entry.get(), 0666);
      archive_entry_set_rdevmajor(entry.get(), 1);  // 1,3: what /dev/null is
      archive_entry_set_rdevminor(entry.get(), 3);
    } else if (!member.symlink.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), member.symlink.c_str());
      archive_entry_set_perm(entry.get(), 0777);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0755);
      // A hard-link entry carries no size and no data; its content comes from the target named in
      // the header.
      if (!member.hardlink.empty()) {
        archive_entry_set_hardlink(entry.get(), member.hardlink.c_str());
      } else {
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
      }
    }
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << member.path;
    // Folders, links, special files and hard links have empty content, so no data is written for
    // them.
    if (!member.content.empty()) {
      archive_write_data(writer.get(), member.content.data(), member.content.size());
    }
  }
  // Closing flushes the compressor and writes the end-of-archive blocks; without it the file would
  // end early.
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

// The layout of a release: bin/ollama and its libraries under lib/ollama, with a
// library link beside its target.
std::vector<Member> ReleaseMembers() {
  // The hard link names its target with the same "./" prefix the target was written with.
  return {Folder("./"),
          Folder("./bin"),
          File("./bin/ollama", "#!/bin/sh\necho ollama\n"),
          Folder("./lib/ollama"),
          File("./lib/ollama/libggml-base.so", std::string(200000, 'g')),
          Symlink("./lib/ollama/libggml.so", "libggml-base.so"),
          Hardlink("./lib/ollama/libggml-copy.so", "./lib/ollama/libggml-base.so")};
}

// Used as the expected digest in the checksum-mismatch case, where the test expects it not to
// match the written archive.
constexpr char kSha256OfAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct ArchiveCase {
  const char* name;
  Compression compression;
  std::vector<Member> members;
  int expected;
  // When set, the written archive is cut to half its size before extraction.
  bool truncate = false;
  std::string sha256;  // expected digest handed to the step
};

TEST(InstallerArchiveTest, UnpacksReleasesAndRefusesBrokenOrUnsafeArchives) {
  // The unsafe cases cover a ".." path, an absolute path, a symbolic link pointing out or to an
  // absolute target, a write through a link to the folder itself, and a hard link out.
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
    // Each case gets its own TempDir, so files from one case cannot affect the next.
    TempDir temp;
    const std::string archive_path = temp / "download/archive";
    const std::string folder = temp / "install/ollama_location";
    platform::CreateDirectories(temp / "download");
    platform::CreateDirectories(temp / "install");
    WriteArchive(archive_path, c.compression, c.members);
    // Halving the compressed file leaves a stream that stops partway, which the test expects to
    // count as broken.
    if (c.truncate) fs::resize_file(archive_path, fs::file_size(archive_path) / 2);

    EXPECT_EQ(ExtractInstallerArchive(archive_path, folder, c.sha256), c.expected);
    // Nothing ever lands beside the install folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "install"), fs::directory_iterator()),
              c.expected == kInstalled ? 1 : 0);
    // The absolute-path case would write into /tmp itself, so this is checked after every case.
    EXPECT_FALSE(fs::exists("/tmp/vantrel-absolute-entry"));
    if (c.expected == kInstalled) {
      EXPECT_EQ(platform::ReadWholeFile(folder + "/bin/ollama"), "#!/bin/sh\necho ollama\n");
      // The entry was written with mode 0755; the test expects the owner execute bit to survive
      // unpacking.
      EXPECT_TRUE(fs::status(folder + "/bin/ollama").permissions() != fs::perms::none &&
                  (fs::status(folder + "/bin/ollama").permissions() & fs::perms::owner_exec) !=
                      fs::perms::none);
      // The symbolic link keeps its relative target text, and the hard link has its target's full
      // 200000 bytes.
      EXPECT_EQ(fs::read_symlink(folder + "/lib/ollama/libggml.so"), "libggml-base.so");
      EXPECT_EQ(fs::file_size(folder + "/lib/ollama/libggml-copy.so"), 200000u);
      EXPECT_TRUE(platform::FileExists(archive_path));
    } else {
      // A retry downloads the archive again.
      EXPECT_FALSE(platform::FileExists(archive_path));
    }
  }
}

// Only files, folders and links come out of an archive, and a link's target is followed
// through the links made before it: an archive with anything else is refused by the
// entry's name and leaves no folder behind, whatever came before the entry.
TEST(InstallerArchiveTest, RefusesSpecialFilesAndLinkChainsThatLeaveTheFolderByName) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::string refused_entry;  // empty: the archive unpacks
  };
  const std::vector<Case> cases = {
      {"character device", {File("bin/ollama", "x"), Special("dev/null1", AE_IFCHR)}, "dev/null1"},
      {"block device", {Special("disk", AE_IFBLK)}, "disk"},
      {"FIFO", {Folder("bin"), Special("bin/fifo", AE_IFIFO)}, "bin/fifo"},
      {"link to the folder, then a link through it and up",
       {Symlink("s", "."), Symlink("t", "s/../escaped")},
       "t"},
      {"the same links the other way round", {Symlink("t", "s/../escaped"), Symlink("s", ".")}, "t"},
      {"a link to a link that climbs out", {Symlink("lib/a", "b"), Symlink("lib/b", "../..")}, "lib/b"},
      {"a chain of links that climbs out through them",
       {Folder("x/y"), Symlink("x/y/up", ".."), Symlink("x/out", "y/up/../../..")},
       "x/out"},
      {"a link that loops", {Symlink("a", "b"), Symlink("b", "a/c")}, "b"},
      {"a link made where a folder was made", {Folder("bin"), Symlink("bin", "/etc")}, "bin"},
      {"an entry written over a link", {Symlink("lib", "bin"), File("lib", "x")}, "lib"},
      {"a hard link to a file the archive has not made", {Hardlink("bin/x", "bin/y")}, "bin/x"},
      {"links that stay inside",
       {Folder("bin"), File("bin/ollama", "x"), Symlink("lib/ollama/l", "../../bin/ollama"),
        Symlink("lib/here", "."), Symlink("lib/via", "here/ollama/l")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string archive_path = temp / "archive.tgz";
    const std::string folder = temp / "install/ollama_location";
    WriteArchive(archive_path, Compression::kGzip, c.members);
    std::string problem;
    // Passes default-constructed third and fourth arguments; problem receives the text explaining
    // a refusal.
    const int code = ExtractInstallerArchive(archive_path, folder, {}, {}, &problem);
    if (c.refused_entry.empty()) {
      EXPECT_EQ(code, kInstalled) << problem;
      // In the case that stays inside, lib/via resolves as follows: here/ollama/l goes through
      // lib/here (".") to lib/ollama/l, whose target "../../bin/ollama" leads to bin/ollama.
      // Reading it therefore gives "x".
      EXPECT_EQ(platform::ReadWholeFile(folder + "/lib/via"), "x");
      continue;
    }
    EXPECT_EQ(code, kInstallerBroken);
    // The reason must name the refused entry in double quotes. For the chain case, x/out's target
    // y/up/../../.. stays inside if read as text. Resolving x/y/up to x, however, gives
    // x/../../.., which is two levels above the folder.
    EXPECT_NE(problem.find("\"" + c.refused_entry + "\""), std::string::npos) << problem;
    // A refusal must leave no partial folder, no escaped file beside it, and no downloaded
    // archive.
    EXPECT_FALSE(fs::exists(folder)) << "no partial folder";
    EXPECT_FALSE(fs::exists(temp / "escaped"));
    EXPECT_FALSE(fs::exists(archive_path));
  }
}

TEST(InstallerArchiveTest, MatchingChecksumInAnyCaseUnpacks) {
  TempDir temp;
  const std::string archive_path = temp / "archive";
  WriteArchive(archive_path, Compression::kGzip, ReleaseMembers());
  // The digest is computed from the written file and then uppercased, so a match must ignore
  // letter case.
  std::string digest = FileSha256(archive_path);
  ASSERT_EQ(digest.size(), 64u);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ExtractInstallerArchive(archive_path, temp / "out", digest), kInstalled);
  EXPECT_TRUE(platform::FileExists(temp / "out/bin/ollama"));
  // A missing archive gives its own code, kInstallerMissing, rather than kInstallerBroken.
  EXPECT_EQ(ExtractInstallerArchive(temp / "missing", temp / "out2"), kInstallerMissing);
}

}  // namespace
}  // namespace vantrel
