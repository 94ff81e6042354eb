#pragma once

#include "datafile.h"
#include "importeddata.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brevold {

enum class DataFormat { Tab, Csv, Arff };

// The format of the file at `path`: by its extension (".tab"; ".csv" or ".tsv"; ".arff"; in
// any case), else by its first line that is neither blank nor an ARFF comment: ARFF when it
// starts with "@", CSV when it holds a comma, a semicolon or a tab or the file starts with a
// UTF-8 byte order mark, else the .tab layout (also when the file cannot be read: the .tab
// reader then says why).
DataFormat dataFormatOf(const std::string& path);
// The format the extension of `path` names, as dataFormatOf takes it; nothing for another one.
std::optional<DataFormat> dataFormatByExtension(const std::string& path);

// Loads the data file at `path` in its format (dataFormatOf) into `ws` and deals it into
// `folds` folds with `rng`. The .tab layout goes to loadDataFile as it stands; it takes no
// options, so a delimiter or a class column given for it is refused. A CSV or ARFF file is
// read whole before `ws` is touched, so a refused one leaves `ws` as it was.
LoadResult loadAnyDataFile(Workspace& ws, const std::string& path, int folds, std::mt19937& rng,
                           const ImportOptions& options = {});

// As loadAnyDataFile, within options.limits, into a workspace of the capacity the file's data
// needs, which `check` may refuse (a Limit). Nothing is allocated for the tables before.
SizedLoad loadSizedAnyDataFile(const std::string& path, int folds, std::mt19937& rng, const ImportOptions& options,
                               const CapacityCheck& check);

// Raw objects 1..n of `ws` in the .tab layout: each object on a line, its attribute values and
// then its label, separated by single spaces; values in the shortest text that reads back as
// the same double, so the .tab reader loads exactly these values.
std::string tabFileText(const Workspace& ws, int n);

// "Klasa C: NAME" for each class a CSV or ARFF file named, NAME escaped by printableText, after
// a line naming the class attribute where it is names.classAttribute; none for the .tab layout.
std::vector<std::string> classMapLines(const DataNames& names);

} // namespace brevold
