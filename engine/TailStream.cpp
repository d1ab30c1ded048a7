#include "engine/TailStream.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace wexlo {

namespace {

constexpr int64_t kPartBytes = int64_t{1} << 20;
std::atomic<int64_t> partBytes{kPartBytes};

// Decodes n bytes of one line (its break, when given, included) as DecodeWindow decodes them.
int64_t decodeLine(TxFileType type, const char* bytes, int64_t n, char16_t* out) {
    int used = 0;
    switch (type) {
    case txUTF8:
        return Utf8ToUtf16Buffer(out, int(n), bytes, used, int(n));
    case txAnsiOrByte:
        return AnsiToUtf16Buffer(out, int(n), bytes, used, int(n));
    default: {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes);
        for (int64_t i = 0; i < n; ++i) {
            out[i] = kAnsiCodePage[u[i]];
        }
        return n;
    }
    }
}

bool hasMoreThanControls(const unsigned char* p, int64_t n) {
    return std::any_of(p, p + n, [](unsigned char c) { return c > 32; });
}

// Cuts the whole lines of one part, bytes[0, n) standing at window offset base, taking the
// lines that need no change as they stand. A part ends after a line break unless it is the
// window's last (last), whose line without a break is handled as CutText handles it. windowEnd:
// the window offset of the window's end.
void cutPlainPart(const char* bytes, int64_t n, int64_t base, int64_t windowEnd, bool last,
                  TxFileType type, bool killSpace, TDecodedText& text, TLineProcessor& processor,
                  int64_t& lastKeptEnd) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    QString line;
    int64_t i = 0;
    while (i < n) {
        const void* lf = std::memchr(p + i, '\n', size_t(n - i));
        int64_t e = lf ? static_cast<const unsigned char*>(lf) - p : n;
        if (const void* cr = std::memchr(p + i, '\r', size_t(e - i))) {
            e = static_cast<const unsigned char*>(cr) - p;
        }
        const bool broken = e < n;
        if (broken || (last && hasMoreThanControls(p + i, e - i))) {
            const int64_t lineEnd = base + e;
            const int64_t before = processor.lastKeptEnd;
            const int64_t units =
                PlainLineUnits(QByteArrayView(bytes + i, static_cast<qsizetype>(e - i)), killSpace);
            if (units >= 0) {
                processor.ProcessEncodedLine(
                    QByteArrayView(bytes + i, static_cast<qsizetype>(e - i)), units, lineEnd);
            } else {
                // Decoded as the decoding of the whole window sees it: its break and the bytes
                // the window holds after it end its last sequence.
                char16_t* out = text.Reserve(e - i + 1);
                const int64_t decoded =
                    broken && type == txUTF8
                        ? DecodeUtf8RunAsInWindow(bytes + i, e - i, windowEnd - (base + e), out)
                        : decodeLine(type, bytes + i, e - i + (broken ? 1 : 0), out) -
                              (broken ? 1 : 0);
                line.clear();
                AppendCleanText(line, out, decoded, killSpace);
                processor.ProcessLine(line, lineEnd);
            }
            if (processor.lastKeptEnd != before) {
                lastKeptEnd = lineEnd;
            }
        }
        if (!broken) {
            break;
        }
        const unsigned char partner = p[e] == 10 ? 13 : 10;
        i = e + 1 < n && p[e + 1] == partner ? e + 2 : e + 1;
    }
}

// The marks from marked on of a part decoded from source[0, sourceBytes) at window offset base,
// made in char indices of its text, as window offsets; markFrom follows them. A mark stands at a
// line break, one byte and one char, so each is counted on from the one before.
void markedAtBytes(TLineProcessor& processor, size_t marked, const char* source,
                   int64_t sourceBytes, int64_t base, TxFileType type) {
    int64_t fromChar = 0;
    int64_t fromByte = 0;
    for (size_t k = marked; k < processor.marks.size(); ++k) {
        TLineProcessor::TKeptMark& mark = processor.marks[k];
        const int64_t charEnd = mark.lineEnd;
        fromByte += WindowByteOffsetOfChar(source + fromByte, ByteCount{sourceBytes - fromByte},
                                           type, ByteCount{0}, charEnd - fromChar)
                        .get();
        fromChar = charEnd;
        mark.lineEnd = base + fromByte;
    }
    if (processor.marks.size() > marked) {
        processor.markFrom = processor.markEvery > 0
                                 ? processor.marks.back().lineEnd + processor.markEvery
                                 : TLineProcessor::kNoMark;
    }
}

// The same through the decoded text of the part, for what the processor does not take as it
// stands (another encoding, addresses rewritten, a filter).
// windowEnd: the window offset of the window's end.
void cutDecodedPart(const char* bytes, int64_t n, int64_t base, int64_t windowEnd, TxFileType type,
                    bool killSpace, TDecodedText& text, TLineProcessor& processor,
                    int64_t& lastKeptEnd) {
    // A part that is not the last ends after a line break: a sequence that the break cuts off
    // decodes as in the whole window when the part is decoded with as many bytes after it as the
    // window holds there, up to a lead's reach (their units are left out again).
    constexpr int64_t kReach = 7;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    const int64_t pad = std::min(kReach, windowEnd - (base + n));
    QByteArray padded;
    const char* source = bytes;
    if (type == txUTF8 && pad > 0 &&
        std::any_of(b + std::max<int64_t>(0, n - kReach), b + n,
                    [](unsigned char c) { return c >= 0xC0; })) {
        padded = QByteArray(bytes, static_cast<qsizetype>(n));
        padded.append(static_cast<qsizetype>(pad), '\n');
        source = padded.constData();
        DecodeWindow(source, ByteCount{n + pad}, type, false, text);
        text.SetSize(text.size() - pad);
    } else {
        DecodeWindow(bytes, ByteCount{n}, type, false, text);
    }
    processor.lastKeptEnd = -1;
    // The marks of kept lines are asked for in the part's char indices: a char stands at or
    // after the byte offset of its index, so none comes before the window offset asked for.
    const int64_t markBytes = processor.markFrom;
    const size_t marked = processor.marks.size();
    if (markBytes != TLineProcessor::kNoMark) {
        processor.markFrom = std::max<int64_t>(0, markBytes - base);
    }
    CutText(text.data(), text.size(), killSpace, processor, TProgressFn());
    const int64_t sourceBytes = source == bytes ? n : n + pad;
    if (processor.lastKeptEnd >= 0) {
        lastKeptEnd = base + WindowByteOffsetOfChar(source, ByteCount{sourceBytes}, type,
                                                    ByteCount{0}, processor.lastKeptEnd)
                                 .get();
    }
    if (markBytes != TLineProcessor::kNoMark) {
        markedAtBytes(processor, marked, source, sourceBytes, base, type);
    }
}

void cutPart(const char* bytes, int64_t n, int64_t base, int64_t windowEnd, bool last,
             TxFileType type, bool killSpace, TDecodedText& text, TLineProcessor& processor,
             int64_t& lastKeptEnd) {
    if (processor.TakesEncodedLines()) {
        cutPlainPart(bytes, n, base, windowEnd, last, type, killSpace, text, processor,
                     lastKeptEnd);
    } else {
        cutDecodedPart(bytes, n, base, windowEnd, type, killSpace, text, processor, lastKeptEnd);
    }
}

} // namespace

ByteCount StreamPartBytes() {
    return ByteCount{partBytes.load(std::memory_order_relaxed)};
}

void SetStreamPartBytesForTesting(ByteCount bytes) {
    partBytes = bytes > ByteCount{0} ? bytes.get() : kPartBytes;
}

void CutStreamed(TFileWindowReader& reader, TTailReadBuffer& buffer, TDecodedText& text,
                 TxFileType type, bool killSpace, TLineProcessor& processor,
                 const TProgressFn& progress, ByteCount& bomBytes, int64_t& lastKeptEnd,
                 const TPartsResume* resume,
                 const std::function<void(const TPartsResume&)>& onResumePoint) {
    if (resume == nullptr) {
        lastKeptEnd = -1;
    }
    const int64_t windowEnd = reader.countBytes().get();
    ReadWindowInParts(
        reader, buffer, StreamPartBytes(), ByteCount{0}, type, progress, bomBytes,
        [&](const char* part, int64_t windowOffset, int64_t bytes, bool last) {
            cutPart(part, bytes, windowOffset, windowEnd, last, type, killSpace, text, processor,
                    lastKeptEnd);
            return bytes;
        },
        resume, onResumePoint);
}

void CutWindowStart(const char* bytes, int64_t n, int64_t windowEnd, TxFileType type,
                    bool killSpace, TDecodedText& text, TLineProcessor& processor,
                    int64_t& lastKeptEnd) {
    lastKeptEnd = -1;
    cutPart(bytes, n, 0, windowEnd, false, type, killSpace, text, processor, lastKeptEnd);
}

void CutWindowBytes(const char* bytes, ByteCount count, ByteCount bomBytes, TxFileType type,
                    bool killSpace, TDecodedText& text, TLineProcessor& processor,
                    const TProgressFn& progress, int64_t& lastKeptEnd) {
    lastKeptEnd = -1;
    const int64_t bom = std::min(bomBytes.get(), count.get());
    cutPart(bytes + bom, count.get() - bom, bom, count.get(), true, type, killSpace, text,
            processor, lastKeptEnd);
    if (progress) {
        progress(100);
    }
}

} // namespace wexlo
