// brevold-batch: loads a data file, deals the folds and runs one cross-validation, printing
// the report lines exactly as the window's log would hold them, or its numbers as JSON or CSV.
#include "batchcommon.h"
#include "batchoptions.h"
#include "batchresults.h"
#include "outputwriter.h"
#include "crossval/runs.h"
#include "report/ktext.h"
#include "data/anydatafile.h"
#include "data/datafile.h"
#include "data/files.h"
#include "data/splitfile.h"
#include "report/progressline.h"
#include "batchsearch.h"
#include "crossvalscores.h"
#include "nested.h"
#include "sequentialbatch.h"
#include "subsetoptions.h"
#include "report/clock.h"
#include "report/searchreport.h"
#include "crossval/repeatstats.h"
#include "search/searchengine.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace brevold;

const char* kDescription =
    "Loads DATA_FILE, deals it into folds and runs one cross-validation, printing the report on "
    "standard output as the window's log would hold it, or its results as JSON or CSV (--format).";

// A progress line on standard error while a sweep works, only when it is a terminal.
class TerminalObserver : public RunObserver {
public:
    TerminalObserver(bool log, int folds, int smallest)
        : log_(log), folds_(folds), smallest_(smallest),
          progress_(stderr, ::isatty(2) != 0, TerminalProgress::Redraw::Over)
    {
    }
    void beforeK(int f, int K) override
    {
        if (progress_.on())
            progress_.draw(sweepProgressLine(f, folds_, K, smallest_));
    }
    bool logEachK() override { return log_; }

private:
    bool log_;
    int folds_;
    int smallest_;
    TerminalProgress progress_;
};

// --convert: the data in the .tab layout, with --stats its statistics and class numbers.
int convert(const BatchOptions& o)
{
    std::mt19937 rng(0); // the deal is not written
    const SizedLoad sized = loadBatchData(o, rng);
    const LoadResult& load = sized.result;
    if (!load.ok())
        return fail(o.dataFile, loadFailureText(load));
    const Workspace* ws = sized.ws.get();
    if (sameFile(o.convertFile, o.dataFile))
        return fail(o.convertFile, "This is the data file; --convert does not write over it.");
    // The readers go by the extension first: the file must read back in the layout written.
    if (const auto format = dataFormatByExtension(o.convertFile); format && *format != DataFormat::Tab)
        return fail(o.convertFile, std::string("This name would be read back as ") +
                                       (*format == DataFormat::Csv ? "CSV" : "ARFF") +
                                       " (by its extension), not in the .tab layout --convert writes.");
    if (const auto reason = writeFileReplacing(o.convertFile, tabFileText(*ws, load.stats.objects)))
        return fail(o.convertFile, *reason);
    try {
        StdoutSink out;
        printDropped(load.dropped, out);
        if (o.stats)
            printStats(load.stats, load.names, out);
        out.finish();
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    }
    return 0;
}

// What a run works on once everything that can be refused has been.
struct Run {
    const BatchOptions& o;
    Prepared& p;
    RunSettings settings;
    int K = 0;
    BatchSearch search;
    mutable bool shortClassWarned = false; // said once, for the first run or repeat that needs it
};

// The warning of a reference set short of a class, once, on standard error.
void warnShortClasses(const Run& r, const std::vector<int>& blockK)
{
    if (r.shortClassWarned)
        return;
    const std::string warning = shortClassWarning(*r.p.ws, r.o, r.p.names, r.p.stats.objects, blockK);
    if (warning.empty())
        return;
    r.shortClassWarned = true;
    std::fflush(stdout);
    std::cerr << programName << ": warning: " << warning << '\n';
}

// The search's check of its best and parsimonious pick on every fold, reported.
void completeRankedSearch(const Run& r, Report& report, BatchResults& results, TopInput input)
{
    FastFoldEvaluator evaluator; // the runs' evaluator
    results.search->top = completeTop(*r.p.ws, r.o.folds, r.search.plan, r.p.names.attributes, std::move(input), evaluator);
    reportTop(report, *results.search->top);
}

// A sequential search on the sets the run left: its path, its best as the exhaustive search
// reports one, then its ranked lists.
void sequentialAfterRun(const Run& r, OutputWriter& out, Report& report, BatchResults& results)
{
    out.flush();
    const double startTime = nowDateTime();
    const std::unique_ptr<ScorerSource> scores = sequentialScores(r.o, r.p, r.search.plan);
    SequentialResult found = runSequential(r.p.ws->FAttrCount, sequentialSettings(r.o, r.p), *scores);
    TopInput input = reportSequential(report, r.o, r.p, std::move(found), scores->queries(), startTime, results);
    warnShortClasses(r, sequentialBlockK(r.o, results.search->best.K));
    completeRankedSearch(r, report, results, std::move(input));
}

// The search after the run, its result kept in `results`; its failures as fail() reports them.
// A failed output is thrown.
int searchAfterRun(const Run& r, OutputWriter& out, Report& report, BatchResults& results)
{
    if (r.o.sequential()) {
        sequentialAfterRun(r, out, report, results);
        return 0;
    }
    const bool ranked = subsetOptionsGiven(r.o);
    if (ranked)
        report.line(subsetCountLine(r.p.subsetCount));
    out.flush(); // the report so far, and a failing output found, before a long search
    BatchSearchOutcome outcome = runBatchSearch(*r.p.ws, r.search, report);
    switch (outcome.kind) {
    case BatchSearchOutcome::Kind::Finished:
        results.search = {r.o.search == BatchOptions::Search::Every, outcome.slots, outcome.best, {}, {}, {}};
        {
            // The search's sets: the last fold the reference set.
            std::vector<int> blockK(std::size_t(r.o.folds), 0);
            blockK.back() = outcome.best.K;
            warnShortClasses(r, blockK);
        }
        if (ranked)
            completeRankedSearch(r, report, results, {r.p.subsetCount, std::move(outcome.top), std::move(outcome.perSize)});
        return 0;
    case BatchSearchOutcome::Kind::OutputFailed:
        throw OutputError(outcome.message);
    case BatchSearchOutcome::Kind::CheckpointFailed:
        return fail(r.o.checkpointFile, outcome.message);
    case BatchSearchOutcome::Kind::Failed:
        break;
    }
    return fail(r.o.dataFile, outcome.message);
}

// One cross-validation on the split dealt in the workspace: its report lines, then its numbers.
BatchResults crossValidate(const Run& r, Report& report)
{
    const BatchOptions& o = r.o;
    FoldResultList list;
    TerminalObserver terminal(o.log, o.protocol == brevold::Protocol::LeaveOneOut ? 1 : o.folds,
                              r.p.ws->FSmallestClass);
    ResultsObserver observer(terminal, r.settings, o.confusion);
    if (o.sweep)
        runKSweep(*r.p.ws, list, r.settings, report, observer);
    else
        runFixedK(*r.p.ws, list, r.settings, r.K, report, observer);
    BatchResults results = collectResults(r.p, o, r.settings, r.K, observer, list);
    std::vector<int> blockK;
    for (const FoldRecord& f : results.folds)
        blockK.push_back(f.best.K);
    warnShortClasses(r, blockK);
    printConfusionReport(confusionMatrices(results.folds), report);
    return results;
}

// --repeat R: the cross-validation on R deals, seeds s, s+1, ... (wrapping at 2^32), each
// report under a line naming its seed, then the summary of their spread.
std::vector<BatchResults> crossValidateRepeats(const Run& r, Report& report)
{
    std::vector<BatchResults> out;
    std::vector<RepeatLine> lines;
    const std::uint32_t first = *r.p.seed;
    for (int i = 0; i < r.o.repeat; ++i) {
        const std::uint32_t seed = first + std::uint32_t(i);
        dealSplit(r.p, r.o, seed);
        if (i > 0)
            report.line("");
        report.line("Powtórzenie " + std::to_string(i + 1) + " z " + std::to_string(r.o.repeat) + ", ziarno " +
                    std::to_string(seed) + ":");
        out.push_back(crossValidate(r, report));
        RepeatLine line{seed, out.back().summary.mean, std::nullopt};
        if (r.o.sweep)
            line.curve = foldMeanCurve(out.back().folds);
        lines.push_back(std::move(line));
    }
    printRepeatSummary(lines, r.o.log, report);
    return out;
}

// The cross-validation (repeated or not), then the search, printing the report or the results.
int runAndReport(const Run& r)
{
    const BatchOptions& o = r.o;
    const std::unique_ptr<OutputWriter> out = makeOutputWriter(o);
    try {
        out->begin();
        printDropped(r.p.dropped, out->lines());
        if (o.stats)
            printStats(r.p.stats, r.p.names, out->lines());
        Report report(out->lines(), NumberFormat(std::localeconv()->decimal_point[0])); // the locale run() set
        std::vector<BatchResults> repeats;
        if (o.repeat > 1)
            repeats = crossValidateRepeats(r, report);
        BatchResults results = repeats.empty() ? crossValidate(r, report) : repeats.front();
        if (o.search != BatchOptions::Search::None)
            if (const int status = searchAfterRun(r, *out, report, results))
                return status;
        if (o.nested > 0) {
            out->flush();
            results.nested = runNested(o, r.p, r.search.plan);
            reportNested(report, *results.nested, r.p.names.attributes);
        }
        out->end(results, repeats);
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    } catch (const std::bad_alloc&) {
        return fail(o.dataFile, kOutOfMemoryText);
    } catch (const std::exception& e) {
        return fail(o.dataFile, e.what());
    }
    return 0;
}

int run(const CLI::App& app, BatchOptions& o)
{
    std::setlocale(LC_ALL, "");
    if (!o.convertFile.empty())
        return convert(o);
    if (const auto reason = stdoutRefusal())
        return fail("standard output", *reason);
    int status = 0;
    std::optional<Prepared> p = prepareRun(app, o, status);
    if (!p)
        return status;
    const RunSettings settings = runSettings(o, *p);
    const int K = normaliseK(o.kText, p->ws->FSmallestClass);
    BatchSearch search = batchSearch(o, *p, K);
    search.progress = ::isatty(2) != 0;
    // Held until the search has saved the checkpoint for the last time.
    CheckpointClaim claim;
    if (o.search != BatchOptions::Search::None && !o.checkpointFile.empty()) {
        const BatchSearchOutcome c = claimBatchCheckpoint(*p->ws, o.folds, search, claim);
        if (c.kind != BatchSearchOutcome::Kind::Finished)
            return fail(c.kind == BatchSearchOutcome::Kind::CheckpointFailed ? o.checkpointFile : o.dataFile, c.message);
        search.resumed = std::move(claim.states);
    }
    const Run r{o, *p, settings, K, std::move(search)};
    if (!saveSplit(o, *p, status))
        return status;
    return runAndReport(r);
}

// Help and version go to standard output; a failed write is an error too.
int print(const std::string& text)
{
    if (const auto reason = printOnStdout(text))
        return fail("standard output", *reason);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    holdClosedStdout();
    programName = "brevold-batch";
    CLI::App app(kDescription, programName);
    BatchOptions options;
    addBatchOptions(app, options);
    app.set_version_flag("--version", std::string(programName) + " " + BREVOLD_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return print(app.help());
    } catch (const CLI::CallForVersion& e) {
        return print(std::string(e.what()) + "\n");
    } catch (const CLI::ParseError& e) {
        return usage(app, e.what());
    }
    if (const std::string conflict = optionConflict(options); !conflict.empty())
        return usage(app, conflict);
    try {
        return run(app, options);
    } catch (const std::bad_alloc&) {
        return fail(options.dataFile, kOutOfMemoryText); // the workspace is allocated outside run's handler
    }
}
