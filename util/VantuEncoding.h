// Text encodings of followed files: their names, a guess from a file's first bytes, the length of
// a leading byte-order mark, and a UTF-8 to UTF-16 decoder with a counting mode.
#pragma once

#include <QString>

namespace wexlo {

// The encodings a followed file is read in. The ordinals are stored in definitions: keep them.
enum TxFileType : int {
    txAnsiOrByte = 0, // bytes in the ANSI code page (Windows-1252), or unknown
    txUTF8 = 1,
    txUTF16 = 2,    // little-endian
    txUTF16BIG = 3, // big-endian
    txUTF32 = 4,    // little-endian
    txUTF32BIG = 5, // big-endian
    txRTF = 6,      // rich text
    txWDOC = 7,     // compound document of a word processor
    txOEMOrByte = 8 // bytes in the OEM code page (850); only ever chosen by the user
};

// The short display name of an encoding, taken from the low 7 bits of value: "Ansi/B", "UTF8",
// "UTF16", "UTF16B", "UTF32", "UTF32B", "RTF", "DOC", "OEM/B"; "?" for any other value.
QString FileTypeName(int value);

// Guesses the encoding of a file from its first bytes. A byte-order mark or a file signature in
// the first 6 bytes decides (FF FE 00 00, FF FE, FE FF, EF BB BF, "{\r", D0 CF 11, 00 00 FE FF, in
// this order). Without one, and with guessUtf8, the first 4097 bytes are scanned: the file is
// txUTF8 when it holds a high byte and every sequence that starts before the last six bytes read
// has the form of UTF-8 (overlong and five- or six-byte forms included). Everything else is
// txAnsiOrByte, and so is every failure: a missing or unreadable file, a folder, the name
// ":STDIN" (standard input, never a file), and anything that is not a regular file. A FIFO or a
// device is never opened, so a call can never block. Never throws; reads at most 4097 bytes.
TxFileType DetectFileType(const QString& fileName, bool guessUtf8) noexcept;

// The number of bytes of the byte-order mark of `type` at the front of data: 3 for EF BB BF in
// txUTF8, 2 for FF FE in txUTF16 and FE FF in txUTF16BIG, 4 for FF FE 00 00 in txUTF32 and
// 00 00 FE FF in txUTF32BIG; 0 otherwise (no mark, too few bytes, any other encoding). A reader
// whose window starts at file offset 0 skips these bytes, so the mark is never part of the first
// line; they still count as bytes of the window.
int ByteOrderMarkLength(TxFileType type, const char* data, qint64 size) noexcept;

// Decodes UTF-8 bytes into UTF-16 units, or counts them when dest is null.
//
// Reads source[0 .. sourceBytes) and never at or beyond source + sourceBytes; writes at most
// maxDestChars units to dest. Returns the number of units produced (dest given) or counted (dest
// null). In counting mode sourceUsed receives the number of source bytes consumed for the units
// counted; in decoding mode it is left as it was. A null source gives 0 and leaves sourceUsed.
// Negative sizes count as 0.
//
// ASCII bytes (line breaks included) are copied unchanged. A character of four bytes
// (U+10000 to U+10FFFF) becomes a surrogate pair; a pair is never split, so when only one unit
// of room is left before maxDestChars the call stops short of it (in both modes alike). Every
// malformed sequence gives one U+00BF: a byte that cannot start a character, a sequence cut
// short by a byte that is not a continuation byte (the bytes up to it are consumed) or by the end
// of the source (the lead byte alone is consumed), an overlong form, a surrogate encoded in
// UTF-8, U+FFFE and U+FFFF, values above U+10FFFF and forms of five to seven bytes; the byte
// FF followed by seven continuation bytes gives U+FFFF. Since every unit takes at least one byte,
// a dest of sourceBytes units always holds the whole source. Units of dest past the returned
// count (but below maxDestChars) may have been written as scratch. Allocates nothing.
int Utf8ToUtf16Buffer(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                      int sourceBytes) noexcept;

// Decodes followed text of the type txAnsiOrByte into UTF-16 units, or counts them when dest is
// null: where the bytes hold a character in UTF-8 (two to four bytes that Utf8ToUtf16Buffer reads
// as a character, not as U+00BF: well-formed, in the shortest form, no surrogate, neither U+FFFE
// nor U+FFFF, at most U+10FFFF) it gives that character; every other byte gives its one
// Windows-1252 character (ASCII bytes unchanged). So Linux text in UTF-8 that the detection calls
// ANSI reads right, and Windows-1252 text reads as before. Sizes, bounds, sourceUsed, the counting
// mode and the never-split pairs are as for Utf8ToUtf16Buffer; a dest of sourceBytes units always
// holds the whole source. A sequence cut by the end of the source is not a character: its bytes
// give one Windows-1252 character each. Allocates nothing.
int AnsiToUtf16Buffer(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                      int sourceBytes) noexcept;

// Whether Utf8ToUtf16Buffer and AnsiToUtf16Buffer may use its block-wise decoder for processors
// with AVX2 when the processor has it (the default), or only the portable one; both give the same
// results. For tests that check both on one machine. Returns the previous setting.
bool SetUtf8VectorDecoding(bool allowed) noexcept;

// Whether the processor has what the block-wise decoder of Utf8ToUtf16Buffer needs.
bool Utf8VectorDecodingAvailable() noexcept;

} // namespace wexlo
