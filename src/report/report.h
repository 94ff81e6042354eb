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

// How the reports write numbers: with the decimal separator of the user's locale, which the
// front end finds (everything here is locale-free).
class NumberFormat {
public:
    NumberFormat() = default;
    explicit NumberFormat(char decimalPoint) : point_(decimalPoint) {}

    char decimalPoint() const { return point_; }
    // An accuracy, "%.4f".
    std::string acc(double v) const { return formatAcc(v, point_); }
    // The shortest text that reads back as `v`, as a spreadsheet takes it.
    std::string exact(double v) const;
    // A date-time difference in days as the reports write durations.
    std::string duration(double days) const;

private:
    char point_ = '.';
};

// A run's report: lines to a sink, numbers in the user's format.
class Report {
public:
    Report(LineSink& sink, NumberFormat numbers) : sink_(sink), numbers_(numbers) {}
    // For a caller that holds the decimal separator alone.
    Report(LineSink& sink, char decimalPoint) : Report(sink, NumberFormat(decimalPoint)) {}

    void line(const std::string& s) { sink_.LogLine(s); }
    const NumberFormat& numbers() const { return numbers_; }
    // An accuracy, "%.4f".
    std::string acc(double v) const { return numbers_.acc(v); }
    // A date-time difference in days as the reports write durations.
    std::string duration(double days) const { return numbers_.duration(days); }

private:
    LineSink& sink_;
    NumberFormat numbers_;
};

} // namespace brevold
