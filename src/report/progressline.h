#pragma once

#include <cstdint>
#include <string>

namespace brevold {

// A long job's progress line for a terminal: a bar, the percentage, the masks, the rate of
// this run (masks done since it started, `since` of them already done then), the time
// elapsed and the time left at that rate:
// "[#######.............]  34.2 %  152560/1048574 masks  12345 masks/s  0:00:12 elapsed  0:00:25 left"
std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t since, double seconds);

// Seconds as H:MM:SS (hours grow as needed).
std::string clockText(double seconds);

} // namespace brevold
