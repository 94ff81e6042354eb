#pragma once

#include <string>

namespace brevold {

// Where report lines go: the window's log panel, a terminal, or a test's vector.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Appends one line; an empty text appends an empty line.
    virtual void LogLine(const std::string& s) = 0;
};

// printf's "%.<decimals>f" of the exact binary value, with `sep` as the decimal separator.
// Locale-free: the caller passes the separator of the user's locale.
std::string FormatFixed(double v, int decimals, char sep);

// "%.4f", the form of every accuracy in the reports.
inline std::string FormatAcc(double v, char sep) { return FormatFixed(v, 4, sep); }

// Date-time values: a double count of days since 1899-12-30 in local time, the time of day
// as the fraction. A difference times 86400 is a number of seconds.
double NowDateTime();

} // namespace brevold
