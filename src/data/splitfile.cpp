#include "splitfile.h"

#include "files.h"
#include "integer.h"

#include <algorithm>
#include <cstring>

namespace brevold {
namespace {

inline constexpr int kMinFolds = 2;
inline constexpr int kMaxFolds = 6;

// The tokens of one line: runs of bytes above code 32.
std::vector<std::string_view> tokensOf(std::string_view line)
{
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && static_cast<unsigned char>(line[i]) <= 32)
            ++i;
        const std::size_t start = i;
        while (i < line.size() && static_cast<unsigned char>(line[i]) > 32)
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

} // namespace

FoldObjects parseSplit(std::string_view text, int objects)
{
    const std::string range = "from 1 to " + std::to_string(objects);
    FoldObjects folds;
    std::vector<int> lineOfFold;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> tokens = tokensOf(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (tokens.empty())
            continue;
        if (int(folds.size()) == kMaxFolds)
            throw SplitError("More than " + std::to_string(kMaxFolds) + " fold lines.", line);
        std::vector<int> fold;
        for (const std::string_view t : tokens) {
            const auto obj = parseInteger(t, 1, objects);
            if (!obj)
                throw SplitError("Not an object number " + range + ".", line, std::string(t));
            fold.push_back(int(*obj));
        }
        folds.push_back(std::move(fold));
        lineOfFold.push_back(line);
    }
    const int F = int(folds.size());
    if (F < kMinFolds)
        throw SplitError("Expected " + std::to_string(kMinFolds) + " to " + std::to_string(kMaxFolds) +
                             " fold lines, found " + std::to_string(F) + ".",
                         0);
    const std::size_t size = std::size_t(objects / F);
    std::vector<bool> taken(std::size_t(objects) + 1, false);
    for (std::size_t f = 0; f < folds.size(); ++f) {
        if (folds[f].size() != size)
            throw SplitError("The line holds " + std::to_string(folds[f].size()) +
                                 " object numbers; each of " + std::to_string(F) + " folds of " +
                                 std::to_string(objects) + " objects holds " + std::to_string(size) + ".",
                             lineOfFold[f]);
        for (const int obj : folds[f]) {
            if (taken[std::size_t(obj)])
                throw SplitError("Object " + std::to_string(obj) + " appears twice.", lineOfFold[f],
                                 std::to_string(obj));
            taken[std::size_t(obj)] = true;
        }
    }
    return folds;
}

FoldObjects readSplitFile(const std::string& path, int objects)
{
    return parseSplit(readSmallFile(path, kMaxSplitFileBytes), objects);
}

std::string formatSplit(const FoldObjects& split)
{
    std::string text;
    for (const auto& fold : split) {
        for (std::size_t p = 0; p < fold.size(); ++p) {
            if (p > 0)
                text += ' ';
            text += std::to_string(fold[p]);
        }
        text += '\n';
    }
    return text;
}

void dealSplit(Workspace& ws, const FoldObjects& split)
{
    ws.FFoldSize = split.empty() ? 0 : int(split.front().size());
    for (std::size_t f = 0; f < split.size(); ++f) {
        for (std::size_t p = 0; p < split[f].size(); ++p) {
            const int obj = split[f][p];
            std::copy_n(ws.FRawData.row(obj), std::max(ws.FAttrCount, 0), ws.FFoldData.row(int(p) + 1, int(f) + 1));
            ws.FFoldLabels(int(p) + 1, int(f) + 1) = ws.FRawLabels[obj];
        }
    }
}

FoldObjects recoverSplit(const Workspace& ws, int objects, int folds)
{
    FoldObjects split(static_cast<std::size_t>(folds));
    std::vector<bool> used(std::size_t(objects) + 1, false);
    for (int f = 1; f <= folds; ++f) {
        for (int p = 1; p <= ws.FFoldSize; ++p) {
            int match = 0;
            for (int obj = 1; obj <= objects && !match; ++obj) {
                if (used[std::size_t(obj)] || ws.FRawLabels[obj] != ws.FFoldLabels(p, f))
                    continue;
                if (std::memcmp(ws.FRawData.row(obj), ws.FFoldData.row(p, f),
                                sizeof(double) * std::size_t(std::max(ws.FAttrCount, 0))) == 0)
                    match = obj;
            }
            used[std::size_t(match)] = true;
            split[std::size_t(f - 1)].push_back(match);
        }
    }
    return split;
}

} // namespace brevold
