#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace brevold {

// A long job's progress line for a terminal: a bar, the percentage, the masks, the rate of
// this run (masks done since it started, `since` of them already done then), the time
// elapsed and the time left at that rate:
// "[#######.............]  34.2 %  152560/1048574 masks  12345 masks/s  0:00:12 elapsed  0:00:25 left"
std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t since, double seconds);

// A K sweep's progress line before K of fold f, of `folds` folds of K = 1..smallest each:
// "[##########                              ] fold 2/4  K 1/20"
std::string sweepProgressLine(int f, int folds, int K, int smallest);

// Seconds as H:MM:SS (hours grow as needed).
std::string clockText(double seconds);

// The one drawer of progress lines on a terminal: each line redrawn in place of the last
// and the last wiped at the end.
class TerminalProgress {
public:
    // How a line takes the place of the one before: written over it from its start (what a
    // shorter line does not cover stays), or after wiping it.
    enum class Redraw { Over, Wipe };

    // Draws on `out` only when `on`: the caller knows whether it is a terminal.
    TerminalProgress(std::FILE* out, bool on, Redraw redraw) : out_(out), on_(on), redraw_(redraw) {}
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    bool on() const { return on_; }
    void draw(const std::string& line);
    // Wipes the line drawn, if any.
    void clear();

private:
    std::FILE* out_;
    bool on_;
    Redraw redraw_;
    bool drawn_ = false;
};

} // namespace brevold
