/*
 * Converts between the text of a split file and folds of object numbers. Parsing takes two passes:
 * the first splits lines into tokens and refuses a bad number or a surplus fold line as it meets
 * it, the second checks fold sizes and repeats, which need the final fold count. Writing puts out
 * one line per fold, in the form the parser reads back.
 */
#include "splitfile.h"

#include "files.h"
#include "integer.h"

#include <algorithm>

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
        // The cast keeps bytes above 127 from comparing as negative, and so as blanks, where char
        // is signed. A carriage return counts as a blank, so CRLF lines need no special case.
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

FoldSplit parseSplit(std::string_view text, int objects)
{
    const std::string range = "from 1 to " + std::to_string(objects);
    FoldSplit folds;
    std::vector<int> lineOfFold;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> tokens = tokensOf(text.substr(0, end));
        // The last line may lack its newline; end + 1 would then run past the text, hence the min.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (tokens.empty())
            continue;
        if (int(folds.size()) == kMaxFolds)
            throw SplitError(SplitError::Fault::TooManyFolds, {kMaxFolds},
                             "More than " + std::to_string(kMaxFolds) + " fold lines.", line);
        std::vector<int> fold;
        for (const std::string_view t : tokens) {
            const auto obj = parseInteger(t, 1, objects);
            if (!obj)
                throw SplitError(SplitError::Fault::NotAnObject, {objects}, "Not an object number " + range + ".",
                                 line, std::string(t));
            fold.push_back(int(*obj));
        }
        folds.push_back(std::move(fold));
        // Skipped empty lines make a fold's index differ from its line number, so the line is kept
        // for the second pass.
        lineOfFold.push_back(line);
    }
    // Fewer objects than folds leave every fold empty: formatSplit writes one empty line each.
    if (folds.empty() && line >= kMinFolds && line <= kMaxFolds && objects < line)
        folds.resize(std::size_t(line));
    const int F = int(folds.size());
    // Only the lower bound needs a check: neither the loop nor the resize yields more than
    // kMaxFolds.
    if (F < kMinFolds)
        throw SplitError(SplitError::Fault::FoldCount, {F}, "Expected " + std::to_string(kMinFolds) + " to " + std::to_string(kMaxFolds) +
                             " fold lines, found " + std::to_string(F) + ".",
                         0);
    // Rounded down: 10 objects in 4 folds give 2 places each, and 2 objects stay in no fold. Three
    // objects on four empty lines give size 0, which the empty folds match.
    const std::size_t size = std::size_t(objects / F);
    // One extra cell lets object numbers from 1 index directly; parseInteger has already bounded
    // them.
    std::vector<bool> taken(std::size_t(objects) + 1, false);
    for (std::size_t f = 0; f < folds.size(); ++f) {
        if (folds[f].size() != size)
            throw SplitError(SplitError::Fault::LineLength, {int(folds[f].size()), F, objects, int(size)},
                             "The line holds " + std::to_string(folds[f].size()) +
                                 " object numbers; each of " + std::to_string(F) + " folds of " +
                                 std::to_string(objects) + " objects holds " + std::to_string(size) + ".",
                             lineOfFold[f]);
        for (const int obj : folds[f]) {
            if (taken[std::size_t(obj)])
                throw SplitError(SplitError::Fault::RepeatedObject, {obj},
                                 "Object " + std::to_string(obj) + " appears twice.", lineOfFold[f],
                                 std::to_string(obj));
            taken[std::size_t(obj)] = true;
        }
    }
    return folds;
}

FoldSplit readSplitFile(const std::string& path, int objects)
{
    return parseSplit(readSmallFile(path, kMaxSplitFileBytes), objects);
}

std::string formatSplit(const FoldSplit& split)
{
    std::string text;
    for (const auto& fold : split) {
        for (std::size_t p = 0; p < fold.size(); ++p) {
            if (p > 0)
                text += ' ';
            text += std::to_string(fold[p]);
        }
        // Ends an empty fold's line too, since the newlines are then the only record of the fold
        // count.
        text += '\n';
    }
    return text;
}

} // namespace brevold
