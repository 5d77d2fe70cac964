// A downloading process killed with SIGKILL at random points resumes to the exact
// file, fetching again only about what arrived since its last checkpoint.
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

constexpr uint64_t kMiB = 1 << 20;

TEST_F(KitTest, KilledDownloadResumesToTheSameBytes) {
  const uint64_t size = 64 * kMiB;
  const int kKills = 10;
  TempDir www;
  WriteRandomFile(www / "f.bin", size, 12);
  NginxServer nginx(Served(www.path(), "6m"));
  std::string folder = Folder("crash");
  env_.Set("VANTREL_DK_CONNECTIONS_PER_FILE", "2");  // a known rate: 2 connections at 6 MiB/s
  std::vector<std::string> argv = {platform::ExecutableFolder() + "/vantrel-cli", "download",
                                   nginx.url("/f.bin"), folder, "f.bin"};
  std::mt19937 random(20261213);
  int kills = 0, exit_code = -1;
  for (int run = 0; run < 4 * kKills && exit_code != 0; ++run) {
    ChildProcess child(argv);
    if (kills < kKills) {
      auto deadline = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(std::uniform_int_distribution<int>(250, 700)(random));
      while (!child.Ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!child.Ended()) {
        child.Kill();
        child.Wait();
        ++kills;
        continue;
      }
    }
    exit_code = child.Wait();
  }
  ASSERT_EQ(exit_code, 0);
  EXPECT_EQ(kills, kKills);
  EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
  // Per kill, at most what half a second (the 200 ms checkpoint interval, the sync and
  // process start-up) brings over 2 connections at 6 MiB/s each.
  long long refetched = nginx.BytesSentFor("/f.bin") - static_cast<long long>(size);
  long long allowance_per_kill = 6 * static_cast<long long>(kMiB);
  RecordProperty("refetched_bytes", std::to_string(refetched));
  std::printf("refetched %lld bytes over %d kills\n", refetched, kills);
  EXPECT_LE(refetched, kills * allowance_per_kill) << "refetched " << refetched;
}

}  // namespace
}  // namespace vantrel::testing
