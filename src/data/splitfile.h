#pragma once

#include "foldsplit.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevold {

// What is wrong with a split file's text, and where: `line` from 1 (0 for the text as a
// whole) and the offending token, if any. what() is an English sentence ending in a full
// stop; `fault` and `numbers` (the numbers of that sentence, in its order) let a front end
// say it in its own words.
class SplitError : public std::runtime_error {
public:
    enum class Fault {
        FoldCount,      // numbers: found
        TooManyFolds,   // numbers: the most folds
        NotAnObject,    // numbers: objects
        LineLength,     // numbers: held, folds, objects, each fold's places
        RepeatedObject, // numbers: the object
    };
    SplitError(Fault fault, std::vector<int> numbers, const std::string& what, int line, std::string token = {})
        : std::runtime_error(what), fault(fault), numbers(std::move(numbers)), line(line), token(std::move(token))
    {
    }
    Fault fault;
    std::vector<int> numbers;
    int line;
    std::string token;
};

// No split of kMaxObjects objects comes near this size, whatever its blanks.
inline constexpr std::size_t kMaxSplitFileBytes = 64 * 1024;

// The split file format: one line per fold, the object numbers of its places separated by
// blanks; empty lines are skipped, but for a text of 2 to 6 lines that are all empty, which
// holds as many empty folds where there are fewer objects than lines. Checks the split
// against `objects` raw objects: 2 to 6 folds, each of objects div F numbers from 1 to
// `objects`, no object twice. Throws SplitError.
FoldSplit parseSplit(std::string_view text, int objects);

// parseSplit over the file at `path`, opened without blocking and read up to
// kMaxSplitFileBytes. Throws FileError or SplitError.
FoldSplit readSplitFile(const std::string& path, int objects);

// The text of a split file for `split`.
std::string formatSplit(const FoldSplit& split);

} // namespace brevold
