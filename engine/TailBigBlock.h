// The big blocks of a pass: the read buffer and the decoded text, allocated once and kept from
// pass to pass so that their pages are faulted in only the first time, and the blocks that hold
// the kept lines (TLineList).
#pragma once

#include <cstddef>

namespace wexlo {

// A block of raw memory that only grows. Nothing is zero-filled: Reserve leaves the contents
// undefined when it makes the block larger, and Grow copies only the bytes it is told to keep.
// Blocks of 2 MB or more are aligned to 2 MB and asked to be backed by transparent huge pages,
// which makes faulting them in far cheaper.
class TBigBlock {
public:
    TBigBlock() = default;
    ~TBigBlock();
    TBigBlock(const TBigBlock&) = delete;
    TBigBlock& operator=(const TBigBlock&) = delete;

    // Makes room for at least bytes; allocates only when there is no block or it is smaller.
    // Returns null (and holds no block) when the memory cannot be had.
    void* Reserve(size_t bytes) noexcept;
    // Frees the block.
    void Release() noexcept;

    void* data() const { return data_; }
    size_t capacity() const { return capacity_; }

private:
    // A new block of at least bytes, its capacity in size; null when it cannot be had.
    static void* Allocate(size_t bytes, size_t& size) noexcept;

    void* data_ = nullptr;
    size_t capacity_ = 0;
};

} // namespace wexlo
