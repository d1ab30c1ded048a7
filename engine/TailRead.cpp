/*
 * Plans and reads a byte window near a chosen position of a text file, and decodes it to UTF-16.
 * PlanReadWindow places the window from the file size, a percent position, a back offset and a
 * floor. TFileWindowReader holds that plan and pulls bytes with pread from the file, or copies
 * them from bytes already in memory. ReadFileWindow fills a TTailReadBuffer from a reader, whole
 * or in pieces, while ReadWindowInParts hands the window on in parts that end at line starts.
 * DecodeWindow and WindowByteOffsetOfChar convert between window bytes and decoded characters, and
 * NextAutoOffset moves the window back after a cycle by the bytes it did not keep.
 */
#include "engine/TailRead.h"

#include "engine/TailMemory.h"
#include "platform/CodePage.h"
#include "platform/FileDescriptor.h"
#include "util/VantuTypes.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

// The largest int value: the window size when none is given, and the cap on counts handed to the
// int-sized decoders.
constexpr int64_t kLargestWindow = 2147483647;
constexpr ByteCount kLargestWindowBytes{kLargestWindow};

} // namespace

// Turns a size in KB into bytes, e.g. 64 gives 65536; zero or a negative value asks for the
// largest window.
ByteCount WindowBytesFromKB(int64_t kb) {
    if (kb <= 0 || kb > kLargestWindow / 1024) {
        return kb <= 0 ? kLargestWindowBytes : ByteCount{kb} * 1024;
    }
    return ByteCount{kb} * 1024;
}

// Mode 1 sets lines before, 2 lines after, 3 both, and any other mode neither; a negative history
// counts as 0, e.g. mode 3 with 5 gives 5 before and 5 after.
TContextLines ContextFromBAMode(int filterBAMode, int historyValue) {
    TContextLines lines;
    const int value = std::max(0, historyValue);
    if (filterBAMode == 1 || filterBAMode == 3) {
        lines.before = LineCount{value};
    }
    if (filterBAMode == 2 || filterBAMode == 3) {
        lines.after = LineCount{value};
    }
    return lines;
}

// Codes 2 to 8 force an encoding; any other code leaves the choice to DetectFileType on the file.
TxFileType ChooseFileType(int charEncoding, const QString& fileName) {
    switch (charEncoding) {
    case 2:
        return txAnsiOrByte;
    case 3:
        return txUTF8;
    case 4:
        return txUTF16;
    case 5:
        return txUTF16BIG;
    case 6:
        return txUTF32;
    case 7:
        return txUTF32BIG;
    case 8:
        return txOEMOrByte;
    default:
        return DetectFileType(fileName, true);
    }
}

// The window ends at positionPercent of the file less autooffset and starts windowBytes before
// that, but never before the file start or newLineOffset nor past the end; UTF-16/32 starts are
// aligned down to whole units. E.g. size 10001, 100%, autooffset 0, window 4096: start 5905,
// aligned to 5904 for UTF-16, count 4096. The count is not cut to what follows start, so a start
// pushed up by newLineOffset reads into the file's end, and the reader then shrinks its count.
TReadWindow PlanReadWindow(ByteCount sizeBytes, int positionPercent, ByteCount autooffset,
                           ByteCount windowBytes, FileOffset newLineOffset, TxFileType type) {
    const ByteCount size = std::max(ByteCount{0}, sizeBytes);
    const FileOffset end = kFileStart + size * positionPercent / 100;
    FileOffset start = std::max(kFileStart, end - autooffset - windowBytes);
    start = std::max(newLineOffset, start);
    start = std::min(start, kFileStart + size);
    if (type == txUTF16 || type == txUTF16BIG) {
        start -= (start - kFileStart) % 2;
    } else if (type == txUTF32 || type == txUTF32BIG) {
        start -= (start - kFileStart) % 4;
    }
    return {start, std::min(windowBytes, size)};
}

// Grows only: a larger request drops the old block and its bytes, while a smaller one reuses it.
// When a block must be allocated, a positive limit_ below the size or a failed allocation throws
// EOutOfMemory.
char* TTailReadBuffer::Reserve(ByteCount bytes) {
    if (size_ < bytes) {
        size_ = bytes;
        block_.Release();
    }
    if (!allocated()) {
        if (limit_ > ByteCount{0} && size_ > limit_) {
            throw EOutOfMemory(
                QStringLiteral("a read buffer of %1 bytes cannot be had").arg(size_.get()));
        }
        if (block_.Reserve(static_cast<size_t>(size_.get())) == nullptr) {
            throw EOutOfMemory(
                QStringLiteral("a read buffer of %1 bytes cannot be had").arg(size_.get()));
        }
    }
    return data();
}

// Frees the block but keeps size_, so the next Reserve allocates at least the size last asked for.
void TTailReadBuffer::Release() {
    block_.Release();
}

// Clears any earlier decoded size and asks for at least one unit even when units is zero or
// negative.
char16_t* TDecodedText::Reserve(int64_t units) {
    size_ = 0;
    void* p = block_.Reserve(static_cast<size_t>(std::max<int64_t>(1, units)) * sizeof(char16_t));
    if (p == nullptr) {
        throw EOutOfMemory(
            QStringLiteral("the decoded text of %1 characters cannot be had").arg(units));
    }
    return static_cast<char16_t*>(p);
}

// stat follows symbolic links, so a link to a regular file counts as Regular; an empty name or a
// failed stat gives Missing.
TFileKind ProbeFile(const QString& fileName) {
    if (fileName.isEmpty()) {
        return TFileKind::Missing;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        return TFileKind::Missing;
    }
    return S_ISREG(st.st_mode) ? TFileKind::Regular : TFileKind::NotRegular;
}

TFileRead ReadFileWindow(const QString& fileName, int positionPercent, ByteCount autooffset,
                         ByteCount windowBytes, FileOffset newLineOffset, TxFileType type,
                         TTailReadBuffer& buffer) {
    // With an empty piece callback the window is read in requests as large as the room left, with
    // no progress calls.
    return ReadFileWindow(fileName, positionPercent, autooffset, windowBytes, newLineOffset, type,
                          buffer, TReadPieceFn());
}

TFileWindowReader::TFileWindowReader(const QString& fileName, int positionPercent,
                                     ByteCount autooffset, ByteCount windowBytes,
                                     FileOffset newLineOffset, TxFileType type)
    : fileName_(fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    // Opened without blocking: a FIFO put in the file's place since the probe must not hold the
    // pass.
    OpenedFile file = openRegularFileForReading(path);
    // Each failed step of the open maps to its own exception, naming the file and the system error
    // where there is one.
    if (file.step == FileOpenStep::OpenFailed) {
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(fileName, systemErrorText(file.error)));
    }
    if (file.step == FileOpenStep::StatFailed) {
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2")
                              .arg(fileName, systemErrorText(file.error)));
    }
    if (file.step == FileOpenStep::NotRegular) {
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(fileName));
    }
    // The plan uses the size from the status the open returned.
    read_.sizeBytes = ByteCount{file.status.st_size};
    const TReadWindow window = PlanReadWindow(read_.sizeBytes, positionPercent, autooffset,
                                              windowBytes, newLineOffset, type);
    read_.startByte = window.startByte;
    count_ = window.countBytes;
    // Device, inode and the two times, in nanoseconds, identify the file as it was opened.
    device_ = file.status.st_dev;
    inode_ = file.status.st_ino;
    modifiedNs_ = TimespecNs(file.status.st_mtim);
    changedNs_ = TimespecNs(file.status.st_ctim);
    // The reader takes over the descriptor and closes it in its destructor.
    fd_ = file.fd.release();
}

// Reads from bytes already in memory: held covers the file from heldStart, and held_ points at
// startByte within it, e.g. heldStart 1000 and startByte 1500 give held.data()+500; the held bytes
// must cover the window and outlive the reader.
TFileWindowReader::TFileWindowReader(QByteArrayView held, FileOffset heldStart, ByteCount sizeBytes,
                                     FileOffset startByte, ByteCount countBytes)
    : held_(held.data() + (startByte - heldStart).get()) {
    read_.sizeBytes = sizeBytes;
    read_.startByte = startByte;
    count_ = countBytes;
}

// Makes the next Next read from windowOffset, clamped into 0..count_.
void TFileWindowReader::SkipTo(int64_t windowOffset) {
    read_.bytesRead = std::clamp(ByteCount{windowOffset}, ByteCount{0}, count_);
}

// Returns up to n bytes ending at windowOffset without moving the read position, e.g. offset 100
// and n 7 give bytes 93 to 99, offset 3 only bytes 0 to 2.
QByteArray TFileWindowReader::BytesBefore(int64_t windowOffset, int64_t n) const {
    const int64_t end = std::clamp<int64_t>(windowOffset, 0, count_.get());
    const int64_t begin = std::max<int64_t>(0, end - n);
    if (fd_ < 0) {
        fetched_ += end - begin;
        return QByteArray(held_ + begin, static_cast<qsizetype>(end - begin));
    }
    QByteArray out(static_cast<qsizetype>(end - begin), Qt::Uninitialized);
    int64_t got = 0;
    // A pread may return fewer bytes than asked, so this loops until the range is full or the file
    // ends; a short file gives a shorter result.
    while (got < out.size()) {
        const ssize_t r =
            preadSome(fd_, out.data() + got, static_cast<size_t>(out.size() - got),
                      static_cast<off_t>((read_.startByte + ByteCount{begin + got}).get()));
        if (r < 0) {
            throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2")
                                  .arg(fileName_, systemErrorText(errno)));
        }
        if (r == 0) {
            break;
        }
        got += r;
        fetched_ += r;
    }
    out.truncate(static_cast<qsizetype>(got));
    return out;
}

TFileWindowReader::~TFileWindowReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Reads at most room bytes from the current position and advances it; 0 means the window is done.
// A file read makes one pread call, which may return fewer bytes than asked.
ByteCount TFileWindowReader::Next(char* out, ByteCount room) {
    const ByteCount piece = std::min(room, count_ - read_.bytesRead);
    if (piece <= ByteCount{0}) {
        return ByteCount{0};
    }
    if (fd_ < 0) {
        std::memcpy(out, held_ + read_.bytesRead.get(), static_cast<size_t>(piece.get()));
        read_.bytesRead += piece;
        fetched_ += piece.get();
        return piece;
    }
    const ssize_t got = preadSome(fd_, out, static_cast<size_t>(piece.get()),
                                  static_cast<off_t>((read_.startByte + read_.bytesRead).get()));
    if (got < 0) {
        throw EInOutError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(fileName_, systemErrorText(errno)));
    }
    if (got == 0) {
        // The file ended early: the window is read.
        count_ = read_.bytesRead;
    }
    read_.bytesRead += ByteCount{got};
    fetched_ += got;
    return ByteCount{got};
}

TFileRead ReadFileWindow(const QString& fileName, int positionPercent, ByteCount autooffset,
                         ByteCount windowBytes, FileOffset newLineOffset, TxFileType type,
                         TTailReadBuffer& buffer, const TReadPieceFn& onPiece) {
    TFileWindowReader reader(fileName, positionPercent, autooffset, windowBytes, newLineOffset,
                             type);
    return ReadFileWindow(reader, buffer, onPiece);
}

// The buffer is reserved for the planned count first. onPiece sees 0 bytes, then the total read
// after each piece of at most kReadPieceBytes; the loop ends when Next returns 0, at the window's
// end or the file's.
TFileRead ReadFileWindow(TFileWindowReader& reader, TTailReadBuffer& buffer,
                         const TReadPieceFn& onPiece) {
    char* out = buffer.Reserve(reader.countBytes());
    if (onPiece) {
        onPiece(out, ByteCount{0});
    }
    for (;;) {
        // Recomputed on each pass because Next lowers the count when the file ends early.
        const ByteCount room = reader.countBytes() - reader.read().bytesRead;
        const ByteCount got = reader.Next(out + reader.read().bytesRead.get(),
                                          onPiece ? std::min(room, kReadPieceBytes) : room);
        if (got == ByteCount{0}) {
            break;
        }
        if (onPiece) {
            onPiece(out, reader.read().bytesRead);
        }
    }
    return reader.read();
}

// Decodes n UTF-8 bytes into out, where after is how many window bytes follow the run, and returns
// the units written.
int64_t DecodeUtf8RunAsInWindow(const char* bytes, int64_t n, int64_t after, char16_t* out) {
    // A lead byte announces at most eight bytes: only a lead among the last seven can announce
    // more than the run holds.
    constexpr int64_t kReach = 7;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const bool leadNearEnd = std::any_of(b + std::max<int64_t>(0, n - kReach), b + n,
                                         [](unsigned char c) { return c >= 0xC0; });
    int used = 0;
    if (!leadNearEnd || after <= 0) {
        return Utf8ToUtf16Buffer(out, static_cast<int>(n), bytes, used, static_cast<int>(n));
    }
    // The run with as many ASCII bytes after it as the window holds there (up to the reach):
    // each of them gives one unit, and none is taken into a sequence of the run.
    const int64_t pad = std::min(after, kReach);
    QByteArray padded(bytes, static_cast<qsizetype>(n));
    padded.append(static_cast<qsizetype>(pad), '\n');
    std::u16string units(static_cast<size_t>(n + pad), u'\0');
    const int count = Utf8ToUtf16Buffer(units.data(), static_cast<int>(n + pad), padded.constData(),
                                        used, static_cast<int>(n + pad));
    // E.g. n 10 and after 100: pad is 7, 17 bytes are decoded and the last 7 units are dropped.
    const int64_t runUnits = count - pad;
    std::copy(units.data(), units.data() + runUnits, out);
    return runUnits;
}

// Skips a byte order mark only when skipBom and returns its length, which WindowByteOffsetOfChar
// needs to map characters back to bytes.
ByteCount DecodeWindow(const char* bytes, ByteCount countBytes, TxFileType type, bool skipBom,
                       TDecodedText& text) {
    const int64_t count = countBytes.get();
    const int bom = skipBom ? ByteOrderMarkLength(type, bytes, count) : 0;
    const char* p = bytes + bom;
    const int64_t n = std::max<int64_t>(0, count - bom);
    switch (type) {
    case txUTF8:
    case txAnsiOrByte: {
        // The decoders take int counts, so a longer run is refused.
        if (n > kLargestWindow) {
            throw Exception(QStringLiteral("The read window is too large to decode"));
        }
        char16_t* out = text.Reserve(n);
        int used = 0;
        const auto decode = type == txUTF8 ? Utf8ToUtf16Buffer : AnsiToUtf16Buffer;
        text.SetSize(decode(out, static_cast<int>(n), p, used, static_cast<int>(n)));
        break;
    }
    case txUTF16:
        // Little-endian UTF-16 is copied as it stands; an odd last byte is dropped, e.g. 7 bytes
        // give 3 units.
        std::memcpy(text.Reserve(n / 2), p, static_cast<size_t>(n / 2) * 2);
        text.SetSize(n / 2);
        break;
    case txUTF16BIG: {
        char16_t* out = text.Reserve(n / 2);
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        for (int64_t i = 0; i < n / 2; ++i) {
            out[i] = static_cast<char16_t>((u[2 * i] << 8) | u[2 * i + 1]);
        }
        text.SetSize(n / 2);
        break;
    }
    // Any other type maps each byte through kAnsiCodePage to one unit, so n bytes give n units.
    default: {
        char16_t* out = text.Reserve(n);
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        for (int64_t i = 0; i < n; ++i) {
            out[i] = kAnsiCodePage[u[i]];
        }
        text.SetSize(n);
        break;
    }
    }
    return ByteCount{bom};
}

// Maps a character index of the decoded text to a byte offset in the window, past the mark.
// Fixed-width types scale the index; UTF-8 and ANSI run the decoder with no output for charIndex
// units and take the bytes it used, e.g. UTF-8 "aé", index 2, gives 1+2 = 3.
WindowOffset WindowByteOffsetOfChar(const char* bytes, ByteCount count, TxFileType type,
                                    ByteCount bomBytes, int64_t charIndex) {
    const WindowOffset afterBom = kWindowStart + bomBytes;
    if (type == txUTF16 || type == txUTF16BIG) {
        // A negative index stands for nothing kept; NextAutoOffset clamps the -2 or -1 to no
        // bytes.
        return charIndex < 0 ? WindowOffset{-2} : afterBom + ByteCount{2 * charIndex};
    }
    if (type != txUTF8 && type != txAnsiOrByte) {
        return charIndex < 0 ? WindowOffset{-1} : afterBom + ByteCount{charIndex};
    }
    if (charIndex <= 0) {
        // For a negative index UTF-8 gives 0 and ANSI -1; index 0 is the byte just after the mark.
        return charIndex < 0 ? WindowOffset{type == txUTF8 ? 0 : -1} : afterBom;
    }
    int used = 0;
    const int64_t n = std::max<int64_t>(0, (count - bomBytes).get());
    const auto countUnits = type == txUTF8 ? Utf8ToUtf16Buffer : AnsiToUtf16Buffer;
    countUnits(nullptr, static_cast<int>(std::min(charIndex, kLargestWindow)),
               bytes + bomBytes.get(), used, static_cast<int>(std::min(n, kLargestWindow)));
    return afterBom + ByteCount{used};
}

// Grows autooffset by the window bytes past outByte, so the next window ends where this one's kept
// output ended. E.g. end 1000000, autooffset 0, window 65536: start 934464; with 1000 bytes kept,
// autooffset becomes 64536 and the next window runs 869928 to 935464.
TAutoOffsetStep NextAutoOffset(WindowOffset outByte, ByteCount windowBytes, ByteCount sizeBytes,
                               FileOffset startByte, ByteCount autooffset, ByteCount maxOffset,
                               FileOffset newLineOffset, bool stopPending) {
    TAutoOffsetStep step{true, autooffset};
    // A cycle that kept nothing reports the end before the window's first character (-1 or -2
    // bytes in one- and two-byte encodings): the next window then ends exactly where this one
    // began, so that no byte between them is skipped.
    const ByteCount outBytes = std::max(ByteCount{0}, outByte - kWindowStart);
    // Stops with autooffset unchanged when the kept bytes came within 5120 of filling the window,
    // when the file is smaller than the window, or when the window starts at the file start.
    if (outBytes > std::max(ByteCount{0}, windowBytes - ByteCount{5120}) ||
        sizeBytes < windowBytes || startByte == kFileStart) {
        return step;
    }
    step.autooffset = autooffset + windowBytes - outBytes;
    // Also stops once autooffset reaches maxOffset, once newLineOffset already held the start
    // back, or when a stop was asked.
    step.stop = step.autooffset >= maxOffset || newLineOffset >= startByte || stopPending;
    return step;
}

namespace {

bool isLineBreak(unsigned char c) {
    return c == 10 || c == 13;
}

// The last position q in (from, to) where a line surely begins: a byte that is not a line break
// right after one (a run of break characters always ends lines, however its pairs fall). -1
// when there is none.
int64_t lastLineStart(const char* b, int64_t from, int64_t to) {
    // Scanning backward makes the first hit the last line start; q > from keeps b[q-1] inside the
    // range.
    for (int64_t q = to - 1; q > from; --q) {
        if (isLineBreak(static_cast<unsigned char>(b[q - 1])) &&
            !isLineBreak(static_cast<unsigned char>(b[q]))) {
            return q;
        }
    }
    return -1;
}

// The same over UTF-16 units, which stand at even offsets of b (bigEndian: the high byte first):
// the last even q in (from, to) where a unit that is not a line break follows one. A unit of
// which b holds one byte only is never taken: it may yet be a break. A surrogate pair is never
// split, since neither of its units is a break.
int64_t lastUnitLineStart(const char* b, int64_t from, int64_t to, bool bigEndian) {
    const auto isBreak = [b, bigEndian](int64_t at) {
        const auto lo = static_cast<unsigned char>(b[bigEndian ? at + 1 : at]);
        const auto hi = static_cast<unsigned char>(b[bigEndian ? at : at + 1]);
        return hi == 0 && isLineBreak(lo);
    };
    // q starts at the last even offset whose whole unit lies before to, e.g. to 9 gives 6 and
    // leaves byte 8 alone; q >= 2 keeps the unit before q inside b.
    for (int64_t q = (to - 2) & ~int64_t{1}; q > from && q >= 2; q -= 2) {
        if (isBreak(q - 2) && !isBreak(q)) {
            return q;
        }
    }
    return -1;
}

// lastLineStart in the units of type.
int64_t lastLineStartOf(TxFileType type, const char* b, int64_t from, int64_t to) {
    if (type == txUTF16 || type == txUTF16BIG) {
        return lastUnitLineStart(b, from, to, type == txUTF16BIG);
    }
    return lastLineStart(b, from, to);
}

} // namespace

// Hands the window to onPart in parts of about partBytes that end at a line start, except the
// last; onPart returns how many bytes it consumed, and the rest comes again at the front of the
// next part. A negative return stops with false, the last part returns true. resume continues from
// a point onResumePoint reported, with bomBytes carrying the mark length between calls.
bool ReadWindowInParts(TFileWindowReader& reader, TTailReadBuffer& buffer, ByteCount partBytes,
                       ByteCount firstReserve, TxFileType type,
                       const std::function<void(int64_t percent)>& progress, ByteCount& bomBytes,
                       const TWindowPartFn& onPart, const TPartsResume* resume,
                       const std::function<void(const TPartsResume&)>& onResumePoint) {
    // At least 16 bytes; the first reserve also covers firstReserve, which may exceed a part.
    int64_t capacity = std::max<int64_t>(partBytes.get(), 16);
    char* b = buffer.Reserve(ByteCount{std::max(capacity, firstReserve.get())});
    const int64_t count = reader.countBytes().get();
    int64_t origin = 0;  // where b[0] stands in the window
    int64_t have = 0;    // bytes in b
    int64_t carried = 0; // of them, the lines the part before left for this one
    int64_t bom = -1;
    // Resuming skips what was already handed on and takes the mark length from bomBytes instead of
    // looking again.
    if (resume != nullptr && resume->offset > 0) {
        reader.SkipTo(resume->offset);
        origin = resume->offset;
        carried = resume->carried;
        bom = bomBytes.get();
    }
    bool ended = false;
    bool pointGiven = !onResumePoint;
    // Progress comes about every tenth of the window, e.g. count 1000000 gives a step of 100000,
    // and a part ending at 120000 reports 12 and sets the next mark at 220000.
    const int64_t step = std::max<int64_t>(1, count / 10);
    int64_t mark = std::max<int64_t>(step, origin + step);
    for (;;) {
        while (have < capacity && !ended) {
            const ByteCount got = reader.Next(b + have, ByteCount{capacity - have});
            have += got.get();
            ended = got == ByteCount{0};
        }
        // Set once, on the first fill; only a window starting at the file start can hold a mark.
        if (bom < 0) {
            bom = reader.read().startByte == kFileStart ? ByteOrderMarkLength(type, b, have) : 0;
            bomBytes = ByteCount{bom};
        }
        const int64_t from = origin == 0 ? bom : 0;
        int64_t partEnd = have;
        bool last = ended;
        if (ended && !pointGiven) {
            // The whole lines before the last one go first, as a part of their own: the last
            // part then begins where a grown window goes on.
            const int64_t split = lastLineStartOf(type, b, std::max(from, carried), have);
            if (split > from) {
                partEnd = split;
                last = false;
            } else {
                // No whole line is left to split off, so the last part begins at origin+from; that
                // point and how much of it was carried are reported before the part is given.
                onResumePoint(TPartsResume{origin + from, std::max<int64_t>(0, carried - from)});
                pointGiven = true;
            }
        }
        if (!ended) {
            // The search starts after the carried bytes, so each part ends past them and the read
            // keeps moving.
            partEnd = lastLineStartOf(type, b, std::max(from, carried), have);
            if (partEnd < 0) {
                // No line begins in what came: the part needs more room.
                const int64_t grown = capacity * 2;
                // Reserve drops the old block when it grows, so the held bytes are copied out and
                // back; if the block is already large enough, only capacity changes.
                if (buffer.size().get() < grown) {
                    const QByteArray keep(b, static_cast<qsizetype>(have));
                    b = buffer.Reserve(ByteCount{grown});
                    std::memcpy(b, keep.constData(), static_cast<size_t>(have));
                }
                capacity = grown;
                continue;
            }
        }
        // done must lie in 0..partEnd-from, since the bytes after it are moved to the front of b.
        const int64_t done = onPart(b + from, origin + from, partEnd - from, last);
        if (done < 0) {
            return false;
        }
        if (progress && origin + partEnd >= mark) {
            progress(std::min<int64_t>(origin + partEnd, count) * 100 /
                     std::max<int64_t>(1, count));
            mark = origin + partEnd + step;
        }
        if (last) {
            return true;
        }
        // Unconsumed bytes move to the front, origin advances by the dropped ones, and carried
        // counts how many kept bytes this part already held.
        const int64_t keepFrom = from + done;
        std::memmove(b, b + keepFrom, static_cast<size_t>(have - keepFrom));
        origin += keepFrom;
        have -= keepFrom;
        carried = partEnd - keepFrom;
    }
}

} // namespace wexlo
