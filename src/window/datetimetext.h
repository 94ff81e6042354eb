#pragma once

#include "report/report.h"

#include <QString>

// A date-time value (days since 1899-12-30, local time, the time of day as the fraction) in the
// general format of the system locale: the short date, a blank and the long time, the time left
// out when it is exactly midnight.
QString dateTimeToText(double days);

// The decimal separator of the system locale, or '.' when it is not a single-byte character.
char localeDecimalSeparator();
// The reports' number format with that separator.
brevold::NumberFormat localeNumberFormat();
