/*
 * Writes the output of a run in two parts: begin sends an opening known from the options alone,
 * and end builds the whole document, checks that it starts with that opening and sends the
 * remainder. The writers differ in whether the report's lines are silenced, in the opening and in
 * how document builds its text. makeOutputWriter picks one from the options, so a CSV table is
 * settled before the results exist.
 */
#include "outputwriter.h"

#include "batchresults.h"
#include "subsetoptions.h"

#include <stdexcept>

namespace brevold {

namespace {

// The report's lines, and nothing after them.
class TextWriter : public OutputWriter {
public:
    TextWriter() : OutputWriter(false, {}) {}

private:
    std::string document(const BatchResults&, const std::vector<BatchResults>&) const override { return {}; }
};

class JsonWriter : public OutputWriter {
public:
    JsonWriter() : OutputWriter(true, "{") {}

private:
    std::string document(const BatchResults& r, const std::vector<BatchResults>& repeats) const override
    {
        return resultsJson(r, repeats);
    }
};

// The table's header is known from the options: what it opens with.
class CsvWriter : public OutputWriter {
public:
    explicit CsvWriter(CsvTable table) : OutputWriter(true, csvHeader(table)), table_(table) {}

private:
    std::string document(const BatchResults& r, const std::vector<BatchResults>& repeats) const override
    {
        switch (table_) {
        case CsvTable::Sizes:
            return sizesCsv(r);
        case CsvTable::Folds:
        case CsvTable::Repeats:
        case CsvTable::Ranked:
        case CsvTable::Path:
            break;
        }
        // resultsCsv is not told the table, so the header it produces has to match
        // csvHeader(table_), already written by then; end checks this.
        return resultsCsv(r, repeats);
    }

    CsvTable table_;
};

} // namespace

void OutputWriter::begin()
{
    out_.write(opening_);
    out_.finish();
}

void OutputWriter::end(const BatchResults& r, const std::vector<BatchResults>& repeats)
{
    const std::string text = document(r, repeats);
    if (text.compare(0, opening_.size(), opening_) != 0)
        throw std::logic_error("The results do not start as the output opened: \"" + opening_ + "\".");
    // With JSON the "{" is already out, so only the text after it is written here.
    out_.write(text.substr(opening_.size()));
    out_.finish();
}

std::unique_ptr<OutputWriter> makeOutputWriter(const BatchOptions& o)
{
    switch (o.format) {
    case BatchOptions::Format::Text:
        return std::make_unique<TextWriter>();
    case BatchOptions::Format::Json:
        return std::make_unique<JsonWriter>();
    case BatchOptions::Format::Csv:
        if (o.search != BatchOptions::Search::None && o.sizes)
            return std::make_unique<CsvWriter>(CsvTable::Sizes);
        // A sequential search also makes subsetOptionsGiven true, so Path must be tested before
        // Ranked or it would never be chosen.
        if (o.search != BatchOptions::Search::None && o.sequential())
            return std::make_unique<CsvWriter>(CsvTable::Path);
        if (o.search != BatchOptions::Search::None && subsetOptionsGiven(o))
            return std::make_unique<CsvWriter>(CsvTable::Ranked);
        return std::make_unique<CsvWriter>(o.repeat > 1 ? CsvTable::Repeats : CsvTable::Folds);
    }
    throw std::logic_error("An output format without a writer.");
}

} // namespace brevold
