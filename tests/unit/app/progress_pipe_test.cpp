/*
 * Tests the progress channel, which writes text lines such as "progress:N", "state:..." and
 * "exit:" to a pipe path under the sandbox home. It checks the exact line format and the default
 * path. It also checks that reports made while no reader has the pipe open fail at once and are
 * not kept. A reader that opens later receives only the lines written after it opened, and a
 * reader that closes and reopens is picked up again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "app/progress_pipe.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

class ProgressPipeTest : public testing::SandboxTest {
 protected:
  // Reads what the pipe holds now.
  static std::string Drain(int fd) {
    // Polls with a 100 ms timeout and keeps reading until a quiet spell, end of file or a read
    // error, so it returns everything the channel wrote before it went idle.
    std::string out;
    char buffer[4096];
    pollfd in{fd, POLLIN, 0};
    while (::poll(&in, 1, 100) > 0) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST_F(ProgressPipeTest, LinesHaveTheWireFormat) {
  // A negative percentage is written as 0.
  EXPECT_EQ(ProgressChannel::ProgressLine(-5), "progress:0\n");
  EXPECT_EQ(ProgressChannel::ProgressLine(100), "progress:100\n");
  EXPECT_EQ(ProgressChannel::StateLine(kLoadingState), "state:加载中...\n");
  EXPECT_EQ(ProgressChannel::DefaultPipePath(), home() + "/run/Vantrel");
}

TEST_F(ProgressPipeTest, WritesWithoutReaderFailAtOnceAndALateReaderGetsOnlyLaterLines) {
  ProgressChannel channel(home() + "/run/Vantrel");
  auto start = std::chrono::steady_clock::now();
  // With no reader both reports return false, and the time check below shows they do not wait for
  // one.
  EXPECT_FALSE(channel.ReportState(kLoadingState));
  EXPECT_FALSE(channel.ReportProgress(30));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // Opened non-blocking so that neither the open nor the reads in Drain can stall the test.
  int reader = ::open(channel.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(channel.ReportProgress(60));
  EXPECT_TRUE(channel.ReportProgress(80));
  EXPECT_TRUE(channel.ReportProgress(100));
  channel.Finish();
  // The state line and 30 were sent before any reader existed, so they never arrive, and Finish
  // adds the "exit:" line.
  EXPECT_EQ(Drain(reader), "progress:60\nprogress:80\nprogress:100\nexit:\n");
  ::close(reader);

  EXPECT_FALSE(channel.ReportProgress(1));  // the reader has gone
  reader = ::open(channel.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // After a failed write the channel accepts the new reader, so "progress:1" is lost and only 2
  // arrives.
  EXPECT_TRUE(channel.ReportProgress(2));  // a new reader is taken up again
  EXPECT_EQ(Drain(reader), "progress:2\n");
  ::close(reader);
}

}  // namespace
}  // namespace vantrel
