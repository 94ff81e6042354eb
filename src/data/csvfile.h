#pragma once

#include "files.h"
#include "importeddata.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevold {

// Reads a CSV file (libcsv, RFC 4180 quoting):
// - the delimiter is options.delimiter, else the one of semicolon, tab and comma that splits
//   the first rows into at least two fields with the most numbers among them (ties in that
//   order; a comma when none does);
// - numbers are decimal with a point, or, when the delimiter is a semicolon or a tab, with a
//   point or a comma;
// - the first row is a header when a field other than the class column's is text that is no
//   number and no missing value; its fields name the attributes;
// - the class column is the last one, or options.classColumn: a number from 1 or, in a file
//   with a header, a name; classes are numbered as numberClasses says.
// The first row must have two fields at least, and every row as many; missing values (an empty field, "?", "NA") are
// refused. A UTF-8 byte order mark is skipped. Throws ImportError.
ImportedData readCsvFile(const std::string& path, const ImportOptions& options);

// The fields of the first row of a CSV file, split as readCsvFile splits them: a header's
// column names, or the first object's values. Throws ImportError.
std::vector<std::string> csvFirstRow(const std::string& path);

// The value of a CSV field: a decimal number with a point, or also with a comma in place of the
// point when `commaAllowed`.
std::optional<double> csvNumber(std::string_view field, bool commaAllowed);

// True for an empty field, "?" and "NA".
bool isMissingValue(std::string_view field);

// `bytes` without a UTF-8 byte order mark at its start.
std::string_view withoutByteOrderMark(std::string_view bytes);

// The largest CSV or ARFF file the window reads, in bytes.
inline constexpr std::size_t kMaxImportBytes = kMaxDataFileBytes;

// The whole of a CSV or ARFF file, at most `maxBytes`; throws ImportError.
std::string readImportFile(const std::string& path, std::size_t maxBytes = kMaxImportBytes);

} // namespace brevold
