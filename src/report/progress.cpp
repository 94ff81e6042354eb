#include "progress.h"

#include "duration.h"

namespace brevold {

std::optional<ProgressEstimate> estimateProgress(int step, int done, int total, double start, double now)
{
    if (done <= 0 || step <= 0 || done % step != 0)
        return std::nullopt;
    ProgressEstimate e;
    e.elapsed = now - start;
    e.projected = e.elapsed * (double(total) / double(done));
    e.end = start + e.projected;
    e.remaining = e.end - now;
    return e;
}

std::string progressText(const ProgressEstimate& e, const std::string& endText, char sep)
{
    return "Czas pracy: " + FormatDuration(e.elapsed, sep) + " Koniec: " + endText +
           "  Czas pracy: " + FormatDuration(e.projected, sep) + "  Pozostało: " + FormatDuration(e.remaining, sep);
}

} // namespace brevold
