#pragma once
// A growing queue of raw bytes: one writer appends at the back, readers take from
// the front. Storage is aligned to 32 bytes and starts at 4096 zeroed bytes. When
// the space behind the write position is too small but the consumed space in front
// of the read position makes up the difference, the unread bytes move to the front
// instead of the storage growing. Not thread-safe: the owner locks around it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::command_interaction {

class ByteQueue {
 public:
  static constexpr size_t kInitialCapacity = 4096;
  static constexpr size_t kAlignment = 32;

  ByteQueue();
  void Append(std::string_view bytes);
  // Removes and returns up to max_bytes unread bytes.
  std::string Take(size_t max_bytes = static_cast<size_t>(-1));

  size_t size() const { return write_ - read_; }
  size_t capacity() const { return capacity_; }

 private:
  struct AlignedFree {
    void operator()(std::byte* bytes) const;
  };
  std::unique_ptr<std::byte[], AlignedFree> storage_;
  size_t capacity_ = 0;
  size_t read_ = 0;
  size_t write_ = 0;
};

}  // namespace vantrel::command_interaction
