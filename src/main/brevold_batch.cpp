// brevold-batch: loads a data file, deals the folds and runs one cross-validation, printing
// the report lines exactly as the window's log would hold them, or its numbers as JSON or CSV.
#include "batchoptions.h"
#include "batchresults.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/files.h"
#include "data/splitfile.h"
#include "search/searchcontroller.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace brevold;

const char* kProgram = "brevold-batch";
const char* kDescription =
    "Loads DATA_FILE, deals it into folds and runs one cross-validation, printing the report on "
    "standard output as the window's log would hold it, or its results as JSON or CSV (--format).";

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
    explicit StdoutSink(bool quiet) : quiet_(quiet) {}
    void LogLine(const std::string& s) override
    {
        if (quiet_)
            return;
        write(s + '\n');
    }
    void write(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush_ > std::chrono::milliseconds(100)) {
            lastFlush_ = now;
            std::fflush(stdout);
        }
        check();
    }
    // Flushes what is buffered; throws OutputError when standard output took less.
    void finish()
    {
        std::fflush(stdout);
        check();
    }

private:
    static void check()
    {
        if (std::ferror(stdout))
            throw OutputError(systemReason(errno));
    }
    bool quiet_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};


// A progress line on standard error while a sweep works, only when it is a terminal.
class TerminalObserver : public RunObserver {
public:
    TerminalObserver(bool log, int folds, int smallest)
        : log_(log), folds_(folds), smallest_(smallest), tty_(::isatty(2) != 0)
    {
    }
    ~TerminalObserver() override
    {
        if (tty_ && drawn_)
            std::fputs("\r\033[K", stderr);
    }
    void beforeK(int f, int K) override
    {
        if (!tty_)
            return;
        const long total = long(folds_) * smallest_;
        const long done = long(f - 1) * smallest_ + K - 1;
        const int width = 40;
        const int filled = total > 0 ? int(done * width / total) : width;
        std::fprintf(stderr, "\r[%.*s%*s] fold %d/%d  K %d/%d", filled, "########################################",
                     width - filled, "", f, folds_, K, smallest_);
        std::fflush(stderr);
        drawn_ = true;
    }
    bool logEachK() override { return log_; }

private:
    bool log_;
    int folds_;
    int smallest_;
    bool tty_;
    bool drawn_ = false;
};

// The search's report and progress on the terminal, as the window shows them. A failed write
// stops the search: its report could not be read anyway.
class TerminalSearchHost : public SearchHost {
public:
    TerminalSearchHost(StdoutSink& out, SearchController& controller)
        : out_(out), controller_(controller), tty_(::isatty(2) != 0)
    {
    }
    ~TerminalSearchHost() override
    {
        if (tty_ && drawn_)
            std::fputs("\r\033[K", stderr);
    }
    void LogLine(const std::string& s) override
    {
        if (failure_)
            return;
        try {
            out_.LogLine(s);
        } catch (const OutputError& e) {
            failure_ = e.what();
            controller_.Stop();
        }
    }
    void SyncProgress(int step, std::int32_t done, std::int32_t total) override
    {
        if (!tty_ || done <= 0 || done % step != 0)
            return;
        std::fprintf(stderr, "\r%d / %d masks", done, total);
        std::fflush(stderr);
        drawn_ = true;
    }
    // The reason of the write that failed, if one did.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    StdoutSink& out_;
    SearchController& controller_;
    bool tty_;
    bool drawn_ = false;
    std::optional<std::string> failure_;
};

// A failure of the file at `path`: exit status 1.
int fail(const std::string& path, const std::string& message)
{
    std::fflush(stdout);
    std::cerr << kProgram << ": " << path << ": " << message << '\n';
    return 1;
}

// An option that does not fit: the usage follows, exit status 2.
int usage(const CLI::App& app, const std::string& message)
{
    std::fflush(stdout);
    std::cerr << kProgram << ": " << message << "\n\n" << app.help();
    return 2;
}

// " Line N: "TOKEN"." after a message, and a hint for a decimal comma.
std::string placeText(int line, const std::string& token)
{
    if (line <= 0)
        return {};
    std::string s = " Line " + std::to_string(line);
    if (!token.empty())
        s += ": \"" + printableToken(token) + "\"";
    s += ".";
    if (looksLikeDecimalComma(token))
        s += " The data file takes a point as the decimal separator (1.5, not 1,5).";
    return s;
}

std::string searchReport(SearchController& controller, Workspace& ws, const BatchOptions& o, int K,
                         const RunSettings& settings, char sep, StdoutSink& out, int& status,
                         SearchSummary& best)
{
    SearchController::Request request;
    request.kind = o.search == BatchOptions::Search::Fixed ? SearchController::Kind::FixedK
                                                           : SearchController::Kind::EveryK;
    request.K = K;
    request.threadBits = o.threadBits;
    request.logging = o.log;
    request.startTime = nowDateTime();
    request.distance = settings.distance;
    request.sep = sep;
    TerminalSearchHost host(out, controller);
    const SearchResult r = controller.Run(ws, request, host);
    if (host.failure())
        throw OutputError(*host.failure());
    status = r.outcome == SearchResult::Outcome::Finished ? 0 : 1;
    best = r.summary();
    return status == 0 ? std::string() : r.message;
}

// What the runs work on, once every check has passed.
struct Prepared {
    std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
    DataStats stats;
    std::string mask;
    FoldSplit split;
    std::optional<std::uint32_t> seed; // of a dealt split
};

// Loads and deals the data and refuses here, before any run starts, everything that can be
// refused: nothing, with `status` the exit status, when something is.
std::optional<Prepared> prepare(const CLI::App& app, BatchOptions& o, int& status)
{
    status = 1; // every refusal but the mask's is a file's (fail prints it)
    Prepared p;
    const std::uint32_t seed =
        o.seed ? *o.seed : std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 rng(seed);
    const LoadResult load = loadDataFile(*p.ws, o.dataFile, o.folds, rng);
    if (!load.ok())
        return fail(o.dataFile, load.message + placeText(load.line, load.token)), std::nullopt;
    p.stats = load.stats;
    p.seed = seed;

    FoldSplit split = load.split;
    if (!o.splitFile.empty()) {
        try {
            split = readSplitFile(o.splitFile, load.stats.objects);
        } catch (const FileError& e) {
            return fail(o.splitFile, e.what()), std::nullopt;
        } catch (const SplitError& e) {
            return fail(o.splitFile, e.what() + placeText(e.line, e.token)), std::nullopt;
        }
        if (o.foldsGiven && int(split.size()) != o.folds)
            return fail(o.splitFile, "The file holds " + std::to_string(split.size()) + " folds but --folds says " +
                                         std::to_string(o.folds) + "."),
                   std::nullopt;
        o.folds = int(split.size());
        applySplit(*p.ws, split);
        p.seed.reset();
    }
    const int attrs = p.ws->FAttrCount;
    p.mask = o.mask ? *o.mask : std::string(std::size_t(attrs), '1');
    if (int(p.mask.size()) != attrs || p.mask.find_first_not_of("01") != std::string::npos) {
        status = usage(app, "--mask: expected " + std::to_string(attrs) + " characters of 0 and 1");
        return std::nullopt;
    }
    if (o.search != BatchOptions::Search::None) {
        if (const std::string refusal = SearchController::RangeRefusal(*p.ws); !refusal.empty())
            return fail(o.dataFile, refusal), std::nullopt;
    }
    if (!o.saveSplitFile.empty()) {
        if (sameFile(o.saveSplitFile, o.dataFile))
            return fail(o.saveSplitFile, "This is the data file; --save-split does not write over it."), std::nullopt;
        if (const auto reason = writeFileReplacing(o.saveSplitFile, formatSplit(split)))
            return fail(o.saveSplitFile, *reason), std::nullopt;
    }
    p.split = std::move(split);
    status = 0;
    return p;
}

void printStats(const DataStats& stats, StdoutSink& out)
{
    out.LogLine("Liczba obiektów: " + std::to_string(stats.objects));
    out.LogLine("Liczba atrybutów: " + std::to_string(stats.attrs));
    out.LogLine("Liczba klas: " + std::to_string(stats.classes));
    out.LogLine("Największa klasa: " + std::to_string(stats.largest));
    out.LogLine("Najmniejsza klasa: " + std::to_string(stats.smallest));
    out.LogLine("");
}

// The run's numbers as a machine-readable result holds them.
BatchResults collect(const Prepared& p, const BatchOptions& o, const RunSettings& settings, int K,
                     const ResultsObserver& observer, const FoldResultList& list)
{
    BatchResults r;
    r.version = BREVOLD_VERSION;
    r.dataFile = o.dataFile;
    r.stats = p.stats;
    r.split = p.split;
    r.seed = p.seed;
    r.splitFile = o.splitFile;
    r.foldSize = p.ws->FFoldSize;
    r.distance = o.distance == 1 ? "city" : "cartesian";
    r.mask = settings.mask;
    r.sweep = o.sweep;
    r.K = K;
    r.folds = observer.folds(list);
    r.summary = list.summary(settings.folds);
    r.seconds = observer.seconds();
    return r;
}

int run(const CLI::App& app, BatchOptions& o, char* argv0)
{
    std::setlocale(LC_ALL, "");
    const char sep = std::localeconv()->decimal_point[0];
    int status = 0;
    std::optional<Prepared> p = prepare(app, o, status);
    if (!p)
        return status;
    Workspace& ws = *p->ws;

    const bool text = o.format == BatchOptions::Format::Text;
    StdoutSink out(!text);
    try {
        if (o.stats)
            printStats(p->stats, out);
        RunSettings settings;
        settings.folds = o.folds;
        settings.mask = p->mask;
        settings.distance = selectDistance(o.distance, CartesianDistance);
        FoldResultList list;
        TerminalObserver terminal(o.log, o.folds, ws.FSmallestClass);
        ResultsObserver observer(terminal, settings, o.confusion);
        Report report(out, sep);
        const int K = normaliseK(o.kText, ws.FSmallestClass);
        if (o.sweep)
            runKSweep(ws, list, settings, report, observer);
        else
            runFixedK(ws, list, settings, K, report, observer);
        BatchResults results = collect(*p, o, settings, K, observer, list);
        printConfusionReport(confusionMatrices(results.folds), report);

        if (o.search != BatchOptions::Search::None) {
            // The workers hand their progress and lines over to this thread, which serves them
            // from its event loop while the controller waits.
            int qtArgc = 1;
            QCoreApplication qapp(qtArgc, &argv0);
            SearchController controller;
            SearchSummary best;
            const std::string failure = searchReport(controller, ws, o, K, settings, sep, out, status, best);
            if (status != 0)
                return fail(o.dataFile, failure);
            results.search = {o.search == BatchOptions::Search::Every, 1 << o.threadBits, best};
        }
        if (o.format == BatchOptions::Format::Json)
            out.write(resultsJson(results));
        else if (o.format == BatchOptions::Format::Csv)
            out.write(resultsCsv(results));
        out.finish();
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    } catch (const std::exception& e) {
        return fail(o.dataFile, e.what());
    }
    return 0;
}

// Help and version go to standard output; a failed write is an error too.
int print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("standard output", systemReason(errno));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app(kDescription, kProgram);
    BatchOptions options;
    addBatchOptions(app, options);
    app.set_version_flag("--version", std::string(kProgram) + " " + BREVOLD_VERSION);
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
    return run(app, options, argv[0]);
}
