/*
 * Loads a data file of any supported format into a workspace, choosing the reader by the extension
 * or, failing that, by the first bytes of the content. One loader fills a workspace the caller
 * already has; the other reads first, then makes a workspace to fit. Both turn an ImportError into
 * a failed result instead of letting it out. The rest writes loaded data back as .tab text and
 * lists which class number stands for which name.
 */
#include "anydatafile.h"

#include "arfffile.h"
#include "csvfile.h"
#include "files.h"

#include <cctype>
#include <charconv>
#include <unistd.h>

namespace brevold {
namespace {

// Searching for the slash as well keeps a dot in a directory name from counting: "runs.v2/data"
// has no extension, "runs/IRIS.CSV" gives "csv".
std::string extensionOf(const std::string& path)
{
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The first bytes of the file; empty when it cannot be read.
std::string fileStart(const std::string& path)
{
    try {
        const int fd = openRegularFile(path);
        std::string bytes(4096, '\0');
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        // A failed read returns -1 and is treated like an empty file.
        bytes.resize(got > 0 ? std::size_t(got) : 0);
        return bytes;
    } catch (const FileError&) {
        // Not an error at this point: empty text is sniffed as Tab, and that loader then deals
        // with the path itself.
        return {};
    }
}

// Decides by the first line that is neither blank nor a % comment: "@relation x" is Arff,
// "5.1;3.5;1" is Csv, "5.1 3.5 1" is Tab. Fields parted by tab characters count as Csv too.
DataFormat sniffFormat(const std::string& bytes)
{
    const std::string_view text = withoutByteOrderMark(bytes);
    // A shorter text means a byte order mark was removed, and that alone settles for Csv.
    if (text.size() != bytes.size())
        return DataFormat::Csv;
    for (std::size_t pos = 0; pos < text.size();) {
        // Without a further newline find() gives npos, so the line runs to the end of the text;
        // pos then lies past it and the loop ends.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos || line[start] == '%')
            continue;
        if (line[start] == '@')
            return DataFormat::Arff;
        return line.find_first_of(",;\t") != std::string_view::npos ? DataFormat::Csv : DataFormat::Tab;
    }
    // Also the answer for empty text and for a start made up of blank and comment lines.
    return DataFormat::Tab;
}

// Shared by both loaders, so that the same wrong option is refused in the same words.
const char* const kTabOptionsText = "Plik w układzie .tab ma klasę w ostatniej kolumnie i pola rozdzielone "
                                    "odstępami; separatora ani kolumny klasy się w nim nie wybiera.";
const char* const kArffDelimiterText = "Plik ARFF ma pola rozdzielone przecinkami; separatora się w nim nie wybiera.";

} // namespace

std::optional<DataFormat> dataFormatByExtension(const std::string& path)
{
    const std::string ext = extensionOf(path);
    if (ext == "tab")
        return DataFormat::Tab;
    if (ext == "csv" || ext == "tsv")
        return DataFormat::Csv;
    if (ext == "arff")
        return DataFormat::Arff;
    return std::nullopt;
}

// A known extension wins without the file being opened, so a .csv file is read as Csv whatever it
// contains.
DataFormat dataFormatOf(const std::string& path)
{
    if (const auto format = dataFormatByExtension(path))
        return *format;
    return sniffFormat(fileStart(path));
}

LoadResult loadAnyDataFile(Workspace& ws, const std::string& path, int folds, std::mt19937& rng,
                           const ImportOptions& options)
{
    const DataFormat format = dataFormatOf(path);
    try {
        switch (format) {
        case DataFormat::Tab:
            // An option the format has no use for is refused rather than ignored, so the user
            // learns that it had no effect.
            if (options.delimiter != 0 || !options.classColumn.empty())
                throw ImportError(kTabOptionsText);
            return loadDataFile(ws, path, folds, rng);
        case DataFormat::Csv:
            return storeImported(ws, readCsvFile(path, options), folds, rng);
        case DataFormat::Arff:
            if (options.delimiter != 0)
                throw ImportError(kArffDelimiterText);
            return storeImported(ws, readArffFile(path, options), folds, rng);
        }
    } catch (const ImportError& e) {
        return importFailure(e);
    }
    // Each case above returns or throws, so this is reached only by a value outside the
    // enumeration.
    return importFailure(ImportError("Nieznany format pliku."));
}

SizedLoad loadSizedAnyDataFile(const std::string& path, int folds, std::mt19937& rng, const ImportOptions& options,
                               const CapacityCheck& check)
{
    // The data is parsed before a workspace exists: its size gives the capacity, `check` may
    // refuse that, and the memory is allocated only afterwards.
    const auto stored = [&](const ImportedData& data) {
        // Sized for at least kSizedFoldPlaces folds, even when the data is now split into fewer.
        const Capacity capacity = capacityOf(data, std::max(folds, kSizedFoldPlaces));
        if (const auto refusal = check(capacity))
            return SizedLoad{nullptr, importFailure(ImportError(*refusal, 0, 0, {}, ImportError::Kind::Limit))};
        SizedLoad out{makeWorkspace(capacity), {}};
        out.result = storeImported(*out.ws, data, folds, rng);
        // A failed store gives up the workspace, so the caller does not get a half-filled one.
        if (!out.result.ok())
            out.ws.reset();
        return out;
    };
    try {
        switch (dataFormatOf(path)) {
        case DataFormat::Tab:
            if (options.delimiter != 0 || !options.classColumn.empty())
                throw ImportError(kTabOptionsText);
            // The .tab loader does its own sizing and is handed the limits and the check for it.
            return loadSizedDataFile(path, folds, rng, options.limits, check);
        case DataFormat::Csv:
            return stored(readCsvFile(path, options));
        case DataFormat::Arff:
            if (options.delimiter != 0)
                throw ImportError(kArffDelimiterText);
            return stored(readArffFile(path, options));
        }
    } catch (const ImportError& e) {
        return {nullptr, importFailure(e)};
    }
    return {nullptr, importFailure(ImportError("Nieznany format pliku."))};
}

std::string tabFileText(const Workspace& ws, int n)
{
    std::string out;
    char buf[32];
    for (int o = 1; o <= n; ++o) {
        for (int a = 1; a <= ws.FAttrCount; ++a) {
            // Without a precision to_chars writes the shortest text that reads back as the same
            // value, with a point in any locale; 32 characters are enough for a double. Values 5.1
            // and 3.5 of class 2 become the line "5.1 3.5 2".
            const auto r = std::to_chars(buf, buf + sizeof buf, ws.FRawData(o, a));
            out.append(buf, r.ptr);
            out += ' ';
        }
        out += std::to_string(ws.FRawLabels[o]);
        out += '\n';
    }
    return out;
}

std::vector<std::string> classMapLines(const DataNames& names)
{
    std::vector<std::string> lines;
    if (!names.classAttribute.empty())
        lines.push_back("Klasą jest atrybut „" + printableText(names.classAttribute) +
                        "” (nazwany class), nie ostatni atrybut nominalny.");
    // Names are stored from 0 but labels count from 1, so classes[0] is listed as "Klasa 1",
    // matching the labels tabFileText() writes.
    for (std::size_t c = 0; c < names.classes.size(); ++c)
        lines.push_back("Klasa " + std::to_string(c + 1) + ": " + printableText(names.classes[c]));
    return lines;
}

} // namespace brevold
