// The plain way through a read window of any encoding (UTF-32 is decoded a character a byte, as
// DecodeWindow decodes it; UTF-16 parts begin and end at unit boundaries): the window is read,
// cut and decoded a part at a time, so that neither its bytes nor its text are ever held whole,
// and a line that needs no change goes to the kept lines as its bytes stand. The lines and every
// count are the ones that reading the window whole, decoding it (DecodeWindow) and cutting it
// (CutText) give.
#pragma once

#include "engine/TailCut.h"
#include "engine/TailRead.h"

namespace wexlo {

// Cuts the window that reader reads (nothing read yet) into processor, StreamPartBytes at a time
// in buffer (a part grows to hold a line longer than it), decoding in text what is not taken as
// it stands. bomBytes receives the length of the byte-order mark skipped at the file's start,
// lastKeptEnd the window offset (the mark included) where the last shown line's break stands,
// -1 when no line was shown. Throws what reading throws. resume and onResumePoint go to
// ReadWindowInParts: with resume, processor and lastKeptEnd are what they were at that point.
void CutStreamed(TFileWindowReader& reader, TTailReadBuffer& buffer, TDecodedText& text,
                 TxFileType type, bool killSpace, TLineProcessor& processor,
                 const TProgressFn& progress, ByteCount& bomBytes, int64_t& lastKeptEnd,
                 const TPartsResume* resume = nullptr,
                 const std::function<void(const TPartsResume&)>& onResumePoint = {});
// The bytes of one part (1 MB unless a test set it).
ByteCount StreamPartBytes();
// Sets the part size (0 gives the default back), so that tests can make windows of many parts.
void SetStreamPartBytesForTesting(ByteCount bytes);

// Cuts the first n bytes of a window of windowEnd bytes that starts past the file's start, as
// CutStreamed cuts them: bytes[0, n) are the window's, n ends after a line break.
void CutWindowStart(const char* bytes, int64_t n, int64_t windowEnd, TxFileType type,
                    bool killSpace, TDecodedText& text, TLineProcessor& processor,
                    int64_t& lastKeptEnd);

// The same over a window held whole: bytes[0, count), whose first bomBytes are a skipped mark.
void CutWindowBytes(const char* bytes, ByteCount count, ByteCount bomBytes, TxFileType type,
                    bool killSpace, TDecodedText& text, TLineProcessor& processor,
                    const TProgressFn& progress, int64_t& lastKeptEnd);

} // namespace wexlo
