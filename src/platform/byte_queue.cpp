/*
 * A growable byte FIFO over one aligned, zero-filled buffer. Append writes at write_, Take copies
 * from read_ and advances it, and the bytes between the two are the content. When the tail has no
 * room, Append slides the content to the front if that frees enough space, and otherwise moves it
 * into a buffer doubled until it fits.
 */
#include "platform/byte_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantrel::command_interaction {

namespace {

std::byte* AllocateZeroed(size_t capacity) {
  // The aligned operator new of C++17: every system has it (std::aligned_alloc is
  // missing from the Windows C runtime).
  void* bytes = ::operator new (capacity, std::align_val_t{ByteQueue::kAlignment});
  std::memset(bytes, 0, capacity);
  return static_cast<std::byte*>(bytes);
}

}  // namespace

void ByteQueue::AlignedFree::operator()(std::byte* bytes) const {
  ::operator delete (bytes, std::align_val_t{ByteQueue::kAlignment});
}

ByteQueue::ByteQueue() : storage_(AllocateZeroed(kInitialCapacity)), capacity_(kInitialCapacity) {}

void ByteQueue::Append(std::string_view bytes) {
  size_t free_behind = capacity_ - write_;
  if (free_behind < bytes.size()) {
    // With capacity 16, read 10, write 14 and 8 bytes to append: free_behind is 2, and 10 + 2 ≥ 8,
    // so the 4 live bytes slide to the front and the write starts at 4.
    if (read_ + free_behind >= bytes.size()) {
      std::memmove(storage_.get(), storage_.get() + read_, size());
    } else {
      size_t capacity = capacity_;
      while (capacity < size() + bytes.size()) capacity *= 2;
      std::unique_ptr<std::byte[], AlignedFree> grown(AllocateZeroed(capacity));
      std::memcpy(grown.get(), storage_.get() + read_, size());
      storage_ = std::move(grown);
      capacity_ = capacity;
    }
    write_ = size();
    read_ = 0;
  }
  std::memcpy(storage_.get() + write_, bytes.data(), bytes.size());
  write_ += bytes.size();
}

std::string ByteQueue::Take(size_t max_bytes) {
  size_t count = std::min(max_bytes, size());
  std::string bytes(reinterpret_cast<const char*>(storage_.get() + read_), count);
  // read_ only moves forward here; the space it leaves behind is reclaimed only by a later Append
  // that needs room.
  read_ += count;
  return bytes;
}

}  // namespace vantrel::command_interaction
