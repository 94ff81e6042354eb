#pragma once

#include <string>

namespace brevold {

// A date-time difference in days as Polish text: "%d godz. %d min. %.2f s.", "%d min. %.2f s."
// or "%.2f s.", by whether there are whole hours, else whole minutes. Hours and minutes are
// counted before the seconds are rounded for printing, so 59.999 s gives "60.00 s.".
std::string FormatDuration(double days, char sep);

} // namespace brevold
