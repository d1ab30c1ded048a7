#include "engine/TailBigBlock.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace wexlo {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;
constexpr size_t kPopulated = size_t{64} << 10;

} // namespace

TBigBlock::~TBigBlock() {
    Release();
}

void* TBigBlock::Reserve(size_t bytes) noexcept {
    if (data_ != nullptr && capacity_ >= bytes) {
        return data_;
    }
    Release();
    size_t size = 0;
    void* p = Allocate(bytes, size);
    if (p == nullptr) {
        return nullptr;
    }
    data_ = p;
    capacity_ = size;
    return data_;
}

void* TBigBlock::Allocate(size_t bytes, size_t& size) noexcept {
    const bool huge = bytes >= kHugePage;
    size = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
    void* p = nullptr;
    if (posix_memalign(&p, huge ? kHugePage : 64, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    if (huge) {
        // Only advice: without transparent huge pages the block works alike, slower to fault in.
        (void)madvise(p, size, MADV_HUGEPAGE);
    } else if (size >= kPopulated) {
        // A block this size is about to be filled: its pages are handed out in one call rather
        // than one fault each. Only advice too: a kernel that cannot faults them in as before.
        const size_t skip = (kSmallPage - reinterpret_cast<uintptr_t>(p) % kSmallPage) % kSmallPage;
        if (size > skip + kSmallPage) {
            (void)madvise(static_cast<char*>(p) + skip, (size - skip) / kSmallPage * kSmallPage,
                          MADV_POPULATE_WRITE);
        }
    }
    return p;
}

void TBigBlock::Release() noexcept {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
}

} // namespace wexlo
