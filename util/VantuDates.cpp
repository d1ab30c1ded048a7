#include "util/VantuDates.h"

#include "util/VantuStrings.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace wexlo {

namespace {

constexpr qint64 kMsPerDay = 86400000;
// 1 January 0001 and the last millisecond of 31 December 9999: every value is brought into
// this range, so no date-time number makes a conversion fail or a year longer than 4 digits.
constexpr double kFirstDay = -(693593.0 + 86399999.0 / 86400000.0);
constexpr double kLastDay = 2958465.0 + 86399999.0 / 86400000.0;

QDate epoch() {
    return QDate(1899, 12, 30);
}

struct DayAndTime {
    QDate date;
    int msOfDay = 0; // 0 .. 86399999
};

// The value is rounded to the millisecond before it is split, so that 09:05:03 held as a
// double slightly below it still reads 09:05:03. The day is the integral part counted toward
// zero and the time of day is the absolute fraction, so -1.25 is 29 December 1899 06:00.
DayAndTime split(TDateTime dt) {
    if (std::isnan(dt))
        dt = 0;
    if (dt < kFirstDay)
        dt = kFirstDay;
    if (dt > kLastDay)
        dt = kLastDay;
    const qint64 total = std::llround(dt * double(kMsPerDay));
    const qint64 days = total / kMsPerDay;
    DayAndTime r;
    r.date = epoch().addDays(days);
    r.msOfDay = int(std::llabs(total) % kMsPerDay);
    return r;
}

QString two(int v) {
    return PadLeftChar(ByteToText(v), 2, QLatin1Char('0'));
}

QString three(int v) {
    return PadLeftChar(WordToText(v), 3, QLatin1Char('0'));
}

QString yearText(const QDate& d) {
    return PadLeft(IntToText(d.year()), 4);
}

QString hms(const QString& sep, int msOfDay) {
    const int seconds = msOfDay / 1000;
    return two(seconds / 3600) + sep + two(seconds / 60 % 60) + sep + two(seconds % 60);
}

// The locale's long time format without its time-zone field ("t"), which the program's
// texts never show, together with the blanks and brackets that only framed it.
QString longTimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out.append(c);
    }
    out.replace(QLatin1String("()"), QString());
    out = out.simplified();
    return out;
}

QString shortDate(const QLocale& locale, const DayAndTime& v) {
    return locale.toString(v.date, QLocale::ShortFormat);
}

QString longDate(const QLocale& locale, const DayAndTime& v) {
    return locale.toString(v.date, QLocale::LongFormat);
}

QTime timeOf(const DayAndTime& v) {
    return QTime::fromMSecsSinceStartOfDay(v.msOfDay);
}

QString shortTime(const QLocale& locale, const DayAndTime& v) {
    return locale.toString(timeOf(v), QLocale::ShortFormat);
}

QString longTime(const QLocale& locale, const DayAndTime& v) {
    return locale.toString(timeOf(v), longTimeFormatWithoutZone(locale));
}

} // namespace

QString CutToken(QString& S, QChar Sep) {
    const qsizetype p = S.indexOf(Sep);
    if (p < 0) {
        const QString token = TrimLeftCtl(S);
        S.clear();
        return token;
    }
    const QString token = TrimLeftCtl(S.left(p));
    S.remove(0, p + 1);
    return token;
}

namespace {
bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
} // namespace

QString FromFirstDigit(const QString& S) {
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (isAsciiDigit(S[i]))
            return S.mid(i);
    }
    return QString();
}

QString LeadingDigits(const QString& S) {
    qsizetype n = 0;
    while (n < S.size() && isAsciiDigit(S[n]))
        ++n;
    return S.left(n);
}

int FullYear(int Y) {
    // The two-digit year window: below it the year is in this century, else in the last.
    constexpr int kCenturyWindow = 50;
    if (Y < kCenturyWindow)
        return Y + 2000;
    if (Y <= 100)
        return Y + 1900;
    return Y;
}

QString DateToDMY(const QString& Sep, TDateTime D) {
    const QString sep = Sep.isEmpty() ? QStringLiteral("/") : Sep;
    const DayAndTime v = split(D);
    return two(v.date.day()) + sep + two(v.date.month()) + sep + yearText(v.date);
}

QString DateToYMD(TDateTime D) {
    const DayAndTime v = split(D);
    return yearText(v.date) + two(v.date.month()) + two(v.date.day());
}

QString TimeToHMS(TDateTime T) {
    return hms(QStringLiteral(":"), split(T).msOfDay);
}

QString TimeToHMSCompact(TDateTime T) {
    return hms(QString(), split(T).msOfDay);
}

QString TimeToSecondsMs(TDateTime T) {
    const int ms = split(T).msOfDay;
    return IntToText(ms / 1000) + QLatin1Char('.') + three(ms % 1000);
}

QString DateTimeToStamp(TDateTime DT) {
    return DateToYMD(DT) + TimeToHMSCompact(DT);
}

QString DateTimeToDMYHMS(TDateTime DT) {
    return DateToDMY(QStringLiteral("/"), DT) + QLatin1Char(' ') + TimeToHMS(DT);
}

QString DayMonthYearToYMD(int Day, int Month, int Year) {
    const QChar zero = QLatin1Char('0');
    return PadLeftChar(IntToText(FullYear(Year)), 4, zero) +
           PadLeftChar(IntToText(Month), 2, zero) + PadLeftChar(IntToText(Day), 2, zero);
}

TDateTime DateTimeFromQt(const QDateTime& dt) {
    if (!dt.isValid())
        return 0;
    const QDateTime local = dt.toLocalTime();
    const qint64 days = epoch().daysTo(local.date());
    const double fraction = double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the time of day still counts forward from midnight: it is taken away
    // from the (negative) day number.
    return days < 0 ? double(days) - fraction : double(days) + fraction;
}

QDateTime DateTimeToQt(TDateTime dt) {
    const DayAndTime v = split(dt);
    return QDateTime(v.date, timeOf(v));
}

TDateTime Now() {
    return DateTimeFromQt(QDateTime::currentDateTime());
}

TDateTime MsToDateTime(qint64 ms) {
    return double(ms) / double(kMsPerDay);
}

QString FormatDateTime(const QString& format, TDateTime dt) {
    const QLocale locale;
    const DayAndTime v = split(dt);
    QStringList parts;
    for (const QString& token : format.split(QLatin1Char(' '))) {
        if (token == QLatin1String("c")) {
            QString text = shortDate(locale, v);
            if (v.msOfDay != 0)
                text += QLatin1Char(' ') + longTime(locale, v);
            parts.append(text);
        } else if (token == QLatin1String("ddddd")) {
            parts.append(shortDate(locale, v));
        } else if (token == QLatin1String("dddddd")) {
            parts.append(longDate(locale, v));
        } else if (token == QLatin1String("t")) {
            parts.append(shortTime(locale, v));
        } else if (token == QLatin1String("tt")) {
            parts.append(longTime(locale, v));
        } else {
            parts.append(token);
        }
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace wexlo
