// Standard input as a followed "file": the bytes it delivers, in order, of which only the last
// ones that a pass can still read are kept.
#pragma once

#include "util/VantuStrongTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <vector>

namespace wexlo {

// Reads one descriptor (standard input by default) and keeps the bytes a pass may still read.
// Drain never blocks and takes only the bytes that arrived since the previous call, each exactly
// once. A pipe, a socket or a terminal is read continuously by a reader thread of its own,
// started by the first Drain, so that a producer never waits for the next pass: Drain takes what
// the reader has gathered. A redirected regular file is read by Drain itself, past the bytes
// already taken (a file that keeps growing keeps delivering), and so is any other device (one
// read of what it has at each Drain). The descriptor's flags are never changed: it is shared with
// the parent's terminal. Drain and the members below are for one thread at a time (one pass
// drains at a time); the reader touches nothing but its own hand-over.
//
// Offsets count every byte ever delivered (size() is the size of a file that held them all);
// with a keep limit set, bytes further back than the limit from the end are let go, so a pipe
// followed for days holds a bounded amount of memory: the reader lets go in the same way of what
// it gathered between two drains. Bytes are let go in steps (and only in multiples of 4, so the
// first kept offset keeps the alignment of UTF-16 and UTF-32 windows): somewhat more than the
// limit may be kept, never less.
class TStdinAccumulator {
public:
    explicit TStdinAccumulator(int fd = 0);
    // Ends the reader at once, whether the producer is silent, still writing or gone; the
    // descriptor stays open.
    ~TStdinAccumulator();
    TStdinAccumulator(const TStdinAccumulator&) = delete;
    TStdinAccumulator& operator=(const TStdinAccumulator&) = delete;

    // Keep at least the last keepBytes bytes; 0 or less keeps everything (the default). Takes
    // effect at once for the reader, at the next Drain for the kept bytes.
    void SetKeepBytes(ByteCount keepBytes);

    // Takes the waiting bytes; true when some came. Throws Exception when the descriptor fails
    // or memory runs out (what was taken before stays).
    bool Drain();

    // Every byte delivered so far, those let go included.
    ByteCount size() const { return ByteCount{base_ + static_cast<int64_t>(bytes_.size())}; }
    // The offset of the first byte still kept (0 until some are let go).
    FileOffset firstKeptByte() const { return FileOffset{base_}; }
    // The memory held for the kept bytes and for those the reader gathered.
    ByteCount retainedBytes() const;
    // Copies the kept bytes of [from, from + count) to out, beginning at the first kept one when
    // from lies before it and ending at size(); returns the offset of the first byte copied and
    // sets copied to the number copied (0 when none of the range is kept).
    FileOffset Copy(FileOffset from, ByteCount count, char* out, ByteCount& copied) const;
    // The kept bytes, from firstKeptByte() on (a copy).
    QByteArray keptBytes() const;
    // The kept bytes as they are held, from firstKeptByte() on: valid until the next Drain.
    QByteArrayView keptView() const {
        return QByteArrayView(bytes_.data(), static_cast<qsizetype>(bytes_.size()));
    }

    // True once a pipe's writers have all gone and every byte is taken; nothing more will come.
    bool atEnd() const { return ended_; }
    // The bytes read from the descriptor so far, taken by Drain or not: a later Drain takes
    // every one of them (less those the keep limit lets go). Safe from any thread.
    ByteCount arrivedBytes() const;

private:
    class Reader;

    void append(const char* data, int64_t count);
    void letGoOfOldBytes();
    bool drainByItself(bool regular);
    bool takeFromReader();

    int fd_;
    std::vector<char> bytes_;
    std::vector<char> taken_; // the reader's last hand-over, its storage kept for the next
    int64_t base_ = 0;        // the offset of bytes_[0]
    int64_t keep_ = 0;
    int64_t drainedBytes_ = 0; // read by Drain itself
    bool ended_ = false;
    std::unique_ptr<Reader> reader_;
};

} // namespace wexlo
