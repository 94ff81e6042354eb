#pragma once

#include "importeddata.h"

#include <string>

namespace brevold {

// Reads an ARFF file: "@relation", "@attribute NAME TYPE" with TYPE numeric, real, integer or
// a nominal set "{v1, v2, ...}", then "@data" and one comma-separated row per line, read with
// libcsv. Keywords and types are taken in any case; lines starting with "%" are comments;
// names and values may be quoted with ' or ".
// - The class is options.classColumn (a number from 1 or an attribute's name), else the last
//   nominal attribute named "class" in any case, else the last nominal attribute; classes are
//   numbered as numberClasses says, the declared order aside (values that never occur are no
//   class).
// - Any other nominal attribute takes its value itself when every declared value is a number,
//   else the value's place in the declaration, from 1.
// String, date and relational attributes, missing values ("?"), sparse rows ("{...}") and
// object weights are refused. A UTF-8 byte order mark is skipped. Throws ImportError.
ImportedData readArffFile(const std::string& path, const ImportOptions& options);

} // namespace brevold
