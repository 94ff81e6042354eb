/*
 * Builds progress lines as plain strings and draws them in place on a terminal. The text functions
 * hold no state; TerminalProgress remembers whether a line is showing, so that clear, also run by
 * its destructor, wipes only what draw wrote.
 */
#include "progressline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brevold {

std::string clockText(double seconds)
{
    // A negative time shows as 0:00:00; 3725.9 gives 1:02:05.
    const auto s = std::int64_t(std::max(0.0, std::floor(seconds)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t since, double seconds)
{
    constexpr int kWidth = 20;
    // An empty job counts as complete. The clamp keeps filled within 0 to kWidth, so the count of
    // dots cannot go below zero.
    const double part = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 1.0;
    const int filled = int(part * kWidth);
    // Appended in place: GCC 12 warns (-Wrestrict) wrongly about the temporaries of a sum.
    std::string line = "[";
    line.append(std::size_t(filled), '#').append(std::size_t(kWidth - filled), '.').append("]");
    // Masks done before this run took none of its time, so counting them would inflate the rate.
    const double rate = seconds > 0 ? double(done - since) / seconds : 0.0;
    char buf[160];
    std::snprintf(buf, sizeof buf, " %5.1f %%  %lld/%lld masks  %.0f masks/s  %s elapsed  ", part * 100.0,
                  static_cast<long long>(done), static_cast<long long>(total), rate, clockText(seconds).c_str());
    line += buf;
    line += rate > 0 ? clockText(double(total - done) / rate) + " left" : "-:--:-- left";
    return line;
}

std::string sweepProgressLine(int f, int folds, int K, int smallest)
{
    constexpr long kWidth = 40;
    const long total = long(folds) * smallest;
    // K itself is not done yet, hence K - 1: fold 2 of 4 at K 1 of 20 gives 20 of 80, a bar of 10.
    const long done = long(f - 1) * smallest + K - 1;
    const long filled = total > 0 ? done * kWidth / total : kWidth;
    std::string line = "[";
    line.append(std::size_t(filled), '#').append(std::size_t(kWidth - filled), ' ').append("]");
    char buf[64];
    std::snprintf(buf, sizeof buf, " fold %d/%d  K %d/%d", f, folds, K, smallest);
    return line + buf;
}

void TerminalProgress::draw(const std::string& line)
{
    if (!on_)
        return;
    // The carriage return goes back to the line's start; the escape sequence erases from there to
    // its end.
    const std::string text = (redraw_ == Redraw::Wipe ? "\r\033[K" : "\r") + line;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void TerminalProgress::clear()
{
    if (drawn_)
        std::fputs("\r\033[K", out_);
    drawn_ = false;
}

} // namespace brevold
