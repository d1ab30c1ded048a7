// Token, digit, date and time helpers of the utility library.
//
// The fixed forms always use "/" between date parts and ":" between time parts, whatever
// the locale. A TDateTime counts days since 30 December 1899, the time of day as the fraction.
#pragma once

#include "util/VantuTypes.h"

#include <QDateTime>
#include <QString>

namespace wexlo {

// Tokens and digits.
// Cuts S at its first Sep: returns the part before it with leading blanks and control
// characters removed, and leaves in S what follows the Sep (not trimmed). Without a Sep the
// whole of S is returned (left-trimmed) and S becomes empty.
QString CutToken(QString& S, QChar Sep);
QString FromFirstDigit(const QString& S);
QString LeadingDigits(const QString& S);

// Dates and times.
int FullYear(int Y);
QString DateToDMY(const QString& Sep, TDateTime D);
QString DateToYMD(TDateTime D);
QString TimeToHMS(TDateTime T);
QString TimeToHMSCompact(TDateTime T);
QString TimeToSecondsMs(TDateTime T);
QString DateTimeToStamp(TDateTime DT);
QString DateTimeToDMYHMS(TDateTime DT);
QString DayMonthYearToYMD(int Day, int Month, int Year);

// Conversions between the date-time number and Qt's local date-time.
TDateTime DateTimeFromQt(const QDateTime& dt);
QDateTime DateTimeToQt(TDateTime dt);
// Local date and time now.
TDateTime Now();
// A duration in milliseconds as a date-time number (a fraction of a day).
TDateTime MsToDateTime(qint64 ms);

// The date-time formats that the program uses in its texts, by their short names:
// "c" (short date and long time; the time left out at exactly midnight), "ddddd" (short
// date), "dddddd" (long date), "t" (short time), "tt" (long time) and combinations joined by
// a blank such as "ddddd t". Dates and times follow the default QLocale, without a time-zone
// name. Any other blank-separated word is copied as it is.
QString FormatDateTime(const QString& format, TDateTime dt);

} // namespace wexlo
