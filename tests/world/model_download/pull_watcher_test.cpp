// The pull watcher: line assembly, report throttling, the window rule and stalls, on an
// injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ollama/ollama_pull.h"

namespace vantrel {
namespace {

// One progress call as the fixture's callback received it, with the fields in the callback's
// argument order.
struct Report {
  double percent;
  uint64_t completed, total, speed;
};

// Builds one newline-terminated JSON status line of the shape a pull streams; only `completed` and
// `total` vary between calls, so the watcher's behaviour depends on those two numbers and on the
// clock.
std::string Line(uint64_t completed, uint64_t total) {
  return R"({"status":"pulling 0123456789ab","digest":"sha256:0","total":)" + std::to_string(total) +
         R"(,"completed":)" + std::to_string(completed) + "}\n";
}

class PullWatcherTest : public ::testing::Test {
 protected:
  // The watcher reads time only through this lambda, so a test moves the clock by adding to
  // `now_ms_` between chunks; the lambda captures `this`, so the fixture must outlive the watcher,
  // as it does within each test.
  PullWatcher Make() {
    return PullWatcher(progress_, timings_, [this] { return now_ms_; });
  }
  int64_t now_ms_ = 1000000;
  PullTimings timings_;
  std::vector<Report> reports_;
  // What every report returns to the watcher; a test sets it to false to make the next report end
  // the pull.
  bool answer_ = true;
  // Records each report and answers with `answer_` as read at call time, so changing `answer_`
  // after `Make()` still takes effect.
  ModelProgress progress_ = [this](double percent, uint64_t completed, uint64_t total, uint64_t speed) {
    reports_.push_back({percent, completed, total, speed});
    return answer_;
  };
};

// Trace: the first line only sets the start (5 bytes). At +50 ms nothing is reported. At +110 ms
// an interim report gives 20/1000 = 2.0 % and speed 0, since no full report has measured one yet.
// At +130 ms, 20 ms after the interim report, nothing is reported. At +1030 ms a full report
// counts 40 - 5 = 35 bytes for the window.
TEST_F(PullWatcherTest, ThrottlesInterimReportsAndMeasuresSpeedPerFullReport) {
  auto watcher = Make();
  EXPECT_TRUE(watcher.OnChunk(Line(5, 1000)));  // first object: nothing reported yet
  now_ms_ += 50;
  EXPECT_TRUE(watcher.OnChunk(Line(10, 1000)));  // 50 ms after start: too early
  EXPECT_TRUE(reports_.empty());
  now_ms_ += 60;
  EXPECT_TRUE(watcher.OnChunk(Line(20, 1000)));  // interim, speed of the last full report
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].speed, 0u);
  EXPECT_DOUBLE_EQ(reports_[0].percent, 2.0);
  now_ms_ += 20;
  EXPECT_TRUE(watcher.OnChunk(Line(30, 1000)));  // 20 ms after the interim: nothing
  EXPECT_EQ(reports_.size(), 1u);
  now_ms_ += 900;
  EXPECT_TRUE(watcher.OnChunk(Line(40, 1000)));  // full report: 40 - 5 bytes in the window
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].speed, 35u);
  EXPECT_EQ(reports_[1].completed, 40u);
  EXPECT_EQ(reports_[1].total, 1000u);
}

// Going from 5 of 100 to 3 of 50 starts a new layer: its first 3 bytes are not counted, so the
// window holds only 13 - 3 = 10 bytes. The repeated line at +1000 ms adds nothing and triggers the
// full report.
TEST_F(PullWatcherTest, ANewLayerStartsFromItsOwnCompletedValue) {
  auto watcher = Make();
  watcher.OnChunk(Line(5, 100));
  watcher.OnChunk(Line(3, 50));  // the next layer: no bytes counted
  watcher.OnChunk(Line(13, 50));
  now_ms_ += 1000;
  watcher.OnChunk(Line(13, 50));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].speed, 10u);
}

// The first chunk holds one whole line and 17 bytes of the next; the second chunk completes that
// line and adds a status line without numbers. The one report uses the completed line: 2000005 - 5
// = 2000000 bytes in the window.
TEST_F(PullWatcherTest, AssemblesLinesAcrossChunksAndSeveralLinesInOneChunk) {
  auto watcher = Make();
  const std::string first = Line(5, 1000), second = Line(2000005, 4000000);
  watcher.OnChunk(first + second.substr(0, 17));  // an object split by the chunk boundary
  now_ms_ += 1000;
  watcher.OnChunk(second.substr(17) + "{\"status\":\"verifying sha256 digest\"}\n");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].completed, 2000005u);
  EXPECT_EQ(reports_[0].speed, 2000000u);
}

// Non-JSON text, a status without numbers, a total given as a string and a JSON array are each
// accepted without a report. A line with total 0 is still reported, and its percentage is 0/0,
// which is NaN.
TEST_F(PullWatcherTest, IgnoresLinesWithoutNumbersAndPassesTotalZeroThrough) {
  auto watcher = Make();
  for (const char* line : {"not json\n", "{\"status\":\"pulling manifest\"}\n",
                           "{\"total\":\"5\",\"completed\":1}\n", "[1,2]\n"})
    EXPECT_TRUE(watcher.OnChunk(line));
  EXPECT_TRUE(reports_.empty());
  now_ms_ += 1000;
  watcher.OnChunk(Line(0, 0));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(std::isnan(reports_[0].percent));
}

// Each 1000 ms window moves exactly 3145728 bytes (3 MiB), which counts as slow. The first two
// windows are reported and continue. The third brings the slow time to the 3000 ms limit, so
// OnChunk returns false, retry() is set, and that window adds no report.
TEST_F(PullWatcherTest, SlowWindowsForTheStallLimitEndTheAttemptForARetry) {
  timings_.stall_limit_ms = 3000;
  auto watcher = Make();
  uint64_t completed = 1;
  watcher.OnChunk(Line(completed, 1u << 30));
  for (int second = 1; second <= 2; ++second) {  // 3 MiB exactly per window is not enough
    now_ms_ += 1000;
    completed += 3145728;
    EXPECT_TRUE(watcher.OnChunk(Line(completed, 1u << 30)));
  }
  now_ms_ += 1000;
  completed += 3145728;
  EXPECT_FALSE(watcher.OnChunk(Line(completed, 1u << 30)));
  EXPECT_TRUE(watcher.retry());
  EXPECT_EQ(reports_.size(), 2u);
}

// Slow windows of 10 bytes alternate with windows of 3145729 bytes, one byte over the threshold.
// Each fast window breaks the slow run before it reaches 3000 ms, so ten windows pass and no retry
// is asked for.
TEST_F(PullWatcherTest, AWindowAboveTheThresholdKeepsThePullAlive) {
  timings_.stall_limit_ms = 3000;
  auto watcher = Make();
  uint64_t completed = 1;
  watcher.OnChunk(Line(completed, 1ull << 40));
  for (int second = 1; second <= 10; ++second) {
    now_ms_ += 1000;
    completed += second % 2 == 0 ? 3145729 : 10;  // every other window is fast enough
    EXPECT_TRUE(watcher.OnChunk(Line(completed, 1ull << 40)));
  }
  EXPECT_FALSE(watcher.retry());
}

// A callback that answers false ends the pull at the first full report (+1000 ms), but unlike a
// stall it leaves retry() false.
TEST_F(PullWatcherTest, ACallbackAnsweringFalseStopsWithoutRetry) {
  auto watcher = Make();
  answer_ = false;
  watcher.OnChunk(Line(1, 10));
  now_ms_ += 1000;
  EXPECT_FALSE(watcher.OnChunk(Line(2, 10)));
  EXPECT_FALSE(watcher.retry());
}

}  // namespace
}  // namespace vantrel
