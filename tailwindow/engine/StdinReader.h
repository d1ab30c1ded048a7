// Standard input as a followed "file": every byte it delivers, kept in order.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace wexlo {

// Keeps everything read from one descriptor (standard input by default). Drain never blocks and
// appends only the bytes that arrived since the previous call, each exactly once: for a pipe or
// a terminal only what is waiting, for a redirected regular file what lies past the bytes already
// taken (a file that keeps growing keeps delivering). The descriptor's flags are never changed:
// it is shared with the parent's terminal. Not thread-safe: one pass drains at a time.
class TStdinAccumulator {
public:
    explicit TStdinAccumulator(int fd = 0) : fd_(fd) {}

    // Appends the waiting bytes; true when some came. Throws Exception when the descriptor fails
    // or memory runs out (what was appended before stays).
    bool Drain();

    const QByteArray& bytes() const { return bytes_; }
    int64_t size() const { return bytes_.size(); }
    // True once a pipe's writers have all gone; nothing more will come.
    bool atEnd() const { return ended_; }

private:
    void append(const char* data, int64_t count);

    int fd_;
    QByteArray bytes_;
    bool ended_ = false;
};

} // namespace wexlo
