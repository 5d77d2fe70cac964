/*
 * Writes and reads the resume record as text. Serialize emits the magic-and-version line, six
 * keyed lines and one line per completed range, then appends a checksum line over all of them.
 * Parse checks that checksum line against the body first, then reads the keyed lines in their
 * fixed order and the announced number of ranges. Any mismatch rejects the whole record, so a torn
 * or edited file gives nullopt rather than partial state.
 */
#include "dk/resume_record.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace dk {
namespace {

constexpr const char* kMagic = "DKPART";

bool ParseNumber(const std::string& text, uint64_t& value) {
  // Accepts only when the whole text is digits that fit in 64 bits: "42" passes, while "", "42 ",
  // "-1" and "4x" fail.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

uint64_t Fnv1a64(const std::string& bytes) {
  // Each byte is XORed in before the multiply; Serialize and Parse share this function, so both
  // sides must hash the body the same way or every record fails its check.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string ResumeRecord::Serialize() const {
  std::ostringstream out;
  out << kMagic << ' ' << kResumeRecordVersion << '\n'
      << "url " << url << '\n'
      << "size " << (size_known ? std::to_string(size) : std::string("unknown")) << '\n'
      << "etag " << etag << '\n'
      << "last_modified " << last_modified << '\n'
      << "piece_size " << piece_size << '\n'
      << "ranges " << completed.size() << '\n';
  for (const ByteRange& range : completed) out << range.begin << ' ' << range.end << '\n';
  std::string body = out.str();
  char checksum[32];
  // Sixteen lower-case hex digits, zero-padded; Parse rebuilds this line the same way and compares
  // it byte for byte.
  std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(Fnv1a64(body)));
  return body + "checksum " + checksum + "\n";
}

std::optional<ResumeRecord> ResumeRecord::Parse(const std::string& text) {
  // The last "checksum " wins, and it must open a line, so a URL or tag containing that word
  // cannot pass for the checksum line.
  size_t checksum_at = text.rfind("checksum ");
  if (checksum_at == std::string::npos || (checksum_at > 0 && text[checksum_at - 1] != '\n'))
    return std::nullopt;
  std::string body = text.substr(0, checksum_at);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(Fnv1a64(body)));
  // The tail must be exactly the checksum line with its newline: trailing bytes or a different
  // digest reject the record.
  if (text.substr(checksum_at) != std::string("checksum ") + expected + "\n") return std::nullopt;

  std::istringstream in(body);
  std::string line;
  auto field = [&](const std::string& key, std::string& value) {
    // Each keyed line must start with its key and one space; the value is everything after that
    // and may be empty.
    if (!std::getline(in, line) || line.compare(0, key.size() + 1, key + " ") != 0) return false;
    value = line.substr(key.size() + 1);
    return true;
  };
  ResumeRecord record;
  std::string magic_line, size_text, piece_text, count_text;
  if (!std::getline(in, magic_line) ||
      magic_line != std::string(kMagic) + " " + std::to_string(kResumeRecordVersion))
    return std::nullopt;
  if (!field("url", record.url) || !field("size", size_text) || !field("etag", record.etag) ||
      !field("last_modified", record.last_modified) || !field("piece_size", piece_text) ||
      !field("ranges", count_text))
    return std::nullopt;
  // Only the exact word "unknown" leaves the size unknown, and size then stays 0.
  record.size_known = size_text != "unknown";
  uint64_t count = 0;
  if ((record.size_known && !ParseNumber(size_text, record.size)) ||
      !ParseNumber(piece_text, record.piece_size) || !ParseNumber(count_text, count))
    return std::nullopt;
  uint64_t previous_end = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!std::getline(in, line)) return std::nullopt;
    size_t space = line.find(' ');
    ByteRange range;
    if (space == std::string::npos || !ParseNumber(line.substr(0, space), range.begin) ||
        !ParseNumber(line.substr(space + 1), range.end))
      return std::nullopt;
    // Ranges must be non-empty, ascending and non-overlapping, though they may touch: "0 4096"
    // then "4096 8192" passes, while "4000 5000" after them fails.
    if (range.begin >= range.end || range.begin < previous_end) return std::nullopt;
    if (record.size_known && range.end > record.size) return std::nullopt;
    previous_end = range.end;
    record.completed.push_back(range);
  }
  // Any line beyond the announced count rejects the record.
  if (std::getline(in, line)) return std::nullopt;
  return record;
}

}  // namespace dk
