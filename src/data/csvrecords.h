#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brevold {

// One row of CSV text as libcsv splits it: quotes removed, and the blanks around an unquoted
// field dropped.
struct CsvRecord {
    std::vector<std::string> fields; // at most the walk's maxFields; `count` says how many there were
    int count = 0;
    int line = 0; // the line the row starts on, from 1
};

// What CSV text is written in.
struct CsvDialect {
    char delimiter = ',';
    char quote = '"';
};

// Walks the rows of `text` (RFC 4180 quoting; CR, LF or CR LF end a row; rows holding only
// blanks are skipped), calling `handle` for each until it returns false. Lines are counted as
// the rows end, from `firstLine`, so a row's line is the one it starts on also after quoted
// line breaks. A row keeps at most `maxFields` fields, so a line of endless delimiters costs
// no memory. Throws ImportError for a stray or unclosed quote and for a field of over 64 KiB.
void forEachCsvRecord(std::string_view text, CsvDialect dialect, int firstLine, std::size_t maxFields,
                      const std::function<bool(const CsvRecord&)>& handle);

} // namespace brevold
