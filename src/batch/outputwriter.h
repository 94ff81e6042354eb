#pragma once

// The batch programs' standard output in the format --format asks for: the report's lines as
// they come, or in their place one document of the results at the end.
#include "batchcommon.h"
#include "batchoptions.h"
#include "report/report.h"

#include <memory>
#include <string>
#include <vector>

namespace brevold {

struct BatchResults;

// Every step writes to standard output and flushes it, throwing OutputError when standard
// output took less: begin before any work, flush before a long search, end with the results.
class OutputWriter {
public:
    virtual ~OutputWriter() = default;
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Where the report's lines go: standard output for the text, nowhere for a document.
    LineSink& lines() { return out_; }
    // What the output opens with, so that a standard output that fails is found before the run
    // and the search, not after them.
    void begin();
    // The report so far.
    void flush() { out_.finish(); }
    // The results of the run and search; with two repeats or more `r` is the first of `repeats`.
    void end(const BatchResults& r, const std::vector<BatchResults>& repeats = {});

protected:
    // `opening`: what the whole of what end writes starts with, known before any work.
    OutputWriter(bool quiet, std::string opening) : out_(quiet), opening_(std::move(opening)) {}

private:
    // Everything written after the report's lines, from the opening on.
    virtual std::string document(const BatchResults& r, const std::vector<BatchResults>& repeats) const = 0;

    StdoutSink out_;
    std::string opening_;
};

// The writer of the format the options ask for.
std::unique_ptr<OutputWriter> makeOutputWriter(const BatchOptions& o);

} // namespace brevold
