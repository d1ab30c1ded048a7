/*
 * Text helpers that use 1-based positions, where 0 means "not found": searching, cutting, padding,
 * trimming, quoting, "O"/"Oui" boolean texts, integer and fixed-point formatting, lenient integer
 * reading, and locale-aware comparison. Case folding here is limited to ASCII letters plus a short
 * list of accented lower-case letters, so results do not depend on the locale. Only the two
 * comparison functions depend on the locale, and they use collators that each thread keeps and
 * rebuilds when the default locale changes. Integer reading stops at the first foreign character
 * instead of failing.
 */
#include "util/VantuStrings.h"

#include <QCollator>
#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace wexlo {

namespace {

// Only the ASCII capitals are folded: other letters must compare unchanged.
QString foldAsciiCapitals(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return out;
}

// The one place where Qt's 0-based index with -1 for none becomes a 1-based position.
int toPosition(qsizetype index) {
    return index < 0 ? 0 : int(index) + 1;
}

bool isCtlOrBlank(QChar c) {
    // Every code unit up to the space counts, so NUL, tab, CR and LF are all trimmed by the Ctl
    // functions.
    return c.unicode() <= 32;
}

} // namespace

int IntMin(int a, int b) {
    return a < b ? a : b;
}
int IntMax(int a, int b) {
    return a > b ? a : b;
}
int64_t Int64Min(int64_t a, int64_t b) {
    return a < b ? a : b;
}
int64_t Int64Max(int64_t a, int64_t b) {
    return a > b ? a : b;
}

// An empty SubStr gives 0. With AfterMatch the result is the position just past the match: "lo" in
// "hello" is at 4, and 4 + 2 gives 6.
int PosText(const QString& SubStr, const QString& S, bool IgnoreCase, bool AfterMatch) {
    if (SubStr.isEmpty())
        return 0;
    const qsizetype index =
        IgnoreCase ? foldAsciiCapitals(S).indexOf(foldAsciiCapitals(SubStr), 0, Qt::CaseSensitive)
                   : S.indexOf(SubStr, 0, Qt::CaseSensitive);
    if (index < 0)
        return 0;
    return AfterMatch ? toPosition(index) + int(SubStr.size()) : toPosition(index);
}

// Tries each start from the last possible one down to 0, so overlapping matches count: "ab" in
// "abab" gives 3. An empty SubStr gives the length plus one.
int LastPos(const QString& SubStr, const QString& S, bool IgnoreCase) {
    if (S.size() < SubStr.size())
        return 0;
    if (SubStr.isEmpty())
        return int(S.size()) + 1;
    const QString text = IgnoreCase ? foldAsciiCapitals(S) : S;
    const QString sub = IgnoreCase ? foldAsciiCapitals(SubStr) : SubStr;
    for (qsizetype start = text.size() - sub.size(); start >= 0; --start) {
        if (QStringView(text).mid(start, sub.size()) == sub)
            return toPosition(start);
    }
    return 0;
}

// EndMark is searched only after the end of StartMark, so "a[b]c" with "[" and "]" gives "b". An
// empty text between the marks looks the same as no match.
QString TextBetween(const QString& S, const QString& StartMark, const QString& EndMark) {
    if (StartMark.isEmpty() || EndMark.isEmpty())
        return QString();
    const qsizetype start = S.indexOf(StartMark, 0, Qt::CaseSensitive);
    if (start < 0)
        return QString();
    const qsizetype from = start + StartMark.size();
    const qsizetype end = S.indexOf(EndMark, from, Qt::CaseSensitive);
    if (end < 0)
        return QString();
    return S.mid(from, end - from);
}

QString Spaces(int N) {
    return N <= 0 ? QString() : QString(N, QLatin1Char(' '));
}

QString StrLeft(const QString& S, int N) {
    return N <= 0 ? QString() : S.left(N);
}

QString StrRight(const QString& S, int N) {
    return N <= 0 ? QString() : S.right(N);
}

// A Start below 1 is taken as 1, and a Count of 0 means "to the end": StrMid("hello", 2, 0) gives
// "ello", and StrMid("hello", 2, 3) gives "ell".
QString StrMid(const QString& S, int Start, int Count) {
    if (Count < 0)
        return QString();
    const qsizetype from = Start < 1 ? 0 : qsizetype(Start) - 1;
    if (from >= S.size())
        return QString();
    return Count == 0 ? S.mid(from) : S.mid(from, Count);
}

// A text longer than Width keeps its first Width characters instead of being padded.
// PadLeftChar("7", 3, '0') gives "007".
QString PadLeftChar(const QString& S, int Width, QChar Ch) {
    if (S.size() > Width)
        return StrLeft(S, Width);
    return QString(Width - S.size(), Ch) + S;
}

QString PadRightChar(const QString& S, int Width, QChar Ch) {
    if (S.size() > Width)
        return StrLeft(S, Width);
    return S + QString(Width - S.size(), Ch);
}

QString PadLeft(const QString& S, int Width) {
    return PadLeftChar(S, Width, QLatin1Char(' '));
}

QString PadRight(const QString& S, int Width) {
    return PadRightChar(S, Width, QLatin1Char(' '));
}

// Unlike PadRightChar, this never shortens a text that is already longer than Width.
QString FillRightChar(const QString& S, int Width, QChar Ch) {
    if (S.size() >= Width)
        return S;
    return S + QString(Width - S.size(), Ch);
}

QString FillRight(const QString& S, int Width) {
    return FillRightChar(S, Width, QLatin1Char(' '));
}

QString TrimCtl(const QString& S) {
    return TrimLeftCtl(TrimRightCtl(S));
}

QString TrimLeftCtl(const QString& S) {
    qsizetype i = 0;
    while (i < S.size() && isCtlOrBlank(S[i]))
        ++i;
    return S.mid(i);
}

QString TrimRightCtl(const QString& S) {
    qsizetype n = S.size();
    while (n > 0 && isCtlOrBlank(S[n - 1]))
        --n;
    return S.left(n);
}

// Each listed code point maps to the unaccented capital shown, and ASCII lower case maps to upper
// case. Every other character, including capitals with accents, is returned unchanged.
QChar UpperNoAccentChar(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
    case 224:
    case 226:
    case 228:
        return QLatin1Char('A');
    case 231:
        return QLatin1Char('C');
    case 232:
    case 233:
    case 234:
    case 235:
        return QLatin1Char('E');
    case 238:
    case 239:
        return QLatin1Char('I');
    case 244:
    case 246:
        return QLatin1Char('O');
    case 249:
    case 251:
    case 252:
        return QLatin1Char('U');
    default:
        break;
    }
    if (u >= u'a' && u <= u'z')
        return QChar(char16_t(u - 32));
    return c;
}

QString UpperNoAccent(const QString& S) {
    QString out = S;
    for (QChar& c : out)
        c = UpperNoAccentChar(c);
    return out;
}

// True for the empty text, and false as soon as any tab or other non-space character appears.
bool IsBlank(const QString& S) {
    for (QChar c : S) {
        if (c.unicode() != u' ')
            return false;
    }
    return true;
}

QString RemoveChar(const QString& S, QChar c) {
    QString out;
    out.reserve(S.size());
    for (QChar x : S) {
        if (x != c)
            out.append(x);
    }
    return out;
}

QString RemoveSpaces(const QString& S) {
    return RemoveChar(S, QLatin1Char(' '));
}

QString ReplaceChar(const QString& S, QChar Old, QChar New) {
    QString out = S;
    for (QChar& c : out) {
        if (c == Old)
            c = New;
    }
    return out;
}

// Replaces left to right without rescanning the inserted text, so "aaa" with "aa" replaced by "b"
// gives "ba". The empty-Old check keeps the search from stopping on the same place forever.
QString ReplaceAllText(const QString& S, const QString& Old, const QString& New) {
    if (Old.isEmpty())
        return S;
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = S.indexOf(Old, from, Qt::CaseSensitive);
        if (hit < 0) {
            out.append(QStringView(S).mid(from));
            return out;
        }
        out.append(QStringView(S).mid(from, hit - from));
        out.append(New);
        from = hit + Old.size();
    }
}

QString EncloseWith(const QString& S, QChar Q) {
    return Q + S + Q;
}

// Each Q is written twice: "it's" with an apostrophe gives "it''s", and QuoteWith then gives
// "'it''s'".
QString DoubleChar(const QString& S, QChar Q) {
    QString out;
    out.reserve(S.size());
    for (QChar c : S) {
        out.append(c);
        if (c == Q)
            out.append(c);
    }
    return out;
}

QString QuoteWith(const QString& S, QChar Q) {
    return EncloseWith(DoubleChar(S, Q), Q);
}

// Each end is stripped on its own: "(a" gives "a" and "()" gives "". A text shorter than two
// characters is returned as it is.
QString StripEnclosing(const QString& S, QChar First, QChar Last) {
    if (S.size() < 2)
        return S;
    QString out = S;
    if (out.front() == First)
        out.remove(0, 1);
    if (!out.isEmpty() && out.back() == Last)
        out.chop(1);
    return out;
}

QString BoolToON(bool b) {
    return b ? QStringLiteral("O") : QStringLiteral("N");
}

// Besides "O" and "o", only "oui" in any ASCII case, or with the listed accents, is true. Spaces
// around the text make it false.
bool TextToBool(const QString& S) {
    if (S == QLatin1String("O") || S == QLatin1String("o"))
        return true;
    return UpperNoAccent(S) == QLatin1String("OUI");
}

QString BoolToOuiNon(bool b) {
    return b ? QStringLiteral("Oui") : QStringLiteral("Non");
}

QString IntToText(int v, bool PlusSign) {
    // Through 64 bits so that the smallest int is written without negating it in int.
    const QString digits = QString::number(static_cast<qint64>(v));
    // Zero counts as non-negative here, so it is written "+0" when PlusSign is set.
    return PlusSign && v >= 0 ? QLatin1Char('+') + digits : digits;
}

QString IntToTextOrEmpty(int v) {
    return v == 0 ? QString() : IntToText(v);
}

// Only the low 8 bits are written: -1 gives "255" and 256 gives "0".
QString ByteToText(int v) {
    return QString::number(static_cast<uint32_t>(v) & 0xFFu);
}

QString WordToText(int v) {
    return QString::number(static_cast<uint32_t>(v) & 0xFFFFu);
}

// No space is inserted, so the noun should bring its own. Only counts of 2 and above take the
// plural "s": (3, " file") gives "3 files", and 0 stays singular.
QString CountWithNoun(int n, const QString& Noun) {
    QString out = IntToText(n) + Noun;
    if (n >= 2)
        out.append(QLatin1Char('s'));
    return out;
}

// Rounding is half away from zero on the value's first 15 significant decimal digits (all a
// double holds reliably), so 2.675 gives 2.68 and 0.125 gives 0.13 with two decimals. A value
// that rounds to zero is written without a minus sign. Large values are written in full fixed
// notation (digits past the fifteenth significant one are zeros); NaN and infinities are
// written "NAN", "INF" and "-INF".
QString FloatToFixedText(double Value, uint16_t Width, uint16_t Decimals, bool KeepPoint) {
    QString text;
    if (std::isnan(Value)) {
        text = QStringLiteral("NAN");
    } else if (std::isinf(Value)) {
        text = Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    } else {
        constexpr int kSignificant = 15;
        char buf[64];
        // Formats the magnitude with 14 decimals in exponent form, which gives the 15 significant
        // digits. The sign is added back at the end.
        std::snprintf(buf, sizeof buf, "%.*e", kSignificant - 1, std::fabs(Value));
        // buf is "d.dddddddddddddde[+-]xx".
        std::string digits;
        const char* p = buf;
        for (; *p && *p != 'e'; ++p) {
            if (*p >= '0' && *p <= '9')
                digits.push_back(*p);
        }
        // For 2.675 the digits are "267500000000000" and the exponent is 0.
        const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
        // Number of the digits kept: those down to the place of the last decimal.
        const long kept = long(exponent) + 1 + Decimals;
        std::string scaled; // the magnitude times 10^Decimals, rounded, as decimal digits
        // With 2 decimals, 2.675 keeps 3 digits, "267". A negative count, such as 0.0004 with 2
        // decimals, keeps none and so yields zero.
        for (long i = 0; i < kept; ++i)
            scaled.push_back(i < kSignificant ? digits[size_t(i)] : '0');
        // Looks at the first dropped digit, and only when one exists among the 15. For 0.005 with
        // 2 decimals, kept is 0, the digit is '5', the empty text carries into "1", and the result
        // is "0.01".
        if (kept >= 0 && kept < kSignificant && digits[size_t(kept)] >= '5') {
            long i = long(scaled.size()) - 1;
            while (i >= 0 && scaled[size_t(i)] == '9')
                scaled[size_t(i--)] = '0';
            if (i < 0)
                scaled.insert(scaled.begin(), '1');
            else
                ++scaled[size_t(i)];
        }
        // Leading zeros are removed, and then enough zeros are put back to leave one digit before
        // the point: 0.125 gives "13", then "013", then "0.13".
        const size_t firstNonZero = scaled.find_first_not_of('0');
        const bool isZero = firstNonZero == std::string::npos;
        scaled.erase(0, isZero ? scaled.size() : firstNonZero);
        if (scaled.size() < size_t(Decimals) + 1)
            scaled.insert(0, size_t(Decimals) + 1 - scaled.size(), '0');
        if (Decimals > 0)
            scaled.insert(scaled.size() - Decimals, 1, '.');
        // The isZero test keeps -0.001 with 2 decimals from becoming "-0.00".
        if (Value < 0 && !isZero)
            scaled.insert(0, 1, '-');
        text = QString::fromLatin1(scaled);
    }
    // Width only pads on the left and never cuts a longer text.
    text = PadLeft(text, IntMax(Width, int(text.size())));
    if (!KeepPoint) {
        // Uses the default locale's separator, so the same value can be written differently after
        // a change of locale.
        const QString separator = QLocale().decimalPoint();
        if (separator != QLatin1String("."))
            text.replace(QLatin1Char('.'), separator);
    }
    return text;
}

// Empty or all-space text gives 0. The prefixes "$", "x", "X" and "0x" switch to hex after an
// optional sign. A foreign character ends the reading and returns the digits read so far with no
// sign, so "-12a" gives 12 while "-12" gives -12.
int TextToInt(const QString& S) {
    const qsizetype n = S.size();
    qsizetype i = 0;
    while (i < n && S[i].unicode() == u' ')
        ++i;
    if (i == n)
        return 0;
    bool negative = false;
    if (S[i].unicode() == u'-') {
        negative = true;
        ++i;
    } else if (S[i].unicode() == u'+') {
        ++i;
    }
    bool hex = false;
    if (i < n && (S[i].unicode() == u'$' || S[i].unicode() == u'x' || S[i].unicode() == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && S[i].unicode() == u'0' &&
               (S[i + 1].unicode() == u'x' || S[i + 1].unicode() == u'X')) {
        hex = true;
        i += 2;
    }
    // Unsigned with wrap-around: the 32-bit pattern is the result, as the stored values expect.
    uint32_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = S[i].unicode();
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return static_cast<int>(value); // a wrong character: the sign is not applied
        if (hex) {
            // At most eight hex digits join, so "FFFFFFFF" comes back as the pattern with all bits
            // set.
            if (value > 0x0FFFFFFFu)
                return static_cast<int>(value);
            value = value * 16u + digit;
        } else {
            // A digit is refused once the value already exceeds 214748364, which returns the
            // digits so far: "4294967295" gives 429496729. "2147483648" still joins its last digit
            // and comes back as that 32-bit pattern.
            if (value > 214748364u)
                return static_cast<int>(value);
            value = value * 10u + digit;
        }
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

namespace {

// One collator per thread and comparison kind, rebuilt when the default locale changes.
struct ThreadCollators {
    // The locale the collators were built for, compared with the current default on each call.
    QLocale locale;
    QCollator insensitive;
    QCollator sensitive;
    explicit ThreadCollators(const QLocale& l) : locale(l), insensitive(l), sensitive(l) {
        insensitive.setCaseSensitivity(Qt::CaseInsensitive);
        sensitive.setCaseSensitivity(Qt::CaseSensitive);
    }
};

ThreadCollators& collators() {
    // Each thread holds its own collators, so no QCollator is shared between threads.
    thread_local std::unique_ptr<ThreadCollators> held;
    const QLocale current;
    if (!held || held->locale != current)
        held = std::make_unique<ThreadCollators>(current);
    return *held;
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// The result is -1, 0 or 1. Case is ignored, so "abc" and "ABC" compare as equal.
int XCompareText(const QString& a, const QString& b) {
    return sign(collators().insensitive.compare(a, b));
}

int XCompareStr(const QString& a, const QString& b) {
    const int r = sign(collators().sensitive.compare(a, b));
    if (r != 0 || a == b)
        return r;
    // Texts that differ only in characters the collation ignores still get a fixed order, so
    // that a sorted list that counts letter case never takes two different texts for one.
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

} // namespace wexlo
