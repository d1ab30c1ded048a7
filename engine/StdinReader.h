// Standard input as a followed "file": the bytes it delivers, in order, of which only the last
// ones that a pass can still read are kept.
#pragma once

#include "util/VantuStrongTypes.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace wexlo {

// Reads one descriptor (standard input by default) and keeps the bytes a pass may still read.
// Drain never blocks and takes only the bytes that arrived since the previous call, each exactly
// once: for a pipe or a terminal only what is waiting, for a redirected regular file what lies
// past the bytes already taken (a file that keeps growing keeps delivering). The descriptor's
// flags are never changed: it is shared with the parent's terminal. Not thread-safe: one pass
// drains at a time.
//
// Offsets count every byte ever delivered (size() is the size of a file that held them all);
// with a keep limit set, bytes further back than the limit from the end are let go, so a pipe
// followed for days holds a bounded amount of memory. Bytes are let go in steps (and only in
// multiples of 4, so the first kept offset keeps the alignment of UTF-16 and UTF-32 windows):
// somewhat more than the limit may be kept, never less.
class TStdinAccumulator {
public:
    explicit TStdinAccumulator(int fd = 0) : fd_(fd) {}

    // Keep at least the last keepBytes bytes; 0 or less keeps everything (the default). Takes
    // effect at the next Drain.
    void SetKeepBytes(ByteCount keepBytes) { keep_ = keepBytes.get(); }

    // Takes the waiting bytes; true when some came. Throws Exception when the descriptor fails
    // or memory runs out (what was taken before stays).
    bool Drain();

    // Every byte delivered so far, those let go included.
    ByteCount size() const { return ByteCount{base_ + static_cast<int64_t>(bytes_.size())}; }
    // The offset of the first byte still kept (0 until some are let go).
    FileOffset firstKeptByte() const { return FileOffset{base_}; }
    // The memory held for the kept bytes.
    ByteCount retainedBytes() const { return ByteCount{static_cast<int64_t>(bytes_.capacity())}; }
    // Copies the kept bytes of [from, from + count) to out, beginning at the first kept one when
    // from lies before it and ending at size(); returns the offset of the first byte copied and
    // sets copied to the number copied (0 when none of the range is kept).
    FileOffset Copy(FileOffset from, ByteCount count, char* out, ByteCount& copied) const;
    // The kept bytes, from firstKeptByte() on (a copy).
    QByteArray keptBytes() const;

    // True once a pipe's writers have all gone; nothing more will come.
    bool atEnd() const { return ended_; }

private:
    void append(const char* data, int64_t count);
    void letGoOfOldBytes();

    int fd_;
    std::vector<char> bytes_;
    int64_t base_ = 0; // the offset of bytes_[0]
    int64_t keep_ = 0;
    bool ended_ = false;
};

} // namespace wexlo
