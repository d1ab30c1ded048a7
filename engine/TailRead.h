// The read window of a pass: its size and place in the file, the one read buffer, the reading
// of regular files, and the decoding of the window's bytes into UTF-16 text.
//
// Several kinds of numbers meet here, each of its own type: a byte offset in the file
// (FileOffset) or in the window (WindowOffset), a number of bytes (ByteCount: sizes, lengths and
// the automatic offset, which is a distance back from the end), and a *char index* of decoded
// text (UTF-16 units, 0-based, a plain integer).
#pragma once

#include "engine/TailBigBlock.h"
#include "util/VantuEncoding.h"
#include "util/VantuStrongTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace wexlo {

struct WindowOffsetTag {
    using difference = ByteCount;
};
// A byte offset within a read window: 0 is the window's first byte (a skipped byte-order mark
// included).
using WindowOffset = StrongInt<WindowOffsetTag, int64_t>;
inline constexpr WindowOffset kWindowStart{0};

// The window size a KB value gives: value x 1024; 0 or less gives 2147483647, as much as fits.
ByteCount WindowBytesFromKB(int64_t kb);

// The lines shown before and after a kept line for a FilterBAMode value (1 before, 2 after,
// 3 both) and the history spin value.
struct TContextLines {
    LineCount before;
    LineCount after;
};
TContextLines ContextFromBAMode(int filterBAMode, int historyValue);

// The encoding a pass decodes with, from a definition's CharEncoding (0 to 8; 0, 1 and any other
// value detect with UTF-8 guessing). ":STDIN" is never opened by the detection.
TxFileType ChooseFileType(int charEncoding, const QString& fileName);

// Where one read cycle reads.
struct TReadWindow {
    FileOffset startByte; // of the first byte read
    ByteCount countBytes; // bytes asked for: min(window, size); fewer come when the file ends
};

// The window of a file of sizeBytes: its end at sizeBytes x positionPercent / 100, autooffset
// bytes kept back from that end, never before newLineOffset nor past the end of the file, the
// start rounded down to a multiple of 2 (UTF-16) or 4 (UTF-32). For standard input pass
// positionPercent 100.
TReadWindow PlanReadWindow(ByteCount sizeBytes, int positionPercent, ByteCount autooffset,
                           ByteCount windowBytes, FileOffset newLineOffset, TxFileType type);

// The one read buffer of a window: reused by every pass, grows only. Allocation failures throw
// Exception with a message (never a half-made buffer). Not thread-safe: passes never overlap.
class TTailReadBuffer {
public:
    static constexpr ByteCount kInitialSize{500000};

    // Makes room for at least bytes; allocates only when there is no block or it is too small
    // (the size then becomes bytes). Returns the block.
    char* Reserve(ByteCount bytes);
    // Frees the block and keeps the size, so that the next pass allocates it again. Call only
    // while no pass runs (the stop path).
    void Release();

    char* data() { return static_cast<char*>(block_.data()); }
    bool allocated() const { return block_.data() != nullptr; }
    ByteCount size() const { return size_; }

    // Refuses every block larger than limit (0 = no limit), as if memory had run out; lets tests
    // reach the out-of-memory path without exhausting the machine.
    void SetAllocationLimitForTesting(ByteCount limit) { limit_ = limit; }

private:
    TBigBlock block_;
    ByteCount size_ = kInitialSize;
    ByteCount limit_;
};

// What a name points at, links followed.
enum class TFileKind { Missing, Regular, NotRegular };
TFileKind ProbeFile(const QString& fileName);

// The decoded text of a window, kept from pass to pass: its block only grows and is never
// zero-filled.
class TDecodedText {
public:
    // Room for at least units UTF-16 units; the contents are undefined afterwards. Throws
    // EOutOfMemory when the block cannot be had.
    char16_t* Reserve(int64_t units);
    void SetSize(int64_t units) { size_ = units; }
    const char16_t* data() const { return static_cast<const char16_t*>(block_.data()); }
    int64_t size() const { return size_; }
    void Release() {
        block_.Release();
        size_ = 0;
    }

private:
    TBigBlock block_;
    int64_t size_ = 0;
};

// One read of a regular file: its size at the time and the bytes read from the window's start.
struct TFileRead {
    ByteCount sizeBytes;
    FileOffset startByte;
    ByteCount bytesRead;
};

// Opens fileName without blocking (a FIFO or a device is refused before any read), plans the
// window with the file's current size, reads it into buffer and closes the file. Throws Exception
// when the file cannot be opened or read, or is not a regular file.
TFileRead ReadFileWindow(const QString& fileName, int positionPercent, ByteCount autooffset,
                         ByteCount windowBytes, FileOffset newLineOffset, TxFileType type,
                         TTailReadBuffer& buffer);

// Told how far the reading of a window has come: window[0, readSoFar) are read. Called once with
// readSoFar 0 before the first read (window is then the buffer's block the window goes to).
using TReadPieceFn = std::function<void(const char* window, ByteCount readSoFar)>;
// The largest piece read at once by the piecewise ReadFileWindow: small enough that a piece is
// still in the processor's cache when onPiece looks at it.
inline constexpr ByteCount kReadPieceBytes{256 * 1024};

// The window of a regular file read in order, one part at a time, into memory the caller gives:
// opened and planned as ReadFileWindow does (with the same errors), then read by Next until it
// gives 0. The file is closed with the object. A window of bytes held in memory reads the same
// way (the second constructor).
class TFileWindowReader {
public:
    TFileWindowReader(const QString& fileName, int positionPercent, ByteCount autooffset,
                      ByteCount windowBytes, FileOffset newLineOffset, TxFileType type);
    // The window [startByte, startByte + countBytes) of bytes held in memory (standard input's
    // kept bytes): held[0, n) stand at heldStart, and the window lies within them; sizeBytes is
    // the size of the input they belong to. held must stay as it is while the reader lives. The
    // device, inode and times read 0; bytesFetched counts the bytes copied.
    TFileWindowReader(QByteArrayView held, FileOffset heldStart, ByteCount sizeBytes,
                      FileOffset startByte, ByteCount countBytes);
    ~TFileWindowReader();
    TFileWindowReader(const TFileWindowReader&) = delete;
    TFileWindowReader& operator=(const TFileWindowReader&) = delete;

    // The file's size at the open, where the window starts, and the bytes read so far.
    const TFileRead& read() const { return read_; }
    // The bytes the window asks for (fewer come when the file ends early).
    ByteCount countBytes() const { return count_; }
    // Reads the window's next bytes into out[0, room): how many came, 0 when the window is read
    // (or the file ended). Throws Exception when the file cannot be read.
    ByteCount Next(char* out, ByteCount room);
    // Goes on reading at windowOffset (at most the window's bytes), as if what lies before it
    // had been read; only before the first Next.
    void SkipTo(int64_t windowOffset);
    // The window's bytes [windowOffset - n, windowOffset), fewer where the window or the file
    // begins later or ends earlier. Throws Exception when the file cannot be read.
    QByteArray BytesBefore(int64_t windowOffset, int64_t n) const;
    // The file's device and inode.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // The file's last-write and status-change times at the open, in nanoseconds since the epoch.
    int64_t modifiedNs() const { return modifiedNs_; }
    int64_t changedNs() const { return changedNs_; }
    // The bytes taken from the file so far (by Next and BytesBefore).
    int64_t bytesFetched() const { return fetched_; }

private:
    QString fileName_;
    mutable int64_t fetched_ = 0;
    int64_t modifiedNs_ = 0;
    int64_t changedNs_ = 0;
    int fd_ = -1;
    const char* held_ = nullptr; // the window's first byte when it is held in memory (no fd_)
    TFileRead read_;
    ByteCount count_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// ReadFileWindow reading the window in pieces, with onPiece called after each. The buffer and
// the result end as the other form leaves them.
TFileRead ReadFileWindow(const QString& fileName, int positionPercent, ByteCount autooffset,
                         ByteCount windowBytes, FileOffset newLineOffset, TxFileType type,
                         TTailReadBuffer& buffer, const TReadPieceFn& onPiece);

// ReadFileWindow on a window reader that has read nothing yet.
TFileRead ReadFileWindow(TFileWindowReader& reader, TTailReadBuffer& buffer,
                         const TReadPieceFn& onPiece);

// What a part of a window read in parts does with it: part[0, bytes) stands at windowOffset and
// ends where a line begins, after the whole run of line breaks before it, at a unit's start in
// UTF-16 (last: it ends the window). Returns how many of its first bytes are done with; the
// others (its last lines, kept for context) begin the next part, which is read after them. A
// negative answer ends the reading.
using TWindowPartFn =
    std::function<int64_t(const char* part, int64_t windowOffset, int64_t bytes, bool last)>;

// Where the reading of a window in parts can go on after its last read, once the window has
// grown at its end: the window offset of the first byte the next part reads, and how many of
// the bytes from there the parts before left for it (lines kept for context). Before the last
// part of a window, ReadWindowInParts hands its whole lines as a part of their own when
// onResumePoint is given, then tells onResumePoint where the last part begins; whoever kept
// what onPart had done until then can later read the grown window from that point on (resume),
// the reader untouched, and the same parts follow as in a read of the whole window.
struct TPartsResume {
    int64_t offset = 0;
    int64_t carried = 0;
    bool operator==(const TPartsResume&) const = default;
};

// Reads the window that reader reads (nothing read yet) in parts of partBytes in buffer, of
// which firstReserve or more is reserved at the start (a part grows to hold a line longer than
// it), and hands each to onPart, the file's byte-order mark of type left out. progress is told
// each tenth of the window. bomBytes receives the mark's length. False when onPart ended the
// reading. Throws what reading throws. With resume, the reading goes on from a point that an
// earlier read of the window gave to onResumePoint (bomBytes then holds that read's mark).
bool ReadWindowInParts(TFileWindowReader& reader, TTailReadBuffer& buffer, ByteCount partBytes,
                       ByteCount firstReserve, TxFileType type,
                       const std::function<void(int64_t percent)>& progress, ByteCount& bomBytes,
                       const TWindowPartFn& onPart, const TPartsResume* resume = nullptr,
                       const std::function<void(const TPartsResume&)>& onResumePoint = {});

// Decodes a window into UTF-16 text: UTF-8 by Utf8ToUtf16Buffer (U+00BF for bad sequences),
// ANSI by AnsiToUtf16Buffer (UTF-8 characters where the bytes hold them, Windows-1252 for every
// other byte), UTF-16 as it is or byte-swapped, every other encoding one character per byte
// through the ANSI code page. A byte-order mark is skipped when the window starts at file offset 0
// (skipBom). text is reused (its block kept). Returns the number of bytes skipped as a mark.
class TDecodedText;
ByteCount DecodeWindow(const char* bytes, ByteCount count, TxFileType type, bool skipBom,
                       TDecodedText& text);

// Decodes the n bytes of a run of a UTF-8 window that an ASCII byte ends (a line before its
// break, a run before an ASCII byte) into out (room for n units) as the decoding of the whole
// window decodes them, and returns the units written. after: the bytes the window holds from the
// ending byte on (0 when the run ends the window). The run decodes alone but for one thing: a
// sequence that the ending byte breaks off gives one U+00BF when the window holds the bytes its
// lead announces, else one for each of its bytes (Utf8ToUtf16Buffer), so only the count of the
// bytes after the run matters, never what they hold.
int64_t DecodeUtf8RunAsInWindow(const char* bytes, int64_t n, int64_t after, char16_t* out);

// The byte offset within the window of char index charIndex of the decoded text (the end of
// the last kept line): UTF-8 and ANSI count the bytes of the characters before it by the
// counting mode of their decoder, UTF-16 doubles it, every other encoding takes it as it is;
// bomBytes are added. charIndex -1 (nothing kept) gives
// -1, -2 or 0 for UTF-8, as the offset search expects.
WindowOffset WindowByteOffsetOfChar(const char* bytes, ByteCount count, TxFileType type,
                                    ByteCount bomBytes, int64_t charIndex);

// One decision of the automatic offset search after a cycle.
struct TAutoOffsetStep {
    bool stop = true;
    ByteCount autooffset;
};
// outByte: WindowByteOffsetOfChar of the cycle's last kept line end. The search stops when a kept
// line ends in the last 5120 bytes of the window, the whole file fits or the window starts at 0;
// otherwise the offset moves back to where the last kept line ended (a whole window when none
// was kept) and the search also stops at maxOffset, at newLineOffset, or on a pending stop.
TAutoOffsetStep NextAutoOffset(WindowOffset outByte, ByteCount windowBytes, ByteCount sizeBytes,
                               FileOffset startByte, ByteCount autooffset, ByteCount maxOffset,
                               FileOffset newLineOffset, bool stopPending);

} // namespace wexlo
