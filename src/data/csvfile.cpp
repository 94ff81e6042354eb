#include "csvfile.h"

#include "csvrecords.h"
#include "files.h"
#include "integer.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace brevold {
namespace {

const char* const kOneFieldText = "Pierwszy wiersz ma tylko jedno pole: brak atrybutów (czy separator jest właściwy?).";

// Room for the attributes and the class, and one field more to tell a longer row.
constexpr std::size_t kMaxFields = std::size_t(kMaxAttrs) + 2;

bool commaDecimals(char delimiter) { return delimiter == ';' || delimiter == '\t'; }

// The delimiter the first rows of `text` are written with (see readCsvFile).
char findDelimiter(std::string_view text)
{
    const std::string_view sample = text.substr(0, 1 << 16);
    char best = ',';
    std::tuple<int, int> bestScore{0, 0};
    for (const char d : {';', '\t', ','}) {
        int numbers = 0;
        int fields = 0;
        int rows = 0;
        try {
            forEachCsvRecord(sample, {d, '"'}, 1, kMaxFields, [&](const CsvRecord& r) {
                if (rows++ == 0)
                    fields = r.count;
                for (const std::string& f : r.fields)
                    numbers += csvNumber(f, commaDecimals(d)) ? 1 : 0;
                return rows < 5;
            });
        } catch (const ImportError&) {
            // Quotes of another dialect, or a fault the reading proper will place: the rows
            // before it still count.
        }
        const std::tuple<int, int> score{fields >= 2 ? numbers : -1, fields};
        if (fields >= 2 && score > bestScore) {
            best = d;
            bestScore = score;
        }
    }
    return best;
}

// The rows of one CSV file, checked as they come.
class CsvReader {
public:
    CsvReader(char delimiter, const ImportOptions& options)
        : commaAllowed_(commaDecimals(delimiter)), classColumn_(options.classColumn)
    {
    }

    bool add(const CsvRecord& r)
    {
        if (width_ == 0)
            return first(r);
        checkRow(r);
        if (data_.objects() == kMaxObjects)
            throw ImportError(objectLimitText(), r.line, 0, {}, ImportError::Kind::Limit);
        for (int i = 0; i < width_; ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            if (i == classIndex_)
                continue;
            const auto v = csvNumber(f, commaAllowed_);
            if (!v)
                throw invalidNumber(r.line, i + 1, f);
            data_.values.push_back(*v);
        }
        data_.classTexts.push_back(r.fields[std::size_t(classIndex_)]);
        data_.lines.push_back(r.line);
        return true;
    }

    ImportedData finish()
    {
        numberClasses(data_, [this](std::string_view t) { return csvNumber(t, commaAllowed_); });
        return std::move(data_);
    }

private:
    // The first row fixes the width and the class column, and is either the header or data.
    bool first(const CsvRecord& r)
    {
        if (r.count - 1 > kMaxAttrs)
            throw ImportError(attributeLimitText(), r.line, 0, {}, ImportError::Kind::Limit);
        if (r.count == 1)
            throw ImportError(kOneFieldText, r.line);
        width_ = r.count;
        data_.attrs = width_ - 1;
        bool header = false;
        if (classColumn_.empty()) {
            classIndex_ = width_ - 1;
        } else if (const auto k = parseInteger(classColumn_, 1, INT_MAX)) {
            if (*k > width_)
                throw ImportError("Nie ma kolumny klasy " + classColumn_ + " (kolumn w wierszu: " +
                                      std::to_string(width_) + ").",
                                  r.line);
            classIndex_ = int(*k) - 1;
        } else {
            const auto at = std::find(r.fields.begin(), r.fields.end(), classColumn_);
            if (at == r.fields.end())
                throw ImportError("Pierwszy wiersz nie nazywa żadnej kolumny „" + printableText(classColumn_) + "”.",
                                  r.line);
            classIndex_ = int(at - r.fields.begin());
            header = true;
        }
        for (int i = 0; i < width_ && !header; ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            header = i != classIndex_ && !isMissingValue(f) && !csvNumber(f, commaAllowed_);
        }
        if (!header)
            return add(r);
        for (int i = 0; i < width_; ++i) {
            if (i != classIndex_)
                data_.names.attributes.push_back(r.fields[std::size_t(i)]);
        }
        return true;
    }

    void checkRow(const CsvRecord& r) const
    {
        if (r.count != width_)
            throw ImportError("Liczba pól w wierszu: " + std::to_string(r.count) +
                                  ", w pierwszym wierszu: " + std::to_string(width_) + ".",
                              r.line, std::min(r.count, width_) + 1);
        for (int i = 0; i < width_; ++i) {
            const std::string& f = r.fields[std::size_t(i)];
            if (isMissingValue(f))
                throw ImportError(kMissingValueText, r.line, i + 1, f);
        }
    }

    bool commaAllowed_;
    std::string classColumn_;
    int width_ = 0;
    int classIndex_ = 0;
    ImportedData data_;
};

} // namespace

std::optional<double> csvNumber(std::string_view field, bool commaAllowed)
{
    const auto comma = field.find(',');
    if (!commaAllowed || comma == std::string_view::npos)
        return parseDecimalReal(field);
    if (field.find_first_of(",.", comma + 1) != std::string_view::npos || field.find('.') != std::string_view::npos)
        return std::nullopt;
    std::string withPoint(field);
    withPoint[comma] = '.';
    return parseDecimalReal(withPoint);
}

bool isMissingValue(std::string_view field) { return field.empty() || field == "?" || field == "NA"; }

std::string_view withoutByteOrderMark(std::string_view bytes)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    return bytes.substr(0, kBom.size()) == kBom ? bytes.substr(kBom.size()) : bytes;
}

std::string readImportFile(const std::string& path)
{
    try {
        return readSmallFile(path, kMaxImportBytes);
    } catch (const FileError& e) {
        throw ImportError(e.what(), 0, 0, {}, ImportError::Kind::Error, Language::English);
    }
}

ImportedData readCsvFile(const std::string& path, const ImportOptions& options)
{
    const std::string bytes = readImportFile(path);
    const std::string_view text = withoutByteOrderMark(bytes);
    const char delimiter = options.delimiter != 0 ? options.delimiter : findDelimiter(text);
    CsvReader reader(delimiter, options);
    forEachCsvRecord(text, {delimiter, '"'}, 1, kMaxFields, [&](const CsvRecord& r) { return reader.add(r); });
    return reader.finish();
}

std::vector<std::string> csvFirstRow(const std::string& path)
{
    const std::string bytes = readImportFile(path);
    const std::string_view text = withoutByteOrderMark(bytes);
    const char delimiter = findDelimiter(text);
    std::vector<std::string> fields;
    forEachCsvRecord(text, {delimiter, '"'}, 1, kMaxFields, [&](const CsvRecord& r) {
        fields = r.fields;
        return false;
    });
    return fields;
}

} // namespace brevold
