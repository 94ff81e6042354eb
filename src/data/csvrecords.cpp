#include "csvrecords.h"

#include "importeddata.h"

#include <csv.h>

#include <cstdlib>

namespace brevold {
namespace {

constexpr std::size_t kMaxField = std::size_t(1) << 16;

// libcsv grows a field's buffer through this; refusing past the cap ends the parse.
void* cappedRealloc(void* p, std::size_t n) { return n > kMaxField + 1024 ? nullptr : std::realloc(p, n); }

struct Walk {
    const std::function<bool(const CsvRecord&)>& handle;
    std::size_t maxFields;
    CsvRecord record;
    bool rowEnded = false;
    bool stopped = false;
};

void onField(void* data, std::size_t len, void* walk)
{
    auto& w = *static_cast<Walk*>(walk);
    ++w.record.count;
    if (w.record.fields.size() < w.maxFields)
        w.record.fields.push_back(len > 0 ? std::string(static_cast<const char*>(data), len) : std::string());
}

void onRow(int, void* walk)
{
    auto& w = *static_cast<Walk*>(walk);
    w.rowEnded = true;
    if (!w.stopped)
        w.stopped = !w.handle(w.record);
    w.record.fields.clear();
    w.record.count = 0;
}

// Whether `piece` holds a byte libcsv starts a row with (it skips blanks and line ends).
bool startsRow(std::string_view piece, char delimiter)
{
    for (const char c : piece) {
        if (c != ' ' && c != '\r' && c != '\n' && (c != '\t' || delimiter == '\t'))
            return true;
    }
    return false;
}

class Parser {
public:
    explicit Parser(CsvDialect d)
    {
        if (csv_init(&p_, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw ImportError("Brak pamięci.");
        csv_set_delim(&p_, static_cast<unsigned char>(d.delimiter));
        csv_set_quote(&p_, static_cast<unsigned char>(d.quote));
        csv_set_realloc_func(&p_, cappedRealloc);
        csv_set_blk_size(&p_, 4096);
    }
    ~Parser() { csv_free(&p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    csv_parser* get() { return &p_; }

    // The reason libcsv stopped, at the field it was reading.
    [[noreturn]] void fail(const Walk& w, int line)
    {
        const int err = csv_error(&p_);
        const std::string text = err == CSV_ENOMEM ? "Pole dłuższe niż " + std::to_string(kMaxField) + " bajtów."
                                 : err == CSV_EPARSE
                                     ? std::string("Cudzysłów w polu bez cudzysłowu albo tekst po zamykającym "
                                                   "cudzysłowie.")
                                     : std::string(csv_strerror(err));
        throw ImportError(text, line, w.record.count + 1);
    }

private:
    csv_parser p_{};
};

} // namespace

void forEachCsvRecord(std::string_view text, CsvDialect dialect, int firstLine, std::size_t maxFields,
                      const std::function<bool(const CsvRecord&)>& handle)
{
    Parser parser(dialect);
    Walk w{handle, maxFields, {}, false, false};
    int line = firstLine;
    bool afterCr = false;
    bool rowPending = true; // the next byte that starts a row starts a new one
    // Pieces end at every CR and LF, the only bytes that end a row, so a row ends at the end
    // of a piece and the next piece that starts one names its line.
    for (std::size_t pos = 0; pos < text.size() && !w.stopped;) {
        const std::size_t brk = text.find_first_of("\r\n", pos);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk + 1;
        const std::string_view piece = text.substr(pos, end - pos);
        if (rowPending && startsRow(piece, dialect.delimiter)) {
            w.record.line = line;
            rowPending = false;
        }
        w.rowEnded = false;
        if (csv_parse(parser.get(), piece.data(), piece.size(), onField, onRow, &w) != piece.size())
            parser.fail(w, line);
        rowPending = rowPending || w.rowEnded;
        const char last = piece.back();
        if (last == '\r' || (last == '\n' && !(afterCr && piece.size() == 1)))
            ++line;
        afterCr = last == '\r';
        pos = end;
    }
    if (!w.stopped && csv_fini(parser.get(), onField, onRow, &w) != 0)
        throw ImportError("Cudzysłów bez pary.", w.record.line, w.record.count + 1);
}

} // namespace brevold
