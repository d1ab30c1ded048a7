// The quick way through a read window of a byte encoding when the filter is a plain list of
// ASCII words: the window's bytes are scanned once for line breaks and for the words, and only
// the lines around a hit are decoded and handed to ProcessLine. The result is the one that
// cutting and processing every line gives; where that cannot be shown, the quick way declines.
#pragma once

#include "engine/TailCut.h"
#include "engine/TailRead.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

namespace wexlo {

// True when the window can take the quick way with these settings: a byte encoding decoded as
// UTF-8 or through the ANSI code page, a filter with a valid pattern that is a list of words,
// and no switch that changes lines before the filter sees them (Kill blank line, OEM) nor
// inverts the filter. Kill space is allowed when no word holds a blank (cleaning never changes
// a run without blanks), reverse DNS always: every line holding a digit, a dot and a digit in a
// row is handed to the processor, which rewrites it before its filter decides.
bool QuickCutApplies(const TCutSettings& settings, const QString& filterPattern,
                     bool filterCompiled);

// With reverse DNS: false when no replacement of an address can hold a word or run into one,
// given the names that names knows now: no word holds a digit, ".", "[", "]" or "?" (of which,
// besides a name, replacements are made) and no known name holds a word. A line that matches
// after the rewrite then matches before it, and the other way round.
bool AddressesMayMatch(const std::vector<QByteArray>& words, IHostNames& names);
// AddressesMayMatch where it gave false with the names that names knew when its ChangeStamp gave
// stamp: only the names that came since are searched. None when names cannot tell which came.
std::optional<bool> AddressesMayMatchSince(const std::vector<QByteArray>& words, IHostNames& names,
                                           uint64_t stamp);

// Asks names for each address that begins in bytes[from, to), as the rewrite of the lines
// would: bytes[0] begins a line, and an address may run on up to bytes[available).
void AskAddresses(const unsigned char* bytes, int64_t available, int64_t from, int64_t to,
                  bool killSpace, TAddressNames& names);

// Runs the quick way over bytes[0..count) of a window whose first bomBytes bytes are a skipped
// byte-order mark. lineEnd values given to processor are byte offsets within the window (the
// mark included), as the offset search needs. Returns false when the window holds a NUL byte
// (the cutter drops it, which can join a word): processor then holds a partial result and must
// be replaced before the window is cut the other way.
bool QuickCut(const char* bytes, ByteCount count, ByteCount bomBytes, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress);

// What QuickCut would otherwise learn by reading every byte of a window again: for each 64-byte
// block of the window (counted from its first byte, the mark included), where its line feeds
// stand and whether it holds a carriage return, a NUL or the first byte of a word. It is built
// while the window is read piece by piece, each piece still in the processor's cache. Its
// storage is kept from window to window and only grows.
class TQuickScanIndex {
public:
    // Starts the index of a new window that bytes points at, for these words (and the dots of
    // addresses with reverse DNS).
    void Begin(const char* bytes, const std::vector<QByteArray>& words, bool addressDots = false);
    // bytes[0, available) of the window are read (available never goes down): indexes every
    // whole block of them not indexed yet.
    void Add(ByteCount available);
    // Frees the storage.
    void Release();

    const char* bytes() const { return bytes_; }
    int64_t blocks() const { return blocks_; }
    const std::vector<unsigned char>& firsts() const { return firsts_; }
    // The line feeds of block i as bits, and whether block i holds anything else that the scan
    // stops at. Only for i < blocks().
    uint64_t lineFeeds(int64_t i) const { return lineFeeds_[static_cast<size_t>(i)]; }
    bool holdsOther(int64_t i) const {
        return (other_[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1;
    }

private:
    const char* bytes_ = nullptr;
    std::vector<unsigned char> firsts_;
    std::vector<uint64_t> lineFeeds_;
    std::vector<uint64_t> other_; // a bit per block
    int64_t blocks_ = 0;
};

// QuickCut with an index of the same window (bytes and words as given to Begin, every whole
// block of bytes[0, count) added). An index made for other bytes or words is not used; the
// result is the same either way.
bool QuickCut(const char* bytes, ByteCount count, ByteCount bomBytes, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress, const TQuickScanIndex& index);

// True when a regular expression finds, searched over the bytes of many lines with TByteRegex,
// every line that it matches alone (and maybe more): the pattern has nothing whose reading
// depends on where the subject begins or ends or on what is absent (\A \z \Z \G \K \C,
// negative look-arounds, conditions, verbs, callouts, a change of the multiline option).
// Decided on the text, erring on the side of false.
bool PatternReadsAlikeOnBytes(const QString& pattern);

// True when the window can take the quick way of a regular expression: as QuickCutApplies, for
// a pattern PatternReadsAlikeOnBytes accepts that is not a list of words.
bool QuickRegexApplies(const TCutSettings& settings, const QString& filterPattern,
                       bool filterCompiled);

// The quick way with a regular expression: regex (the filter compiled for bytes) is searched
// over the window, and only the lines where a match starts, the lines holding bytes that are
// not UTF-8, and the lines of context are decoded and handed to processor, whose filter decides
// as it does for every line. As QuickCut otherwise; also returns false when the search gave up
// at a limit.
bool QuickCutRegex(const char* bytes, ByteCount count, ByteCount bomBytes, TxFileType type,
                   TByteRegex& regex, int before, TLineProcessor& processor,
                   const TProgressFn& progress);

// The quick way (QuickCut with words, or QuickCutRegex with regex: exactly one of them) over a
// window that reader reads, a part of about QuickStreamPartBytes at a time in buffer, so that
// the window is never held whole: each part ends where a line begins, and the lines that the
// next part may show as context before a hit are carried over to it. Lines longer than a part
// make the part grow. The result is the one the other quick ways give for the whole window;
// bomBytes receives the length of the byte-order mark skipped at the file's start. Returns false
// where they would decline: the processor then holds a partial result, and the window (read
// so far) is read whole again to be cut the other way.
// onPart, when given, sees each part's bytes (past the byte-order mark, beginning a line) and
// their offset in the window before they are scanned. resume and onResumePoint go to
// ReadWindowInParts: with resume, processor is what it was at that point.
using TPartFn = std::function<void(const char* part, int64_t windowOffset, int64_t count)>;
bool QuickCutStreamed(TFileWindowReader& reader, TTailReadBuffer& buffer, TxFileType type,
                      const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                      TLineProcessor& processor, const TProgressFn& progress, ByteCount& bomBytes,
                      const TPartFn& onPart = {}, const TPartsResume* resume = nullptr,
                      const std::function<void(const TPartsResume&)>& onResumePoint = {});
// The quick way (words or regex, exactly one of them) over the first n bytes of a window of
// windowEnd bytes that starts past the file's start, as QuickCutStreamed cuts them: bytes[0, n)
// are the window's and end right after a kept line. False where the quick way declines or
// leaves lines after that line unaccounted.
bool QuickCutWindowStart(const char* bytes, int64_t n, int64_t windowEnd, TxFileType type,
                         const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                         TLineProcessor& processor);
// The bytes of one part (1 MB unless a test set it).
ByteCount QuickStreamPartBytes();
// Sets the part size (0 gives the default back), so that tests can make windows of many parts.
void SetQuickStreamPartBytesForTesting(ByteCount bytes);

// Makes QuickCut scan without the instruction-set specific loop (or with it again), so that
// tests can compare both.
void SetQuickCutPortableForTesting(bool portable);

} // namespace wexlo
