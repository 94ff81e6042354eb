#pragma once

#include <cstdint>
#include <string>

namespace brevold {

// A finished search's result as scripts read it: the best accuracy, its K and mask, and the
// duration of the closing "Czas pracy: " line in seconds. Plain data, free of Qt.
struct SearchSummary {
    double accuracy = 0.0;
    std::int32_t K = 0;
    std::string mask;
    double seconds = 0.0;
};

} // namespace brevold
