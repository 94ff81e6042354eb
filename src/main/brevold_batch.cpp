// brevold-batch: loads a data file, deals the folds and runs one cross-validation, printing
// the report lines exactly as the window's log would hold them.
#include "batchoptions.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/files.h"
#include "data/splitfile.h"
#include "batchsearch.h"
#include "search/searchengine.h"

#include <CLI/CLI.hpp>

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
    "standard output as the window's log would hold it.";

// A failed write to standard output: the run cannot report, so it ends.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output, checked: a failed write is found within a tenth of a second of the line
// that met it, not at the end of the run (stdio keeps a failure until its buffer is flushed).
class StdoutSink : public LineSink {
public:
    void LogLine(const std::string& s) override
    {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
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

// What the runs work on, once every check has passed.
struct Prepared {
    std::unique_ptr<Workspace> ws = makeWorkspace();
    DataStats stats;
    std::string mask;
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
    }
    const int attrs = p.ws->FAttrCount;
    p.mask = o.mask ? *o.mask : std::string(std::size_t(attrs), '1');
    if (int(p.mask.size()) != attrs || p.mask.find_first_not_of("01") != std::string::npos) {
        status = usage(app, "--mask: expected " + std::to_string(attrs) + " characters of 0 and 1");
        return std::nullopt;
    }
    if (o.search != BatchOptions::Search::None) {
        if (const std::string refusal = SearchEngine::rangeRefusal(*p.ws); !refusal.empty())
            return fail(o.dataFile, refusal), std::nullopt;
    }
    if (!o.saveSplitFile.empty()) {
        if (sameFile(o.saveSplitFile, o.dataFile))
            return fail(o.saveSplitFile, "This is the data file; --save-split does not write over it."), std::nullopt;
        if (const auto reason = writeFileReplacing(o.saveSplitFile, formatSplit(split)))
            return fail(o.saveSplitFile, *reason), std::nullopt;
    }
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

int run(const CLI::App& app, BatchOptions& o)
{
    std::setlocale(LC_ALL, "");
    const char sep = std::localeconv()->decimal_point[0];
    int status = 0;
    std::optional<Prepared> p = prepare(app, o, status);
    if (!p)
        return status;
    Workspace& ws = *p->ws;

    StdoutSink out;
    try {
        if (o.stats)
            printStats(p->stats, out);
        RunSettings settings;
        settings.folds = o.folds;
        settings.mask = p->mask;
        settings.distance = selectDistance(o.distance, CartesianDistance);
        FoldResultList results;
        TerminalObserver observer(o.log, o.folds, ws.FSmallestClass);
        Report report(out, sep);
        const int K = normaliseK(o.kText, ws.FSmallestClass);
        if (o.sweep)
            runKSweep(ws, results, settings, report, observer);
        else
            runFixedK(ws, results, settings, K, report, observer);

        if (o.search != BatchOptions::Search::None) {
            BatchSearch search;
            search.spec.kind = o.search == BatchOptions::Search::Fixed ? SearchKind::FixedK : SearchKind::EveryK;
            search.spec.K = K;
            search.spec.slotBits = searchSlotBits(o, o.threads);
            search.spec.distance = settings.distance;
            search.threads = o.threads;
            search.log = o.log;
            search.checkpoint = o.checkpointFile;
            search.checkpointSeconds = o.checkpointSeconds;
            search.progress = ::isatty(2) != 0;
            const BatchSearchOutcome r = runBatchSearch(ws, search, out, sep);
            switch (r.kind) {
            case BatchSearchOutcome::Kind::Finished:
                break;
            case BatchSearchOutcome::Kind::OutputFailed:
                throw OutputError(r.message);
            case BatchSearchOutcome::Kind::CheckpointFailed:
                return fail(o.checkpointFile, r.message);
            case BatchSearchOutcome::Kind::Failed:
                return fail(o.dataFile, r.message);
            }
        }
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
    return run(app, options);
}
