/*
 * Takes whole hours, then whole minutes, off a day count and prints from the largest unit that is
 * not zero.
 */
#include "duration.h"

#include "report.h"

#include <cstdint>

namespace brevold {

std::string FormatDuration(double days, char sep)
{
    double s = days * 86400.0;
    // 0.0425 days is 3672 s: h = 1 leaves 72, m = 1 leaves 12.
    const std::int64_t h = std::int64_t(s) / 3600;
    s = s - 3600.0 * double(h);
    const std::int64_t m = std::int64_t(s) / 60;
    s = s - 60.0 * double(m);
    const std::string secs = formatFixed(s, 2, sep) + " s.";
    if (h > 0)
        return std::to_string(h) + " godz. " + std::to_string(m) + " min. " + secs;
    if (m > 0)
        return std::to_string(m) + " min. " + secs;
    return secs;
}

} // namespace brevold
