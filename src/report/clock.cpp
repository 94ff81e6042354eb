/*
 * Shifts the system clock's Unix seconds by the zone's offset and scales them to a day count in
 * local time.
 */
#include "clock.h"

#include <chrono>
#include <ctime>

namespace brevold {

double nowDateTime()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const double unixSeconds = duration<double>(now.time_since_epoch()).count();
    // tm_gmtoff is seconds east of UTC, daylight saving included, so UTC+2 adds 7200.
    const double localSeconds = unixSeconds + double(local.tm_gmtoff);
    constexpr double kUnixEpochInDays = 25569.0; // 1970-01-01 counted from 1899-12-30
    return kUnixEpochInDays + localSeconds / 86400.0;
}

} // namespace brevold
