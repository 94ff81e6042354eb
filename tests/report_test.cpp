// The terminal's progress lines and their one drawer.
#include "report/progressline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brevold {
namespace {

// In these cases the bar is 40 cells wide and counts only the values of K already finished,
// rounded down. Fold 2 of 4 at K 6 of 10 has 10 + 5 of 40 steps behind it, so 15 cells; fold 3 of
// 3 at K 10 has 29 of 30, so 38 and not a full bar.
TEST(SweepProgressLine, BarFoldAndK)
{
    const struct {
        int f, folds, K, smallest;
        const char* line;
    } cases[] = {
        {1, 3, 1, 10, "[                                        ] fold 1/3  K 1/10"},
        {2, 4, 6, 10, "[###############                         ] fold 2/4  K 6/10"},
        {3, 3, 10, 10, "[######################################  ] fold 3/3  K 10/10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sweepProgressLine(c.f, c.folds, c.K, c.smallest), c.line);
}

// What the drawer writes for `lines`, its end included.
std::string drawn(TerminalProgress::Redraw redraw, bool on, const std::vector<std::string>& lines)
{
    std::FILE* out = std::tmpfile();
    // The text returned here matches no expected bytes, so the case fails and prints the reason.
    if (!out)
        return "no temporary file";
    {
        // The inner block ends the drawer before the file is read, because the final wipe is
        // written when it is destroyed.
        TerminalProgress progress(out, on, redraw);
        for (const std::string& line : lines)
            progress.draw(line);
    }
    std::string bytes;
    // Between writing and reading the same stream C requires a reposition.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        bytes += char(c);
    std::fclose(out);
    return bytes;
}

TEST(TerminalProgress, RedrawsInPlaceAndWipesTheLastAtTheEnd)
{
    using Redraw = TerminalProgress::Redraw;
    const struct {
        const char* name;
        Redraw redraw;
        bool on;
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {"SweepOverwrites", Redraw::Over, true, {"[# ] K 10", "[##] K 1"}, "\r[# ] K 10\r[##] K 1\r\033[K"},
        {"SearchWipesFirst", Redraw::Wipe, true, {"a 10", "b 1"}, "\r\033[Ka 10\r\033[Kb 1\r\033[K"},
        {"OffDrawsNothing", Redraw::Wipe, false, {"a"}, ""},
        {"NothingDrawnNothingWiped", Redraw::Over, true, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawn(c.redraw, c.on, c.lines), c.bytes) << c.name;
}

} // namespace
} // namespace brevold
