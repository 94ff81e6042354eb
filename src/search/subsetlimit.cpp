/*
 * Judges the size of a subset search before it starts: how many subsets its range holds, how that
 * number is written, whether the search may start, and how fast it runs here. The functions keep
 * no state between calls. The verdict takes plain numbers, so a count and a measured rate have to
 * be turned into seconds first.
 */
#include "subsetlimit.h"

#include "searchengine.h"
#include "slotrunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace brevold {

double subsetCountReal(int attrCount, const SubsetRange& range)
{
    if (!range.groups.empty())
        return double(subsetCount(attrCount, range));
    const int r = int(range.required.size());
    const int free = attrCount - r - int(range.excluded.size());
    if (free < 0)
        return 0.0;
    const int lo = std::max(range.minAttrs - r, 0);
    const int hi = std::min(range.largest(attrCount) - r, free);
    double c = 1.0; // C(free, k)
    double sum = 0.0;
    for (int k = 0; k <= hi; ++k) {
        if (k >= lo)
            sum += c;
        // Steps from C(free, k) to C(free, k + 1): for free = 5 the values run 1, 5, 10, 10, 5, 1.
        // The loop starts at 0 even when lo is higher, since each value needs the one before.
        c = c * double(free - k) / double(k + 1);
    }
    return sum;
}

std::string subsetCountText(double count)
{
    char buf[48];
    if (count < 9007199254740992.0) { // 2^53
        std::snprintf(buf, sizeof buf, "%.0f", count);
        return buf;
    }
    const int exponent = int(std::floor(std::log10(count)));
    double mantissa = count / std::pow(10.0, exponent);
    int shown = exponent;
    if (std::round(mantissa * 10) >= 100) // 9.96e29 reads 1.0e30
        mantissa /= 10, ++shown;
    std::snprintf(buf, sizeof buf, "about %.1fe%d", mantissa, shown);
    return buf;
}

SubsetVerdict subsetVerdict(double count, double seconds)
{
    // Tested first, so that too many subsets are refused whatever the time; exactly 2^31 still
    // passes.
    if (count > double(kMaxSubsets))
        return SubsetVerdict::Refuse;
    return seconds > kConfirmSeconds ? SubsetVerdict::Confirm : SubsetVerdict::Start;
}

SearchRate calibrateSearchRate(const Workspace& ws, const SearchPlan& plan, int threads, std::chrono::milliseconds span)
{
    using Clock = std::chrono::steady_clock;
    // Blocks of a tenth of the span, so that several end within it; a machine slower than the
    // blocks are sized for (a sanitizer's build) waits for the first to end.
    const SearchEngine engine(ws, plan, std::chrono::duration<double>(span).count() / 10);
    const int slots = engine.slotCount();
    SlotRunner runner(engine, 0, slots, std::vector<SlotState>(std::size_t(slots)));
    const Clock::time_point begin = Clock::now();
    SearchRate rate;
    rate.threads = runner.start(threads);
    // Past the span the wait goes on until one mask is done, as there is no rate without it. A
    // slot's failure stops the threads too, which ends the wait with no mask done.
    while (!runner.waitFor(std::chrono::milliseconds(5)) && (Clock::now() - begin < span || runner.masksDone() == 0)) {
    }
    runner.stop();
    runner.join();
    // Read after join(), because masks finished after the stop are counted as well.
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const std::int64_t done = runner.masksDone();
    rate.perSecond = seconds > 0 && done > 0 ? double(done) / seconds : 0.0;
    return rate;
}

} // namespace brevold
