// The word index of a window: the kinds of its 64-byte blocks, built while the window is read.
#include "engine/TailFastScanner.h"

namespace wexlo::quick {

// The first byte of each word, and the dot of an address with addressDots.
std::vector<unsigned char> firstBytes(const std::vector<QByteArray>& words, bool addressDots) {
    // Each word's first byte is taken once, and empty words are skipped. Example: {"error", "err",
    // "warn"} gives {'e', 'w'}; with addressDots, '.' is added unless it is already there.
    std::vector<unsigned char> firsts;
    for (const QByteArray& w : words) {
        if (w.isEmpty()) {
            continue;
        }
        const auto c = static_cast<unsigned char>(w[0]);
        if (std::find(firsts.begin(), firsts.end(), c) == firsts.end()) {
            firsts.push_back(c);
        }
    }
    if (addressDots && std::find(firsts.begin(), firsts.end(), '.') == firsts.end()) {
        firsts.push_back('.');
    }
    return firsts;
}

#if defined(__x86_64__)
namespace {

// Indexes the whole blocks of bytes[from, to) (multiples of 64).
__attribute__((target("avx2,popcnt,lzcnt,bmi"), flatten)) void
indexAvx2(const unsigned char* bytes, int64_t from, int64_t to,
          const std::vector<unsigned char>& firsts, uint64_t* lineFeeds, uint64_t* other) {
    const Avx2Masks masks(firsts);
    for (int64_t pos = from; pos < to; pos += 64) {
        const BlockMasks m = masks(bytes + pos);
        // pos is a multiple of 64, so i is the block's number.
        const int64_t i = pos >> 6;
        lineFeeds[i] = m.lf;
        setBlockBit(other, i, m.other != 0);
    }
}

} // namespace
#endif

} // namespace wexlo::quick

namespace wexlo {

using quick::BlockMasks;
using quick::firstBytes;
using quick::PortableMasks;
using quick::portableOnly;
using quick::setBlockBit;
#if defined(__x86_64__)
using quick::Avx2Masks;
using quick::haveAvx2;
using quick::indexAvx2;
#endif

// Only the count and the first bytes are reset; the vectors keep their storage for the next
// window.
void TQuickScanIndex::Begin(const char* bytes, const std::vector<QByteArray>& words,
                            bool addressDots) {
    bytes_ = bytes;
    blocks_ = 0;
    firsts_ = firstBytes(words, addressDots);
}

void TQuickScanIndex::Add(ByteCount available) {
    // Only whole blocks are indexed. Example: available 200 gives 3 blocks (192 bytes); the last 8
    // bytes wait for a later Add.
    const int64_t blocks = available.get() / 64;
    // Does nothing when no new whole block has arrived or Begin was never called.
    if (blocks <= blocks_ || bytes_ == nullptr) {
        return;
    }
    if (static_cast<int64_t>(lineFeeds_.size()) < blocks) {
        // Grows to at least twice the old size, so the cost of growing spreads over many Adds.
        // other_ holds one bit per block: a size of 130 gives 3 words, covering 192 bits.
        const size_t size = std::max<size_t>(static_cast<size_t>(blocks), 2 * lineFeeds_.size());
        lineFeeds_.resize(size);
        other_.resize(size / 64 + 1);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_);
#if defined(__x86_64__)
    // AVX2 is used only when the processor has it, the first bytes fit its masks, and the portable
    // loop is not forced.
    if (haveAvx2() && Avx2Masks::fits(firsts_) && !portableOnly.load(std::memory_order_relaxed)) {
        indexAvx2(b, blocks_ * 64, blocks * 64, firsts_, lineFeeds_.data(), other_.data());
        blocks_ = blocks;
        return;
    }
#endif
    // The portable loop writes the same line feed masks and block bits, one block at a time.
    const PortableMasks masks(firsts_);
    for (int64_t i = blocks_; i < blocks; ++i) {
        const BlockMasks m = masks(b + i * 64);
        lineFeeds_[static_cast<size_t>(i)] = m.lf;
        setBlockBit(other_.data(), i, m.other != 0);
    }
    blocks_ = blocks;
}

// Assigning a fresh index drops all the storage and the window pointer.
void TQuickScanIndex::Release() {
    *this = TQuickScanIndex();
}

} // namespace wexlo
