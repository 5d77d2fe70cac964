/*
 * Checks that ByteQueue keeps bytes in order across appends and partial takes, while either
 * growing its buffer or reusing space freed at the front.
 */
#include "platform/byte_queue.h"

#include <gtest/gtest.h>

namespace vantrel::command_interaction {
namespace {

// Cycles through 23 consecutive characters starting at first, so a dropped or reordered byte
// changes the content.
std::string Bytes(size_t count, char first) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

// Expected capacities are the smallest power of two, from 4096 up, that holds the live bytes: 5000
// needs 8192, and 100 + 20000 needs 32768. After taking 2000 of 3000, the 1000 + 2000 live bytes
// still fit in 4096. Taking only 500 leaves 2500 + 2000 = 4500, which needs 8192.
TEST(ByteQueueTest, GrowsOrReusesConsumedSpaceAndKeepsEveryByteInOrder) {
  struct Case {
    const char* name;
    size_t first, taken, second, capacity;
  } cases[] = {
      {"fits", 1000, 0, 3096, 4096},
      {"grows past 4096", 5000, 0, 0, 8192},
      {"grows for a large second write", 100, 0, 20000, 32768},
      {"reuses consumed space", 3000, 2000, 2000, 4096},
      {"grows when consumed space is short", 3000, 500, 2000, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteQueue queue;
    EXPECT_EQ(queue.capacity(), ByteQueue::kInitialCapacity);
    std::string first = Bytes(c.first, 'a'), second = Bytes(c.second, 'A');
    queue.Append(first);
    EXPECT_EQ(queue.Take(c.taken), first.substr(0, c.taken));
    queue.Append(second);
    EXPECT_EQ(queue.capacity(), c.capacity);
    EXPECT_EQ(queue.size(), c.first - c.taken + c.second);
    EXPECT_EQ(queue.Take(), first.substr(c.taken) + second);
    EXPECT_EQ(queue.size(), 0u);
  }
}

}  // namespace
}  // namespace vantrel::command_interaction
