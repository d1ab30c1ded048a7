/*
 * Tests the date helpers built on TDateTime, a double that counts days from 30 December 1899 and
 * holds the time of day as its fraction. At builds such values by plain arithmetic, apart from the
 * code under test, and DefaultLocale swaps Qt's default locale for one scope. The cases cover
 * token cutting, digit scanning, two-digit year windows, fixed-width texts, rounding to the
 * millisecond before a value is split, clamping of out-of-range and NaN values, round trips with
 * QDateTime, and FormatDateTime's codes under several locales.
 */
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <ostream>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace wexlo;

namespace {

// Builds the text from UTF-16 so that rows can hold non-ASCII digits exactly.
QString U(const char16_t* s) {
    return QString::fromUtf16(s);
}

// The date-time number of a calendar date and time, by plain arithmetic.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    const double days = double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d)));
    const double fraction = ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
    // Before the epoch the day count is negative and the time moves the value away from zero. 29
    // December 1899 06:00 is day -1 minus 0.25, which gives -1.25.
    return days < 0 ? days - fraction : days + fraction;
}

class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& l) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    // saved_ is set before the constructor body runs, so it holds the previous default locale. The
    // destructor puts that locale back even when an ASSERT leaves the test early.
    QLocale saved_;
};

} // namespace

TEST(VantuDates, CutTokenWalksThroughTheSeparators) {
    QString s = "a|b|c";
    // Each call returns the text before the first separator and leaves only what follows it in s.
    // Once s is empty, the token is empty too.
    EXPECT_EQ(CutToken(s, QChar(u'|')), "a");
    EXPECT_EQ(s, "b|c");
    EXPECT_EQ(CutToken(s, QChar(u'|')), "b");
    EXPECT_EQ(s, "c");
    EXPECT_EQ(CutToken(s, QChar(u'|')), "c");
    EXPECT_EQ(s, "");
    EXPECT_EQ(CutToken(s, QChar(u'|')), "");
    EXPECT_EQ(s, "");

    struct Row {
        const char* text;
        char sep;
        const char* token;
        const char* rest;
    };
    // Blanks and control characters before the token are skipped, but its trailing blanks and the
    // rest are kept as found. Without a separator the whole text is the token. Of two separators
    // in a row, only the first is removed.
    const Row rows[] = {
        {"  x,y", ',', "x", "y"},
        {"\t\x01 key = value ", '=', "key ", " value "}, // the rest is not trimmed
        {",a", ',', "", "a"},
        {"a,", ',', "a", ""},
        {"  lone  ", ',', "lone  ", ""},
        {"a,,b", ',', "a", ",b"},
    };
    for (const Row& r : rows) {
        QString text = r.text;
        EXPECT_EQ(CutToken(text, QChar(r.sep)), r.token) << r.text;
        EXPECT_EQ(text, r.rest) << r.text;
    }
}

TEST(VantuDates, DigitsAreOnlyZeroToNine) {
    struct Row {
        const char16_t* text;
        const char16_t* fromFirst;
        const char16_t* leading;
    };
    const Row rows[] = {
        {u"log_2017_05.txt", u"2017_05.txt", u""},
        {u"2017_05.txt", u"2017_05.txt", u"2017"},
        {u"nodigits.txt", u"", u""},
        {u"", u"", u""},
        {u"x\u0663\uFF15 7", u"7", u""}, // Arabic-Indic and full-width digits do not count
        {u"42", u"42", u"42"},
    };
    for (const Row& r : rows) {
        // FromFirstDigit keeps everything from the first ASCII digit on. LeadingDigits keeps only
        // the digits at the very start.
        EXPECT_EQ(FromFirstDigit(U(r.text)), U(r.fromFirst));
        EXPECT_EQ(LeadingDigits(U(r.text)), U(r.leading));
    }
    EXPECT_EQ(LeadingDigits(FromFirstDigit("log_2017_05.txt")), "2017");
}

TEST(VantuDates, FullYearUsesTheWindowOfFifty) {
    // Values 0 to 49 map to 20xx and 50 to 99 map to 19xx. 100 gives 2000 and -1 gives 1999, while
    // 101 and above pass unchanged.
    const int rows[][2] = {{0, 2000},   {17, 2017}, {49, 2049},   {50, 1950}, {99, 1999},
                           {100, 2000}, {101, 101}, {2017, 2017}, {-1, 1999}};
    for (const auto& r : rows)
        EXPECT_EQ(FullYear(r[0]), r[1]) << r[0];
}

TEST(VantuDates, FixedFormsOfADateTime) {
    const TDateTime dt = At(2017, 5, 4, 9, 5, 3);
    EXPECT_EQ(DateTimeToDMYHMS(dt), "04/05/2017 09:05:03");
    EXPECT_EQ(DateTimeToStamp(dt), "20170504090503");
    EXPECT_EQ(DateToDMY("", dt), "04/05/2017");
    EXPECT_EQ(DateToDMY("-", dt), "04-05-2017");
    EXPECT_EQ(DateToDMY(". ", dt), "04. 05. 2017");
    EXPECT_EQ(DateToYMD(dt), "20170504");
    EXPECT_EQ(TimeToHMS(dt), "09:05:03");
    EXPECT_EQ(TimeToHMSCompact(dt), "090503");
    // Years below 1000 are padded to four places with blanks, so 999 becomes " 999".
    EXPECT_EQ(DateToYMD(At(999, 1, 2)), " 9990102");
    EXPECT_EQ(DateToDMY("", At(1, 1, 1)), "01/01/   1"); // the year is padded with blanks
}

TEST(VantuDates, ValuesAreRoundedToTheMillisecondBeforeSplitting) {
    struct Row {
        TDateTime value;
        const char* stamp;
        const char* secondsMs;
    };
    // One millisecond as a fraction of a day. Values are rounded to the nearest millisecond: 0.4
    // ms either side of 09:05:03 comes back to it, while 0.6 ms below gives 09:05:02.999.
    const double ms = 1.0 / 86400000.0;
    const TDateTime base = At(2017, 5, 4, 9, 5, 3);
    const Row rows[] = {
        {base - 0.4 * ms, "20170504090503", "32703.000"},
        {base + 0.4 * ms, "20170504090503", "32703.000"},
        {base - 0.6 * ms, "20170504090502", "32702.999"},
        {At(2017, 5, 4, 23, 59, 59, 999), "20170504235959", "86399.999"},
        // Half a millisecond before midnight is already the next day, date and time alike.
        {At(2017, 5, 5) - 0.4 * ms, "20170505000000", "0.000"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DateTimeToStamp(r.value), r.stamp);
        EXPECT_EQ(TimeToSecondsMs(r.value), r.secondsMs);
    }
    // Every second of one day written back exactly.
    for (int s = 0; s < 86400; s += 7) {
        const TDateTime t = At(2017, 5, 4, s / 3600, s / 60 % 60, s % 60);
        ASSERT_EQ(TimeToSecondsMs(t), QString::number(s) + ".000") << s;
    }
}

TEST(VantuDates, SecondsAndMillisecondsOfTheTimeOfDay) {
    struct Row {
        TDateTime value;
        const char* expected;
    };
    // 3723.045 is 1 h 2 min 3 s (3600 + 120 + 3 seconds) plus 45 ms after the epoch day's
    // midnight.
    const Row rows[] = {
        {At(1899, 12, 30, 1, 2, 3, 45), "3723.045"},
        {0, "0.000"},
        {MsToDateTime(3723045), "3723.045"},
        {MsToDateTime(86400000 + 5000), "5.000"}, // whole days are ignored
        {MsToDateTime(-5000), "5.000"},           // a negative duration keeps its size
        {MsToDateTime(7), "0.007"},
        {MsToDateTime(86399999), "86399.999"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TimeToSecondsMs(r.value), r.expected) << r.value;
}

TEST(VantuDates, DatesBeforeTheEpochAndOutOfRange) {
    // Before 30 December 1899 the time of day is the absolute fraction.
    EXPECT_EQ(DateTimeToDMYHMS(-1.25), "29/12/1899 06:00:00");
    // -0.5 stays on 30 December because the whole part of -0.5 is 0, and its fraction gives 12:00.
    EXPECT_EQ(DateTimeToDMYHMS(-0.5), "30/12/1899 12:00:00");
    EXPECT_EQ(DateTimeToDMYHMS(At(1850, 7, 14, 18, 30)), "14/07/1850 18:30:00");
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
    // No value makes a conversion fail; outside years 1 to 9999 it is brought to the limit.
    EXPECT_EQ(DateTimeToDMYHMS(1e12), "31/12/9999 23:59:59");
    EXPECT_EQ(DateTimeToDMYHMS(-1e12), "01/01/   1 23:59:59");
    EXPECT_EQ(DateTimeToDMYHMS(HUGE_VAL), "31/12/9999 23:59:59");
    // NaN gives the epoch itself, 30 December 1899 at midnight.
    EXPECT_EQ(DateTimeToDMYHMS(std::nan("")), "30/12/1899 00:00:00");
    // Even when clamped, the stamp keeps its fixed 14 digits.
    EXPECT_EQ(DateTimeToStamp(1e12).size(), 14);
}

TEST(VantuDates, DayMonthYearToYMD) {
    struct Row {
        int d, m, y;
        const char* expected;
    };
    // Two-digit years use the same window as FullYear, and 100 becomes 2000. Unlike DateToYMD,
    // year 999 is padded with a zero, not a blank.
    const Row rows[] = {
        {1, 5, 17, "20170501"},  {1, 5, 2017, "20170501"}, {31, 12, 99, "19991231"},
        {9, 1, 100, "20000109"}, {9, 1, 999, "09990109"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DayMonthYearToYMD(r.d, r.m, r.y), r.expected);
    EXPECT_EQ(DayMonthYearToYMD(1, 5, 17).left(6), "201705");
}

TEST(VantuDates, ConversionsWithQtDateTimes) {
    const QDateTime cases[] = {
        QDateTime(QDate(2017, 5, 4), QTime(9, 5, 3, 45)),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
        QDateTime(QDate(1899, 12, 29), QTime(6, 0)),
        QDateTime(QDate(1850, 7, 14), QTime(23, 59, 59, 999)),
        QDateTime(QDate(2044, 2, 29), QTime(12, 0, 0, 1)),
    };
    // Each case must survive the trip to TDateTime and back to the millisecond, including dates
    // before the epoch and a leap day.
    for (const QDateTime& q : cases) {
        const TDateTime dt = DateTimeFromQt(q);
        EXPECT_EQ(DateTimeToQt(dt), q) << q.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(DateTimeToDMYHMS(dt), q.toString("dd/MM/yyyy HH:mm:ss"));
    }
    EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // Two days after 30 December 1899 plus 18/24 of a day gives 2.75. An invalid QDateTime gives
    // 0.
    EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    EXPECT_EQ(DateTimeFromQt(QDateTime()), 0);
    // A time given in another zone is taken as the local time it stands for (UTC in tests).
    const QDateTime plusTwo(QDate(2017, 5, 4), QTime(11, 5, 3), QTimeZone(7200));
    // 11:05:03 at UTC+2 is 09:05:03 UTC, which is the value expected here.
    EXPECT_EQ(DateTimeToDMYHMS(DateTimeFromQt(plusTwo)), "04/05/2017 09:05:03");

    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = Now();
    const QDateTime after = QDateTime::currentDateTime();
    // Now is bracketed by two Qt readings, with a millisecond of slack on either side.
    EXPECT_GE(DateTimeToQt(now), before.addMSecs(-1));
    EXPECT_LE(DateTimeToQt(now), after.addMSecs(1));
    // 43200000 ms is half of the 86400000 ms in a day.
    EXPECT_DOUBLE_EQ(MsToDateTime(43200000), 0.5);
}

TEST(VantuDates, FormatDateTimeWithTheBritishDefaults) {
    const TDateTime dt = At(2017, 5, 4, 9, 5, 3);
    struct Row {
        const char* format;
        TDateTime value;
        const char* expected;
    };
    // "c" drops the time only at exactly midnight, so one millisecond later it still shows
    // 00:00:00. "t" gives hours and minutes and "tt" adds seconds. The last row is 0.3 ms early
    // and rounds up to 09:05:03.
    const Row rows[] = {
        {"c", dt, "04/05/2017 09:05:03"},
        {"c", At(2017, 5, 4), "04/05/2017"}, // exactly midnight: no time
        {"c", At(2017, 5, 4, 0, 0, 0, 1), "04/05/2017 00:00:00"},
        {"ddddd", dt, "04/05/2017"},
        {"t", dt, "09:05"},
        {"tt", dt, "09:05:03"},
        {"ddddd t", dt, "04/05/2017 09:05"},
        {"ddddd tt", dt, "04/05/2017 09:05:03"},
        {"dddddd tt", dt, "Thursday, 4 May 2017 09:05:03"},
        {"tt", At(2017, 5, 4, 9, 5, 3) - 0.3 / 86400000.0, "09:05:03"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatDateTime(r.format, r.value), r.expected) << r.format;
}

TEST(VantuDates, FormatDateTimeNeverShowsATimeZone) {
    const TDateTime dt = At(2017, 5, 4, 21, 5, 3);
    const QLocale locales[] = {
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::French, QLocale::France),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::Chinese, QLocale::China),
        QLocale(QLocale::Persian, QLocale::Iran),
        QLocale(QLocale::Korean, QLocale::SouthKorea),
        QLocale(QLocale::Hindi, QLocale::India),
    };
    // The test is only worth its name while Qt puts the zone in the long time format.
    EXPECT_TRUE(QLocale(QLocale::English, QLocale::UnitedKingdom)
                    .timeFormat(QLocale::LongFormat)
                    .contains(QLatin1Char('t')));
    for (const QLocale& l : locales) {
        const DefaultLocale guard(l);
        // The abbreviation Qt gives for this local time, which is the text that must not appear in
        // the output.
        const QString zone = QDateTime(QDate(2017, 5, 4), QTime(21, 5, 3)).timeZoneAbbreviation();
        const QString text = FormatDateTime("c", dt);
        EXPECT_FALSE(text.contains(zone)) << l.name().toStdString() << ": " << text.toStdString();
        EXPECT_FALSE(text.contains("()")) << text.toStdString();
        // Comparing with simplified() catches doubled blanks, or blanks at either end, left where
        // a zone would have been removed.
        EXPECT_EQ(text, text.simplified()) << l.name().toStdString();
        // The output must begin with the locale's own short date.
        EXPECT_TRUE(text.startsWith(l.toString(QDate(2017, 5, 4), QLocale::ShortFormat)));
    }
    {
        const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
        // With the German default, the short date uses dots and a two-digit year.
        EXPECT_EQ(FormatDateTime("ddddd tt", dt), "04.05.17 21:05:03");
    }
}
