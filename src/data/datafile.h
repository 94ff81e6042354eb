#pragma once

#include "files.h"
#include "foldsplit.h"
#include "place.h"
#include "workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevold {

// The largest data set a reader takes.
struct DataLimits {
    int objects = kMaxObjects;
    int attrs = kMaxAttrs;
    int classes = kMaxClasses;
    std::size_t fileBytes = kMaxDataFileBytes;
};
// The window's are the design's. The batch tools' are bounds on the counts the tables are indexed
// by; what memory holds is checked before the tables are made.
inline constexpr DataLimits kWindowLimits{};
inline constexpr DataLimits kBatchLimits{1 << 30, 1 << 24, 1 << 30, std::size_t(2) << 30};

// What a successful load shows in the window's statistics labels.
struct DataStats {
    int objects = 0;  // all objects read, also those the split left out of every fold
    int attrs = 0;
    int classes = 0;
    int largest = 0;
    int smallest = 0;
};

// The names a CSV or ARFF file gives its attributes and classes. Both are empty for the .tab
// layout, whose attributes have no names and whose labels are the classes themselves.
struct DataNames {
    std::vector<std::string> attributes; // attribute a is attributes[a - 1]; "" where unnamed
    std::vector<std::string> classes;    // class c is classes[c - 1], written as in the file
    std::string classAttribute;          // an ARFF class taken by its name "class" before a later
                                         // nominal attribute; "" otherwise
    std::string classColumn;             // of a CSV file: "N" or "N „NAME”", the class column
                                         // from 1 and its name in a header; "" otherwise
    std::vector<std::vector<int>> groups; // the indicator attributes (from 1) of each nominal
                                          // attribute read as indicators
};

// Why a .tab file's class labels do not fit, where the labels are not the cause: a first line
// without spaces (every number read as a label), or a last object cut before its label.
inline constexpr const char* kNoAttributesText =
    "Liczbę atrybutów wyznaczają spacje pierwszego wiersza, a ten nie ma żadnej (pusty wiersz albo tabulatory "
    "zamiast spacji): każda liczba pliku została odczytana jako etykieta klasy.";
inline constexpr const char* kNoLabelText =
    "Ostatni obiekt nie ma etykiety klasy: plik kończy się po wartościach jego atrybutów.";

struct LoadResult {
    enum class Outcome {
        Loaded, // stats hold the statistics
        Limit,  // a data limit: message goes to a plain message box
        Error,  // an input/output or run-time failure: message goes to an error box
    };
    Outcome outcome = Outcome::Error;
    DataStats stats;
    FoldSplit split;     // the folds dealt, for Loaded
    std::string message; // the exact text to show, for Limit and Error
    Language language = Language::English; // the message's, for the place that follows it
    int line = 0;        // where the failure lies, from 1; 0 for the file as a whole
    std::string token;   // the offending token of "Invalid numeric input.", as read
    int column = 0;      // the field of a CSV or ARFF row, from 1; 0 where it does not apply
    DataNames names;     // for Loaded
    bool noObjects = false; // the file holds no object (the .tab reader's message is the window's)
    int dropped = 0;        // objects left out for a missing value
    bool textField = false; // the refused field is text in a CSV column read as numbers
    std::string textColumn; // the one column of such text, when the class was not chosen

    bool ok() const { return outcome == Outcome::Loaded; }
};

// Reads the data file at `path` into the raw tables of `ws`, counts the classes and deals the
// objects into `folds` folds with `rng`. On failure the workspace counts as empty (its raw
// tables and counters may be partly rewritten) and nothing but `message` is reported.
// The file is streamed: memory use does not depend on its size, and reading stops at the
// first bad token, or past kMaxDataFileBytes, which refuses the file. Numbers always use "."
// whatever the locale. The limits are the workspace's capacity, with the design's texts.
LoadResult loadDataFile(Workspace& ws, const std::string& path, int folds, std::mt19937& rng);

// A load into a workspace made for the data once it is read.
struct SizedLoad {
    std::unique_ptr<Workspace> ws; // for Loaded
    LoadResult result;
};
// Asked for the capacity a data set needs before its workspace is made: a refusal's text, or
// nothing to go on.
using CapacityCheck = std::function<std::optional<std::string>(const Capacity&)>;
// The folds a sized workspace holds, whatever `folds` a load deals first.
inline constexpr int kSizedFoldPlaces = kMaxFoldPlaces;

// As loadDataFile, within `limits`, into a workspace of the capacity the file's data needs,
// which `check` may refuse (a Limit).
SizedLoad loadSizedDataFile(const std::string& path, int folds, std::mt19937& rng, const DataLimits& limits,
                            const CapacityCheck& check);

// The class counters of raw objects 1..n: FClassCount distinct labels, and FLargestClass and
// FSmallestClass the most and fewest objects of one label (0 for no objects).
void countClasses(Workspace& ws, int n);

// The value of `token` when it is a decimal number as the data file writes it: [+-] (digits
// [. digits] | . digits) [(e|E) [+-] digits], "." whatever the locale, correctly rounded; an
// underflow keeps the tiny value it rounds to. Nothing otherwise, also when it overflows.
std::optional<double> parseDecimalReal(std::string_view token);

// True when `token` would be a decimal number with a point in place of its one comma: a
// decimal comma, which the data file does not take.
bool looksLikeDecimalComma(std::string_view token);

// True when `path` names an existing regular file (a directory, FIFO or device does not count).
bool dataFileExists(const std::string& path);

} // namespace brevold
