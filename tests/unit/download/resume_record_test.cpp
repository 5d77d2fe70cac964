#include "dk/resume_record.h"

#include <gtest/gtest.h>

namespace dk {
namespace {

ResumeRecord Sample() {
  ResumeRecord record;
  record.url = "https://registry.example/v2/library/m/blobs/sha256:ab";
  record.size = 10 << 20;
  record.size_known = true;
  record.etag = "\"65f1-a0000\"";
  record.last_modified = "Sun, 13 Dec 2026 10:00:00 GMT";
  record.piece_size = 1 << 20;
  record.completed = {{0, 3 << 20}, {5 << 20, 6 << 20}};
  return record;
}

TEST(ResumeRecordTest, RoundTrips) {
  ResumeRecord record = Sample();
  auto parsed = ResumeRecord::Parse(record.Serialize());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->url, record.url);
  EXPECT_EQ(parsed->size, record.size);
  EXPECT_TRUE(parsed->size_known);
  EXPECT_EQ(parsed->etag, record.etag);
  EXPECT_EQ(parsed->last_modified, record.last_modified);
  EXPECT_EQ(parsed->piece_size, record.piece_size);
  EXPECT_EQ(parsed->completed, record.completed);

  EXPECT_TRUE(parsed->ranges_supported);

  record.size_known = false;
  record.size = 0;
  record.completed = {{0, 7}};
  record.ranges_supported = false;
  parsed = ResumeRecord::Parse(record.Serialize());
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->size_known);
  EXPECT_FALSE(parsed->ranges_supported);
}

// A record that was damaged in any way must give no progress rather than a wrong one.
TEST(ResumeRecordTest, AnyDamageIsRejected) {
  const std::string text = Sample().Serialize();
  for (size_t i = 0; i < text.size(); ++i) {
    std::string damaged = text;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(ResumeRecord::Parse(damaged)) << "byte " << i;
  }
  for (size_t length : {size_t{0}, size_t{6}, text.size() / 2, text.size() - 1})
    EXPECT_FALSE(ResumeRecord::Parse(text.substr(0, length))) << "length " << length;
  EXPECT_FALSE(ResumeRecord::Parse(text + "0 1\n"));
}

TEST(ResumeRecordTest, RejectsRangesThatCannotBeTrue) {
  const std::vector<std::vector<ByteRange>> impossible = {
      {{0, 10}, {5, 20}},     // overlapping
      {{10, 10}},             // empty
      {{0, (10 << 20) + 1}},  // past the size
  };
  for (const auto& ranges : impossible) {
    ResumeRecord record = Sample();
    record.completed = ranges;
    EXPECT_FALSE(ResumeRecord::Parse(record.Serialize()));
  }
}

}  // namespace
}  // namespace dk
