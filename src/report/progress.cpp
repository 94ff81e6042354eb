/*
 * Extrapolates a run's end from its pace so far and words the estimate for display.
 */
#include "progress.h"


namespace brevold {

std::optional<ProgressEstimate> estimateProgress(int step, int done, int total, double start, double now)
{
    // step is tested before the modulo, which must not divide by zero.
    if (done <= 0 || step <= 0 || done % step != 0)
        return std::nullopt;
    ProgressEstimate e;
    e.elapsed = now - start;
    // With 25 of 100 done after 0.01 days, projected is 0.04 and remaining 0.03.
    e.projected = e.elapsed * (double(total) / double(done));
    e.end = start + e.projected;
    e.remaining = e.end - now;
    return e;
}

std::string progressText(const ProgressEstimate& e, const std::string& endText, const NumberFormat& numbers)
{
    return "Czas pracy: " + numbers.duration(e.elapsed) + " Koniec: " + endText + "  Czas pracy: " +
           numbers.duration(e.projected) + "  Pozostało: " + numbers.duration(e.remaining);
}

} // namespace brevold
