#include "dk/range_set.h"

#include <gtest/gtest.h>

namespace dk {
namespace {

struct RangeCase {
  std::vector<ByteRange> added;
  std::vector<ByteRange> expected;
  std::vector<ByteRange> gaps_of_100;
};

TEST(RangeSetTest, MergesAndReportsGaps) {
  const RangeCase cases[] = {
      {{}, {}, {{0, 100}}},
      {{{10, 20}, {20, 30}}, {{10, 30}}, {{0, 10}, {30, 100}}},            // touching
      {{{50, 60}, {10, 20}, {15, 55}}, {{10, 60}}, {{0, 10}, {60, 100}}},  // bridging
      {{{0, 40}, {60, 100}}, {{0, 40}, {60, 100}}, {{40, 60}}},
      {{{5, 5}, {0, 100}}, {{0, 100}}, {}},   // empty range ignored
      {{{90, 150}}, {{90, 150}}, {{0, 90}}},  // past the size
  };
  for (const RangeCase& test : cases) {
    RangeSet set;
    for (const ByteRange& range : test.added) set.Add(range.begin, range.end);
    EXPECT_EQ(set.Ranges(), test.expected);
    EXPECT_EQ(set.Gaps(100), test.gaps_of_100);
    uint64_t covered = 0;
    for (const ByteRange& range : test.expected) covered += range.size();
    EXPECT_EQ(set.CoveredBytes(), covered);
  }
}

TEST(RangeSetTest, CoversOnlyWhatWasAdded) {
  RangeSet set;
  set.Add(10, 20);
  set.Add(30, 40);
  EXPECT_TRUE(set.Covers(10, 20));
  EXPECT_TRUE(set.Covers(12, 18));
  EXPECT_FALSE(set.Covers(10, 31));
  EXPECT_FALSE(set.Covers(0, 1));
  EXPECT_TRUE(set.Covers(5, 5));
}

}  // namespace
}  // namespace dk
