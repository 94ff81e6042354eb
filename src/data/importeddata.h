#pragma once

#include "datafile.h"
#include "workspace.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevold {

// What becomes of an object with a missing value (an empty field, "?" or "NA"): refused, left
// out at load, or kept with the value filled in by each step from its reference set (the mean
// or median of a numeric attribute, the most frequent value of a nominal one).
enum class MissingValues { Refuse, Drop, Mean, Median };

struct MissingValuesRow {
    std::string_view word; // the batch tools' --missing and the JSON document
};

constexpr MissingValuesRow missingValuesRow(MissingValues m)
{
    switch (m) {
    case MissingValues::Refuse:
        return {"refuse"};
    case MissingValues::Drop:
        return {"drop"};
    case MissingValues::Mean:
        return {"mean"};
    case MissingValues::Median:
        return {"median"};
    }
    return {};
}

inline constexpr std::array kMissingValues{MissingValues::Refuse, MissingValues::Drop, MissingValues::Mean,
                                           MissingValues::Median};

// How nominal values are read, ARFF's nominal attributes and the text columns of a CSV file:
// each value as its code (its place among the attribute's values, from 1), or as indicator
// attributes NAME=value, one per value, 1 for the object's value and 0 for the others.
enum class NominalValues { Codes, OneHot };

struct NominalValuesRow {
    std::string_view word; // the batch tools' --nominal and the JSON document
};

constexpr NominalValuesRow nominalValuesRow(NominalValues n)
{
    switch (n) {
    case NominalValues::Codes:
        return {"codes"};
    case NominalValues::OneHot:
        return {"onehot"};
    }
    return {};
}

inline constexpr std::array kNominalValues{NominalValues::Codes, NominalValues::OneHot};

// How a CSV or ARFF file is to be read where the file alone does not say.
struct ImportOptions {
    char delimiter = 0;      // ',', ';' or '\t'; 0: found from the file
    std::string classColumn; // a whole number from 1 or a column's name; empty: the default
    MissingValues missing = MissingValues::Refuse;
    // Nothing: ARFF's nominal attributes as codes, and a CSV column of text refused.
    std::optional<NominalValues> nominal;
    DataLimits limits = kWindowLimits;
};

// A CSV or ARFF file refused: what() is the text to show, with the place it lies at.
class ImportError : public std::runtime_error {
public:
    enum class Kind { Error, Limit };
    explicit ImportError(const std::string& message, int line = 0, int column = 0, std::string token = {},
                         Kind kind = Kind::Error, Language language = Language::Polish)
        : std::runtime_error(message), line(line), column(column), token(std::move(token)), kind(kind),
          language(language)
    {
    }
    int line;          // from 1; 0 for the file as a whole
    int column;        // the field of the row, from 1; 0 for the row as a whole
    std::string token; // the offending field, as read
    Kind kind;
    Language language; // of what()
    // Text in a CSV column read as numbers, and the column's name (else its number) where it
    // is the only such column and the class was not chosen: perhaps the class.
    bool textField = false;
    std::string textColumn;
};

// The texts of the program's limits, as the .tab reader words them.
std::string attributeLimitText(int limit = kMaxAttrs);
std::string objectLimitText(int limit = kMaxObjects);
std::string classLimitText(int limit = kMaxClasses);
// The text of a field that is no number of the file's kind.
inline constexpr const char* kInvalidNumberText = "Invalid numeric input.";
// The refusal of such a field, in the .tab reader's words.
inline ImportError invalidNumber(int line, int column, std::string token)
{
    return ImportError(kInvalidNumberText, line, column, std::move(token), ImportError::Kind::Error, Language::English);
}

// The text of a data set without objects (the .tab reader's, for the window, is the list
// index message the design gives).
inline constexpr const char* kNoObjectsText = "Plik nie zawiera żadnego obiektu.";
// The text of a missing value: an empty field, "?" or "NA".
inline constexpr const char* kMissingValueText = "Brak wartości (puste pole, „?” albo „NA”).";

// The text of a missing class, which no step fills in.
inline constexpr const char* kMissingClassText = "Brak klasy obiektu: klasy się nie uzupełnia.";

// Whether an object keeps a missing value of the class (`isClass`) or of an attribute.
constexpr bool keepsMissing(MissingValues m, bool isClass)
{
    switch (m) {
    case MissingValues::Refuse:
    case MissingValues::Drop:
        return false;
    case MissingValues::Mean:
    case MissingValues::Median:
        return !isClass;
    }
    return false;
}

// The refusal of a missing value that `m` neither drops nor keeps.
inline ImportError missingValue(MissingValues m, int line, int column, std::string token, bool isClass)
{
    return ImportError(keepsMissing(m, false) && isClass ? kMissingClassText : kMissingValueText, line, column,
                       std::move(token));
}

// A data set read from a CSV or ARFF file, complete and within every limit, before it goes
// into a workspace.
struct ImportedData {
    int attrs = 0;
    std::vector<double> values;          // object o's attribute a at (o - 1) * attrs + a - 1
    std::vector<std::string> classTexts; // object o's class as the file writes it, at o - 1
    std::vector<int> lines;              // the line object o starts on, at o - 1
    std::vector<std::int32_t> labels;    // object o's class 1..C, at o - 1, once numbered
    DataNames names;
    std::vector<bool> nominal;           // attribute a is nominal (a code or an indicator) at a - 1
    int dropped = 0;                     // objects left out for a missing value
    MissingValues missing = MissingValues::Refuse;

    int objects() const { return int(classTexts.size()); }
};

// Reads a class value as a number of the file's kind; nothing for a name.
using NumberReader = std::function<std::optional<double>(std::string_view)>;

// Numbers the classes of `data` 1..C into its labels and names in the sorted order of their
// values, as numpy's unique and scikit-learn's LabelEncoder order them: when every class text
// reads as a number, equal numbers are one class and classes ascend by value; else each text
// is a class, in the order of its bytes (code points for UTF-8), so "10" < "2.5" < "9" < "a".
// Throws the class limit, at the line of the object bringing the first class past it in file
// order.
void numberClasses(ImportedData& data, const NumberReader& readNumber, int classLimit = kMaxClasses);

// Puts `data` into the raw tables of `ws` and deals it into `folds` folds with `rng`, as a
// load of the .tab reader does, with what each step fills in where values are missing. A data
// set without objects is refused and leaves `ws` as it was.
LoadResult storeImported(Workspace& ws, const ImportedData& data, int folds, std::mt19937& rng);

// The capacity `data` needs, with room for `folds` folds.
Capacity capacityOf(const ImportedData& data, int folds);

// A refusal as a load's result.
LoadResult importFailure(const ImportError& e);

} // namespace brevold
