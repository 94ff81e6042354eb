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
std::string formatFixed(double v, int decimals, char sep);

// "%.4f", the form of every accuracy in the reports.
inline std::string formatAcc(double v, char sep) { return formatFixed(v, 4, sep); }

// A run's report: lines to a sink, numbers written with the user's decimal separator.
class Report {
public:
    Report(LineSink& sink, char sep) : sink_(sink), sep_(sep) {}

    void line(const std::string& s) { sink_.LogLine(s); }
    // An accuracy, "%.4f".
    std::string acc(double v) const { return formatAcc(v, sep_); }
    // A date-time difference in days as the reports write durations.
    std::string duration(double days) const;
    char sep() const { return sep_; }

private:
    LineSink& sink_;
    char sep_;
};

} // namespace brevold
