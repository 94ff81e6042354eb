// libFuzzer target over the split file parser: every text is either a split of the objects
// that survives being written and read again, or a refusal that names a line it has.
#include "data/splitfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace brevold;

[[noreturn]] void broken(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s (%s)\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the object count, 1..1000; the rest is the file.
    const int objects = 1 + (data[0] | data[1] << 8) % kMaxObjects;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
    FoldSplit split;
    try {
        split = parseSplit(text, objects);
    } catch (const SplitError& e) {
        if (e.line < 0 || e.line > lines)
            broken("line of a refusal", std::to_string(e.line));
        if (std::string_view(e.what()).empty() || std::string_view(e.what()).back() != '.')
            broken("refusal text", e.what());
        return 0;
    }
    const std::size_t folds = split.size();
    if (folds < 2 || folds > 6)
        broken("fold count", std::to_string(folds));
    std::vector<bool> seen(std::size_t(objects) + 1, false);
    for (const auto& fold : split) {
        if (fold.size() != std::size_t(objects) / folds)
            broken("fold size", std::to_string(fold.size()));
        for (const int o : fold) {
            if (o < 1 || o > objects || seen[std::size_t(o)])
                broken("object number", std::to_string(o));
            seen[std::size_t(o)] = true;
        }
    }
    if (parseSplit(formatSplit(split), objects) != split)
        broken("round trip", formatSplit(split));
    return 0;
}
