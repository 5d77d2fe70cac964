/*
 * Keeps byte coverage as a map from begin to end whose intervals stay disjoint and sorted, with
 * touching intervals merged. Because of that invariant, Covers needs one lookup, HighestEnd reads
 * the last entry, and Gaps and CoveredBytes take a single ordered walk.
 */
#pragma once
// A set of byte ranges [begin, end), kept merged and ordered.
#include <cstdint>
#include <map>
#include <vector>

namespace dk {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t size() const { return end - begin; }
  bool operator==(const ByteRange&) const = default;
};

class RangeSet {
 public:
  void Add(uint64_t begin, uint64_t end) {
    // An empty or inverted range changes nothing.
    if (begin >= end) return;
    auto it = ranges_.upper_bound(begin);
    if (it != ranges_.begin()) {
      auto before = std::prev(it);
      // The preceding range is merged when it overlaps or merely touches begin.
      if (before->second >= begin) {
        begin = before->first;
        end = std::max(end, before->second);
        it = ranges_.erase(before);
      }
    }
    // Swallows following ranges that start at or before end. For example, adding [10,20) to
    // {[0,10),[20,30)} leaves one range, [0,30).
    while (it != ranges_.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    ranges_[begin] = end;
  }
  void Clear() { ranges_.clear(); }
  uint64_t CoveredBytes() const {
    uint64_t total = 0;
    for (const auto& [begin, end] : ranges_) total += end - begin;
    return total;
  }
  bool Covers(uint64_t begin, uint64_t end) const {
    // An empty range counts as covered. Since ranges are merged, one range must hold all of it:
    // [0,30) covers [5,25) but not [25,35).
    if (begin >= end) return true;
    auto it = ranges_.upper_bound(begin);
    if (it == ranges_.begin()) return false;
    --it;
    return it->first <= begin && it->second >= end;
  }
  // Every part of [0, size) not in the set, in order.
  std::vector<ByteRange> Gaps(uint64_t size) const {
    // For example, size 50 with ranges [10,20) and [30,60) gives gaps [0,10) and [20,30).
    std::vector<ByteRange> gaps;
    uint64_t position = 0;
    for (const auto& [begin, end] : ranges_) {
      if (begin >= size) break;
      if (begin > position) gaps.push_back({position, begin});
      position = std::max(position, end);
    }
    if (position < size) gaps.push_back({position, size});
    return gaps;
  }
  std::vector<ByteRange> Ranges() const {
    std::vector<ByteRange> list;
    for (const auto& [begin, end] : ranges_) list.push_back({begin, end});
    return list;
  }
  uint64_t HighestEnd() const { return ranges_.empty() ? 0 : ranges_.rbegin()->second; }

 private:
  std::map<uint64_t, uint64_t> ranges_;
};

}  // namespace dk
