/*
 * Turns a count of days since 30 December 1899, with the time as its fraction, into text in the
 * system locale, and supplies that locale's decimal separator.
 */
#include "datetimetext.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

QString dateTimeToText(double days)
{
    // Whole milliseconds, so a value a hair below midnight reads as midnight, as the clock shows it.
    const qint64 ms = std::llround(days * 86400000.0);
    const qint64 msPerDay = 86400000;
    qint64 day = ms / msPerDay;
    qint64 msOfDay = ms % msPerDay;
    // Division truncates towards zero: -0.25 days gives day 0 and minus six hours, corrected to
    // 18:00 on the day before.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --day;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    const QLocale locale = QLocale::system();
    QString text = locale.toString(date, QLocale::ShortFormat);
    // A time within the first second of the day is left out, leaving the date alone.
    if (QTime(time.hour(), time.minute(), time.second()) != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(time, QLocale::LongFormat);
    return text;
}

char localeDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // A separator that is not a single ASCII character cannot be returned as one char, so the
    // point replaces it.
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return char(point.at(0).unicode());
    return '.';
}

brevold::NumberFormat localeNumberFormat() { return brevold::NumberFormat(localeDecimalSeparator()); }
