// Text and number helpers of the utility library.
//
// Texts are QString (UTF-16 code units). Positions are 1-based and 0 means "not found".
// Case-insensitive searching folds only the ASCII capitals A to Z. None of these functions
// raises or reports an error: conversions yield a value, cuts and pads clamp to the text.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace wexlo {

// Numbers.
int IntMin(int a, int b);
int IntMax(int a, int b);
int64_t Int64Min(int64_t a, int64_t b);
int64_t Int64Max(int64_t a, int64_t b);

// Searching (1-based results, 0 for none).
// First occurrence of SubStr in S; 0 when absent or SubStr is empty. With AfterMatch the
// position just after the match.
int PosText(const QString& SubStr, const QString& S, bool IgnoreCase = false,
            bool AfterMatch = false);
// Last occurrence of SubStr in S; an empty SubStr gives the length of S plus 1.
int LastPos(const QString& SubStr, const QString& S, bool IgnoreCase = false);
// The text between the first StartMark and the first EndMark at or after its end; empty when
// either is missing (an empty mark is never found). Case-sensitive.
QString TextBetween(const QString& S, const QString& StartMark, const QString& EndMark);

// Cutting and padding.
QString Spaces(int N);
QString StrLeft(const QString& S, int N);
QString StrRight(const QString& S, int N);
// Count characters from the 1-based Start; Count 0 means to the end. Start below 1 counts as 1;
// a Start past the end or a negative Count gives the empty text.
QString StrMid(const QString& S, int Start, int Count = 0);
// A longer S is cut to its first Width characters (also when padding on the left).
QString PadLeftChar(const QString& S, int Width, QChar Ch);
QString PadRightChar(const QString& S, int Width, QChar Ch);
QString PadLeft(const QString& S, int Width);
QString PadRight(const QString& S, int Width);
// Appends Ch up to Width; a longer S is returned whole.
QString FillRightChar(const QString& S, int Width, QChar Ch);
QString FillRight(const QString& S, int Width);

// Trimming of blanks and control characters (codes 0 to 32) at one or both ends.
QString TrimCtl(const QString& S);
QString TrimLeftCtl(const QString& S);
QString TrimRightCtl(const QString& S);

// Characters.
QChar UpperNoAccentChar(QChar c);
QString UpperNoAccent(const QString& S);
// True for the empty text and a text of spaces (code 32) only; a tab makes it false.
bool IsBlank(const QString& S);
QString RemoveChar(const QString& S, QChar c);
QString RemoveSpaces(const QString& S);
QString ReplaceChar(const QString& S, QChar Old, QChar New);
// Every Old replaced by New, left to right without overlap; an empty Old changes nothing.
QString ReplaceAllText(const QString& S, const QString& Old, const QString& New);

// Quoting.
QString EncloseWith(const QString& S, QChar Q);
QString DoubleChar(const QString& S, QChar Q);
// Every Q inside doubled, then the whole enclosed in Q.
QString QuoteWith(const QString& S, QChar Q);
QString StripEnclosing(const QString& S, QChar First, QChar Last);

// Booleans and numbers as text.
QString BoolToON(bool b);
// "O", "o", or a text that reads "OUI" through UpperNoAccent; anything else is false.
bool TextToBool(const QString& S);
QString BoolToOuiNon(bool b);
QString IntToText(int v, bool PlusSign = false);
QString IntToTextOrEmpty(int v);
QString ByteToText(int v);
QString WordToText(int v);
QString CountWithNoun(int n, const QString& Noun);
// Fixed notation with Decimals digits, right-aligned to Width; unless KeepPoint the point
// becomes the user's decimal separator (from the default QLocale).
QString FloatToFixedText(double Value, uint16_t Width, uint16_t Decimals, bool KeepPoint);
// The one lenient conversion of text to a 32-bit integer; never fails.
int TextToInt(const QString& S);

// Locale-aware comparison ignoring letter case, as string lists compare by default:
// negative, zero or positive. Safe to call from any thread.
int XCompareText(const QString& a, const QString& b);
// Locale-aware comparison with letter case counting.
int XCompareStr(const QString& a, const QString& b);

} // namespace wexlo
