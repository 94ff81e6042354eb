/*
 * Reads delimited text into an ImportedData. The delimiter is the given one or is found by trial
 * on the first rows; each record then goes to CsvReader, whose first row fixes the width, the
 * class column and whether there is a header. Without a nominal reading, fields become numbers at
 * once, and the first one that does not fit its column sets a refusal that finish throws. With
 * one, fields are kept as text and turned into values in finish, when the kind of every column is
 * known. Class texts are collected on the way and numbered last.
 */
#include "csvfile.h"

#include "csvrecords.h"
#include "files.h"
#include "integer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <tuple>

namespace brevold {
namespace {

const char* const kOneFieldText = "Pierwszy wiersz ma tylko jedno pole: brak atrybutów (czy separator jest właściwy?).";

// Room for the attributes and the class, and one field more to tell a longer row.
std::size_t maxFields(const DataLimits& limits) { return std::size_t(limits.attrs) + 2; }

// With these delimiters a comma inside a field is free to be a decimal sign. In a file delimited
// by commas, a field such as "1,5" in quotes is therefore no number.
bool commaDecimals(char delimiter) { return delimiter == ';' || delimiter == '\t'; }

// The delimiter the first rows of `text` are written with (see readCsvFile).
char findDelimiter(std::string_view text, const DataLimits& limits)
{
    // Only the first 64 KiB are tried, so a large file is not parsed three times over.
    const std::string_view sample = text.substr(0, 1 << 16);
    char best = ',';
    std::tuple<int, int> bestScore{0, 0};
    // Each candidate is scored by the numbers it yields, then by the fields of the first row. For
    // the row 1,5;2,5;3 the semicolon gives 3 numbers and the comma only 1, from the fields 1, 5;2
    // and 5;3, so the semicolon wins.
    for (const char d : {';', '\t', ','}) {
        int numbers = 0;
        int fields = 0;
        int rows = 0;
        try {
            forEachCsvRecord(sample, {d, '"'}, 1, maxFields(limits), [&](const CsvRecord& r) {
                if (rows++ == 0)
                    fields = r.count;
                for (const std::string& f : r.fields)
                    numbers += csvNumber(f, commaDecimals(d)) ? 1 : 0;
                // Stops after the fifth row.
                return rows < 5;
            });
        } catch (const ImportError&) {
            // Quotes of another dialect, or a fault the reading proper will place: the rows
            // before it still count.
        }
        const std::tuple<int, int> score{fields >= 2 ? numbers : -1, fields};
        // The strict comparison lets the earlier candidate win a tie. When none splits the first
        // row into two fields, the comma stays.
        if (fields >= 2 && score > bestScore) {
            best = d;
            bestScore = score;
        }
    }
    return best;
}

// What a column's fields (missing ones aside) hold: numbers, logical values, or text.
enum class ColumnKind { Empty, Number, Logical, Text };

// 1 or 0 for a logical value as R and pandas write one: TRUE or FALSE in any case.
std::optional<double> logicalValue(std::string_view f)
{
    std::string lower(f);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "true")
        return 1.0;
    if (lower == "false")
        return 0.0;
    return std::nullopt;
}

ColumnKind merged(ColumnKind kind, ColumnKind field)
{
    // Two different kinds make text, so a column holding both 1 and TRUE is text. Text then stays
    // text whatever follows, and the order of the rows does not change the outcome.
    if (kind == ColumnKind::Empty || kind == field)
        return field;
    return ColumnKind::Text;
}

// The value of a field of a column of numbers or logical values.
std::optional<double> fieldValue(std::string_view f, ColumnKind kind, bool commaAllowed)
{
    // Empty and Text have no value of their own; for a column that has just become text, this
    // empty result is what makes field() refuse.
    switch (kind) {
    case ColumnKind::Empty:
    case ColumnKind::Text:
        break;
    case ColumnKind::Number:
        return csvNumber(f, commaAllowed);
    case ColumnKind::Logical:
        return logicalValue(f);
    }
    return std::nullopt;
}

// The rows of one CSV file, checked as they come. Without a reading of nominal values each
// field is a value as it comes, and the first text in a column of numbers is refused once the
// rest has been looked through for other columns of text; with one, the fields are kept as
// text until every column's kind is known.
class CsvReader {
public:
    CsvReader(char delimiter, const ImportOptions& options)
        : commaAllowed_(commaDecimals(delimiter)), classColumn_(options.classColumn), missing_(options.missing),
          nominal_(options.nominal), limits_(options.limits)
    {
    }

    bool add(const CsvRecord& r)
    {
        // A width of 0 means that no row has been seen yet. first() sets it before it hands a data
        // row back to this method, so the call does not loop.
        if (width_ == 0)
            return first(r);
        // After a refusal rows are neither stored nor checked for their width; they are read on
        // only to find further columns of text for the message.
        if (refusal_) {
            noteText(r);
            return true;
        }
        if (!checkRow(r)) {
            ++data_.dropped;
            return true;
        }
        if (data_.objects() == limits_.objects)
            throw ImportError(objectLimitText(limits_.objects), r.line, 0, {}, ImportError::Kind::Limit);
        // A refusal ends the loop with this object's values incomplete. That does no harm, since
        // finish throws from then on and data_ is never handed out.
        for (int i = 0; i < width_ && !refusal_; ++i) {
            if (i != classIndex_)
                field(r, i);
        }
        data_.classTexts.push_back(r.fields[std::size_t(classIndex_)]);
        data_.lines.push_back(r.line);
        return true;
    }

    // The refusal of a fault met after text was, which the text's refusal stands before.
    std::optional<ImportError> pendingRefusal() const
    {
        return refusal_ ? std::optional<ImportError>(textRefusal()) : std::nullopt;
    }

    ImportedData finish()
    {
        if (refusal_)
            throw textRefusal();
        // Must come before the resize below, because it replaces data_.attrs with the number of
        // attributes after text columns are expanded. Without a nominal reading the resize marks
        // every attribute as not nominal.
        if (nominal_)
            readKept();
        data_.nominal.resize(std::size_t(data_.attrs), false);
        numberClasses(data_, [this](std::string_view t) { return csvNumber(t, commaAllowed_); }, limits_.classes);
        return std::move(data_);
    }

private:
    // Field i of an object row.
    void field(const CsvRecord& r, int i)
    {
        const std::string& f = r.fields[std::size_t(i)];
        if (nominal_) {
            // Missing fields are kept too, so every object has exactly width_ - 1 entries and
            // readKept can find a field by its position. They leave the column's kind as it was.
            kept_.push_back(f);
            if (!isMissingValue(f))
                kinds_[std::size_t(i)] = merged(kinds_[std::size_t(i)], kindOf(f));
            return;
        }
        if (isMissingValue(f)) {
            data_.values.push_back(kMissingNumber);
            return;
        }
        ColumnKind& kind = kinds_[std::size_t(i)];
        kind = merged(kind, kindOf(f));
        // Read by the kind of the column so far, not of the field alone: in a column that began
        // with TRUE, the field 3 makes it text and is refused although it is a number.
        if (const auto v = fieldValue(f, kind, commaAllowed_)) {
            data_.values.push_back(*v);
            return;
        }
        refusal_ = invalidNumber(r.line, i + 1, f);
        refusal_->textField = true;
        textColumns_.push_back(i);
    }

    ColumnKind kindOf(std::string_view f) const
    {
        // Tried in this order, but no field is both: TRUE and FALSE do not read as numbers.
        if (csvNumber(f, commaAllowed_))
            return ColumnKind::Number;
        return logicalValue(f) ? ColumnKind::Logical : ColumnKind::Text;
    }

    // The columns of text in a row after the refused one.
    void noteText(const CsvRecord& r)
    {
        // These rows have not passed checkRow, so they may be shorter or longer than the first
        // one.
        for (int i = 0; i < std::min(r.count, width_); ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            if (i != classIndex_ && !isMissingValue(f) && kindOf(f) == ColumnKind::Text &&
                std::find(textColumns_.begin(), textColumns_.end(), i) == textColumns_.end())
                textColumns_.push_back(i);
        }
    }

    ImportError textRefusal() const
    {
        // Works on a copy, so refusal_ stays set and the text columns noted up to this call are
        // counted.
        ImportError e = *refusal_;
        // A column is named only when it is the single one with text and no class column was
        // chosen. Its name comes from the header, or is its number from 1 when there is none.
        if (classColumn_.empty() && textColumns_.size() == 1) {
            const std::size_t i = std::size_t(textColumns_.front());
            e.textColumn = i < header_.size() ? header_[i] : std::to_string(i + 1);
        }
        return e;
    }

    // The kept fields as values, each column by its kind: text as codes or indicators.
    void readKept()
    {
        // kept_ lies object by object, width fields each, without the class. Hence two counters: i
        // runs over the fields of a row, c over the attribute columns. With the class in the first
        // of 3 fields, i = 1 is c = 0.
        const std::size_t n = std::size_t(data_.objects());
        const std::size_t width = std::size_t(width_ - 1);
        std::vector<NominalColumn> columns;
        std::vector<std::string> names;
        for (std::size_t c = 0, i = 0; i < std::size_t(width_); ++i) {
            if (int(i) == classIndex_)
                continue;
            const std::string name = i < header_.size() ? header_[i] : std::to_string(i + 1);
            // Distinct values are gathered only for text columns. of() returns a fresh column, so
            // the kind and the name are set after it.
            columns.push_back(kinds_[i] == ColumnKind::Text ? NominalColumn::of(kept_, c, width, n) : NominalColumn{});
            columns.back().kind = kinds_[i];
            columns.back().name = name;
            ++c;
        }
        int attrs = 0;
        // Gives each column its first attribute by a running sum: a number, a text column of 3
        // values and another number start at 1, 2 and 5 with indicators, 5 attributes in all, and
        // at 1, 2 and 3 with codes.
        for (NominalColumn& col : columns) {
            col.first = attrs + 1;
            attrs += col.kind == ColumnKind::Text && *nominal_ == NominalValues::OneHot ? int(col.values.size()) : 1;
        }
        // first() could only count fields; the number of indicators is known here, and is tested
        // before the table is allocated. The fault belongs to no single row, so no line is given.
        if (attrs > limits_.attrs)
            throw ImportError(attributeLimitText(limits_.attrs), 0, 0, {}, ImportError::Kind::Limit);
        data_.attrs = attrs;
        // Filled with zeros, which readColumn relies on: of an object's indicators it writes only
        // the one that is 1.
        data_.values.assign(n * std::size_t(attrs), 0.0);
        data_.nominal.assign(std::size_t(attrs), false);
        const bool named = !header_.empty();
        // first() has already listed the header's names, one per field; they are dropped because
        // readColumn lists them again, one per attribute.
        if (named)
            data_.names.attributes.clear();
        for (std::size_t c = 0; c < columns.size(); ++c)
            readColumn(columns[c], c, width, named);
        kept_.clear();
    }

    // A nominal column's values, sorted by their bytes, and where each object's lies.
    struct NominalColumn {
        ColumnKind kind = ColumnKind::Empty;
        std::string name;
        std::vector<std::string> values;
        int first = 0; // its first attribute, from 1

        static NominalColumn of(const std::vector<std::string>& kept, std::size_t c, std::size_t width, std::size_t n)
        {
            NominalColumn col;
            for (std::size_t o = 0; o < n; ++o) {
                const std::string& f = kept[o * width + c];
                if (!isMissingValue(f))
                    col.values.push_back(f);
            }
            std::sort(col.values.begin(), col.values.end());
            // std::unique removes only neighbouring repeats, so the sort has to come first. The
            // fields red, blue, red leave blue and red.
            col.values.erase(std::unique(col.values.begin(), col.values.end()), col.values.end());
            return col;
        }
        // The place of value f from 0; f is one of the column's values.
        std::size_t place(const std::string& f) const
        {
            // A binary search that relies on the sorted order and does not check for a match: a
            // text not among the values would get the place where it would be inserted.
            return std::size_t(std::lower_bound(values.begin(), values.end(), f) - values.begin());
        }
    };

    void readColumn(const NominalColumn& col, std::size_t c, std::size_t width, bool named)
    {
        const std::size_t n = std::size_t(data_.objects());
        const std::size_t attrs = std::size_t(data_.attrs);
        const bool oneHot = col.kind == ColumnKind::Text && *nominal_ == NominalValues::OneHot;
        const std::size_t span = oneHot ? col.values.size() : 1;
        const std::size_t a0 = std::size_t(col.first - 1);
        for (std::size_t o = 0; o < n; ++o) {
            const std::string& f = kept_[o * width + c];
            // Start of this column's attributes in the object's row: with 5 attributes and
            // col.first 2, the second object's begin at index 6.
            double* x = data_.values.data() + o * attrs + a0;
            if (isMissingValue(f)) {
                // All indicators of the column are marked missing, so that none is mistaken for a
                // plain 0.
                std::fill_n(x, span, kMissingNumber);
            } else if (oneHot) {
                x[col.place(f)] = 1.0;
            } else if (col.kind == ColumnKind::Text) {
                // The code is the place in byte order, from 1: with the values blue and red, red
                // becomes 2.
                x[0] = double(col.place(f) + 1);
            } else {
                // Always has a value: each field present in a Number or Logical column has been
                // read as that kind, and a column of kind Empty holds only missing fields, handled
                // above.
                x[0] = *fieldValue(f, col.kind, commaAllowed_);
            }
        }
        std::vector<int> group;
        // Names are appended, not placed by index, so they match the attributes only because
        // readKept takes the columns in order. The group numbers count from 1: three values from
        // attribute 2 on give {2, 3, 4}.
        for (std::size_t k = 0; k < span; ++k) {
            if (named)
                data_.names.attributes.push_back(oneHot ? col.name + "=" + col.values[k] : col.name);
            data_.nominal[a0 + k] = col.kind == ColumnKind::Text;
            group.push_back(int(a0 + k) + 1);
        }
        if (oneHot)
            data_.names.groups.push_back(std::move(group));
    }

    // The first row fixes the width and the class column, and is either the header or data.
    bool first(const CsvRecord& r)
    {
        // One field is the class, so a row may have one field more than the attribute limit.
        if (r.count - 1 > limits_.attrs)
            throw ImportError(attributeLimitText(limits_.attrs), r.line, 0, {}, ImportError::Kind::Limit);
        if (r.count == 1)
            throw ImportError(kOneFieldText, r.line);
        width_ = r.count;
        data_.attrs = width_ - 1;
        data_.missing = missing_;
        kinds_.assign(std::size_t(width_), ColumnKind::Empty);
        bool header = false;
        if (classColumn_.empty()) {
            // Without a choice the class is the last column.
            classIndex_ = width_ - 1;
        } else if (const auto k = parseInteger(classColumn_, 1, INT_MAX)) {
            if (*k > width_)
                throw ImportError("Nie ma kolumny klasy " + classColumn_ + " (kolumn w wierszu: " +
                                      std::to_string(width_) + ").",
                                  r.line);
            classIndex_ = int(*k) - 1;
        } else {
            // A column can be found by name only in a header, so this row is then taken as one,
            // even if its other fields are numbers.
            const auto at = std::find(r.fields.begin(), r.fields.end(), classColumn_);
            if (at == r.fields.end())
                throw ImportError("Pierwszy wiersz nie nazywa żadnej kolumny „" + printableText(classColumn_) + "”.",
                                  r.line);
            classIndex_ = int(at - r.fields.begin());
            header = true;
        }
        for (int i = 0; i < width_ && !header; ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            // The class field is left out because text is normal there: 5.1,3.5,setosa is data,
            // while length,width,species is a header.
            header = i != classIndex_ && !isMissingValue(f) && !csvNumber(f, commaAllowed_);
        }
        data_.names.classColumn = std::to_string(classIndex_ + 1);
        // No header: the row is an object itself and goes through the same checks as the later
        // ones.
        if (!header)
            return add(r);
        data_.names.classColumn += " „" + printableText(r.fields[std::size_t(classIndex_)]) + "”";
        // Stays empty without a header, which is how textRefusal and readKept tell that columns go
        // by their numbers.
        header_ = r.fields;
        for (int i = 0; i < width_; ++i) {
            if (i != classIndex_)
                data_.names.attributes.push_back(r.fields[std::size_t(i)]);
        }
        return true;
    }

    // False for a row to leave out.
    bool checkRow(const CsvRecord& r) const
    {
        if (r.count != width_)
            throw ImportError("Liczba pól w wierszu: " + std::to_string(r.count) +
                                  ", w pierwszym wierszu: " + std::to_string(width_) + ".",
                              r.line, std::min(r.count, width_) + 1);
        for (int i = 0; i < width_; ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            // Whether a missing value may stay can differ between the class and the attributes, so
            // the question is put for each field.
            if (!isMissingValue(f) || keepsMissing(missing_, i == classIndex_))
                continue;
            if (missing_ == MissingValues::Drop)
                return false;
            throw missingValue(missing_, r.line, i + 1, f, i == classIndex_);
        }
        return true;
    }

    bool commaAllowed_;
    std::string classColumn_;
    MissingValues missing_;
    std::optional<NominalValues> nominal_;
    DataLimits limits_;
    // 0 until the first row is read.
    int width_ = 0;
    int classIndex_ = 0;
    std::vector<std::string> header_;
    std::vector<ColumnKind> kinds_;   // of each field of a row
    std::vector<std::string> kept_;   // with a nominal reading: every object's attribute fields
    std::optional<ImportError> refusal_; // the first text in a column of numbers
    std::vector<int> textColumns_;    // fields from 0 holding text, in the order met
    ImportedData data_;
};

} // namespace

std::optional<double> csvNumber(std::string_view field, bool commaAllowed)
{
    const auto comma = field.find(',');
    if (!commaAllowed || comma == std::string_view::npos)
        return parseDecimalReal(field);
    // Refuses a second comma and any point next to a comma, since one of them would have to group
    // thousands: 1,5 gives 1.5, but 1,234.5 and 1.234,5 and 1,2,3 are no numbers.
    if (field.find_first_of(",.", comma + 1) != std::string_view::npos || field.find('.') != std::string_view::npos)
        return std::nullopt;
    std::string withPoint(field);
    withPoint[comma] = '.';
    return parseDecimalReal(withPoint);
}

// Matched exactly: "na", or NA with a blank beside it, is ordinary text.
bool isMissingValue(std::string_view field) { return field.empty() || field == "?" || field == "NA"; }

std::string_view withoutByteOrderMark(std::string_view bytes)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first field, spoiling a number or a column
    // name there. Input shorter than the mark compares unequal and is returned whole.
    return bytes.substr(0, kBom.size()) == kBom ? bytes.substr(kBom.size()) : bytes;
}

std::string readImportFile(const std::string& path, std::size_t maxBytes)
{
    try {
        return readSmallFile(path, maxBytes);
    } catch (const FileError& e) {
        // Turned into an ImportError so that callers have one type to catch; the language is
        // passed along because the other messages here are Polish.
        throw ImportError(e.what(), 0, 0, {}, ImportError::Kind::Error, Language::English);
    }
}

ImportedData readCsvFile(const std::string& path, const ImportOptions& options)
{
    const std::string bytes = readImportFile(path, options.limits.fileBytes);
    // A view into bytes, which must stay alive until the last record has been read.
    const std::string_view text = withoutByteOrderMark(bytes);
    const char delimiter = options.delimiter != 0 ? options.delimiter : findDelimiter(text, options.limits);
    CsvReader reader(delimiter, options);
    try {
        forEachCsvRecord(text, {delimiter, '"'}, 1, maxFields(options.limits),
                         [&](const CsvRecord& r) { return reader.add(r); });
    } catch (const ImportError&) {
        // A later fault, such as a broken quote, must not hide the text met before it, so a
        // pending refusal is thrown in its place.
        if (const auto first = reader.pendingRefusal())
            throw *first;
        throw;
    }
    return reader.finish();
}

std::vector<std::string> csvFirstRow(const std::string& path)
{
    const std::string bytes = readImportFile(path);
    const std::string_view text = withoutByteOrderMark(bytes);
    const char delimiter = findDelimiter(text, kWindowLimits);
    std::vector<std::string> fields;
    forEachCsvRecord(text, {delimiter, '"'}, 1, maxFields(kWindowLimits), [&](const CsvRecord& r) {
        fields = r.fields;
        // Ends the reading after one record. A file without any record gives an empty list.
        return false;
    });
    return fields;
}

} // namespace brevold
