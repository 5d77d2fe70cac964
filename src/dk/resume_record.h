#pragma once
// The resume record kept beside unfinished data ("<file>.dkpart.cfg"): what was
// asked for, how the server identified it, and which byte ranges are durable in the
// ".dkpart". Text lines under a magic and a version, ended by a checksum line over
// everything before it; a record that fails any check parses as nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dk/range_set.h"

namespace dk {

inline constexpr int kResumeRecordVersion = 1;

struct ResumeRecord {
  std::string url;
  uint64_t size = 0;  // 0 with size_known false while the server has not said
  bool size_known = false;
  std::string etag;
  std::string last_modified;
  uint64_t piece_size = 0;
  std::vector<ByteRange> completed;

  std::string Serialize() const;
  static std::optional<ResumeRecord> Parse(const std::string& text);
};

uint64_t Fnv1a64(const std::string& bytes);

}  // namespace dk
