#include "report.h"

#include "duration.h"

#include <algorithm>
#include <charconv>

namespace brevold {

std::string formatFixed(double v, int decimals, char sep)
{
    // to_chars rounds the exact binary value as printf does, but ignores the C locale,
    // which Qt sets from the environment; it always writes '.'.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    if (sep != '.') {
        for (char& c : s)
            if (c == '.')
                c = sep;
    }
    return s;
}

std::string NumberFormat::exact(double v) const
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    std::replace(s.begin(), s.end(), '.', point_);
    return s;
}

std::string NumberFormat::duration(double days) const { return FormatDuration(days, point_); }

} // namespace brevold
