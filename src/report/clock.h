#pragma once

namespace brevold {

// Date-time values: a double count of days since 1899-12-30 in local time, the time of day
// as the fraction. A difference times 86400 is a number of seconds.
double nowDateTime();

} // namespace brevold
