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
  // A known rate: 2 connections at 1 MiB/s. nginx lets each request burst a second's
  // worth, and every run asks afresh: a faster cap would finish before the tenth kill.
  NginxServer nginx(Served(www.path(), "1m"));
  std::string folder = Folder("crash");
  env_.Set("VANTREL_DK_CONNECTIONS_PER_FILE", "2");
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
  // Per kill, at most what a request's burst and half a second (the 200 ms checkpoint
  // interval, the sync and process start-up) bring over 2 connections at 1 MiB/s each.
  long long refetched = nginx.BytesSentFor("/f.bin") - static_cast<long long>(size);
  long long allowance_per_kill = 3 * static_cast<long long>(kMiB);
  RecordProperty("refetched_bytes", std::to_string(refetched));
  std::printf("refetched %lld bytes over %d kills\n", refetched, kills);
  EXPECT_LE(refetched, kills * allowance_per_kill) << "refetched " << refetched;
}

}  // namespace
}  // namespace vantrel::testing
