#pragma once

// What the batch programs share: checked standard output, their messages, and the load of the
// data and split they run on.
#include "batchoptions.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/foldsplit.h"
#include "report/report.h"
#include "search/searchengine.h"
#include "search/sequentialsearch.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace brevold {

// The program's name in its messages; set by its main.
extern const char* programName;

// A failed write to standard output: the run cannot report, so it ends.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output, checked: a failed write is found within a tenth of a second of the line
// that met it, not at the end of the run (stdio keeps a failure until its buffer is flushed).
// A quiet sink drops the report's lines, for a machine-readable result written in its place.
class StdoutSink : public LineSink {
public:
    explicit StdoutSink(bool quiet = false) : quiet_(quiet) {}
    void LogLine(const std::string& s) override;
    // Text as it stands, quiet or not.
    void write(const std::string& text);
    // Flushes what is buffered; throws OutputError when standard output took less.
    void finish();

private:
    static void check();
    bool quiet_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

// Why nothing can be written to standard output, found before any work: it is closed or open
// for reading only (a descriptor the program opens could otherwise take its number). Nothing
// when it is open for writing; a write that fails later is StdoutSink's to find.
std::optional<std::string> stdoutRefusal();
// A closed standard output held closed: descriptor 1 taken by one open for reading only, so
// that no file or socket opened later (MPI opens many) takes its number and receives what
// the program prints. Writes then fail as on a closed descriptor, and stdoutRefusal refuses
// it. Called first in main, before anything opens a descriptor.
void holdClosedStdout();
// `text` on standard output, flushed: why it failed, or nothing.
std::optional<std::string> printOnStdout(const std::string& text);

// A failure of the file at `path`: "PROGRAM: PATH: MESSAGE" on standard error, the path
// escaped (printableText), exit status 1. A place in the file goes into `message` (withPlace).
int fail(const std::string& path, const std::string& message);
// An option that does not fit: the message (escaped, as it quotes what was given) and the
// usage, exit status 2.
int usage(const CLI::App& app, const std::string& message);
// The message of a refused load with its place; a file without objects said in words, in
// place of the window's list index message, and the option that reads a refused value.
std::string loadFailureText(const LoadResult& load);

// How the options read a CSV or ARFF file.
ImportOptions importOptions(const BatchOptions& o);
// The report's line of the objects a load left out, or empty.
std::string droppedLine(const LoadResult& load);

// The message of a failed allocation.
inline constexpr const char* kOutOfMemoryText = "Za mało pamięci.";

// What the runs work on, once every check has passed.
struct Prepared {
    std::unique_ptr<Workspace> ws;
    DataStats stats;
    DataNames names;
    int dropped = 0; // objects left out for a missing value
    std::string mask;
    FoldSplit split;
    std::optional<std::uint32_t> seed; // of a dealt split
    // The subset search's range as its options give it on this data, and its subsets.
    SubsetRange subsets;
    std::uint64_t subsetCount = 0;
    std::vector<AttributeGroup> groups; // of the search: --group's, else the one-hot indicators'
};

// Loads the data file as the batch tools take it, into a workspace sized by its data, and
// deals it into o.folds folds with `rng`.
SizedLoad loadBatchData(const BatchOptions& o, std::mt19937& rng);

// Loads and deals the data and refuses, before any run starts, everything that can be
// refused: nothing, with `status` the exit status, when something is (its message printed).
std::optional<Prepared> prepare(const CLI::App& app, BatchOptions& o, int& status);
// prepare up to what it writes: the refusals of every file and option, the save of the split
// left to saveSplit, for a caller with refusals of its own to make before anything is written.
std::optional<Prepared> prepareRun(const CLI::App& app, BatchOptions& o, int& status);
// --save-split, when given: false, with `status` set and the message printed, when it failed.
bool saveSplit(const BatchOptions& o, const Prepared& p, int& status);

// Deals the data anew from `seed` as a load with that seed and the options deals it: the
// workspace's folds, the split and the seed of `p`.
void dealSplit(Prepared& p, const BatchOptions& o, std::uint32_t seed);

void printStats(const DataStats& stats, const DataNames& names, LineSink& out);
// "Pominięto N obiektów z brakami." where the load left objects out.
void printDropped(int dropped, LineSink& out);

// The warning, without the program's name, when under the sum rule a step's reference set
// holds fewer objects of a class than the K its block was evaluated with: that class's sum
// runs over fewer neighbours and wins too often. `blockK`: block b's K at b - 1, 0 for a
// block not to check; the steps are the protocol's on the split dealt in `ws`. Empty when
// every class has its K objects, or with another rule.
std::string shortClassWarning(const Workspace& ws, const BatchOptions& o, const DataNames& names, int objects,
                              const std::vector<int>& blockK);

// The cross-validation the options ask for, on the prepared data.
RunSettings runSettings(const BatchOptions& o, const Prepared& p);
// The measure, rule, scaling and K mode (a sweep or one K) the options ask for.
EvaluationMethod evaluationMethod(const BatchOptions& o);
// The same with the protocol; leave-one-out over `objects`.
Evaluation evaluationSettings(const BatchOptions& o, int objects);
// The search the options ask for, with the run's K; its slot count is the caller's.
SearchPlan searchPlan(const BatchOptions& o, int K);

} // namespace brevold
