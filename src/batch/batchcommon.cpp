/*
 * Takes parsed options to data that is ready to run, and gives the batch programs one way to print
 * results and refusals. prepare calls prepareRun, which loads the data, settles the split and the
 * mask and checks the files to be written, and then saveSplit, so a refused run leaves no split
 * file behind. runSettings, evaluationSettings and searchPlan turn the options into what the runs
 * take; they need the options as prepareRun left them, since a split file can change the fold
 * count. Refusals go to standard error through fail and usage, which return the exit status.
 */
#include "batchcommon.h"

#include "data/anydatafile.h"
#include "data/files.h"
#include "data/importeddata.h"
#include "data/splitfile.h"
#include "subsetoptions.h"
#include "search/searchengine.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <random>

namespace brevold {

const char* programName = "brevold";

void StdoutSink::LogLine(const std::string& s)
{
    if (!quiet_)
        write(s + '\n');
}

void StdoutSink::write(const std::string& text)
{
    // The count fwrite returns is not needed: a short write sets the stream's error flag, which
    // check reads below.
    std::fwrite(text.data(), 1, text.size(), stdout);
    const auto now = std::chrono::steady_clock::now();
    // Flushing at most once per 100 ms keeps a long report from paying for a flush on every line.
    // Text written sooner than that may stay in the buffer, so a run has to end with finish.
    if (now - lastFlush_ > std::chrono::milliseconds(100)) {
        lastFlush_ = now;
        std::fflush(stdout);
    }
    check();
}

void StdoutSink::finish()
{
    std::fflush(stdout);
    check();
}

void StdoutSink::check()
{
    // The error flag stays set until it is cleared, so a failure in an earlier write is still seen
    // here.
    if (std::ferror(stdout))
        throw OutputError(systemReason(errno));
}

std::optional<std::string> stdoutRefusal()
{
    // F_GETFL fails on a closed descriptor. The access mode is a field of its own within the
    // flags, so it is masked out before it is compared.
    const int flags = ::fcntl(1, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return systemReason(EBADF);
    return std::nullopt;
}

// A failure of the file at `path`: exit status 1.
int fail(const std::string& path, const std::string& message)
{
    // Flushed first, so that report lines already printed come before the message when both
    // streams go to one terminal.
    std::fflush(stdout);
    std::cerr << programName << ": " << printableText(path) << ": " << message << '\n';
    return 1;
}

// An option that does not fit: the usage follows, exit status 2.
int usage(const CLI::App& app, const std::string& message)
{
    std::fflush(stdout);
    std::cerr << programName << ": " << printableText(message) << "\n\n" << app.help();
    return 2;
}

std::string loadFailureText(const LoadResult& load)
{
    // The window shows the list index message for a file without objects; here it is said.
    if (load.noObjects)
        return kNoObjectsText;
    return withPlace(load.message, load.language, load.line, load.token, load.column);
}

std::optional<Prepared> prepare(const CLI::App& app, BatchOptions& o, int& status)
{
    std::optional<Prepared> p = prepareRun(app, o, status);
    if (p && !saveSplit(o, *p, status))
        return std::nullopt;
    return p;
}

std::optional<Prepared> prepareRun(const CLI::App& app, BatchOptions& o, int& status)
{
    status = 1; // every refusal but the mask's is a file's (fail prints it)
    Prepared p;
    p.ws = makeWorkspace();
    // A clock seed is cut to 32 bits, the range --seed takes, so the value kept in the result can
    // be given back to repeat the deal.
    const std::uint32_t seed =
        o.seed ? *o.seed : std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 rng(seed);
    const LoadResult load = loadAnyDataFile(*p.ws, o.dataFile, o.folds, rng, {o.delimiter, o.classColumn});
    // fail prints and its 1 is dropped by the comma, as status already holds 1; the caller gets
    // nullopt.
    if (!load.ok())
        return fail(o.dataFile, loadFailureText(load)), std::nullopt;
    p.stats = load.stats;
    p.names = load.names;
    p.seed = seed;

    FoldSplit split = load.split;
    if (o.stratify) {
        // A deal of its own from the same seed, so the seed alone repeats it.
        std::mt19937 stratified(seed);
        split = splitStratified(*p.ws, load.stats.objects, o.folds, stratified);
    }
    // A split file wins over any dealt split, so it is read after the deals.
    if (!o.splitFile.empty()) {
        try {
            split = readSplitFile(o.splitFile, load.stats.objects);
        } catch (const FileError& e) {
            return fail(o.splitFile, e.what()), std::nullopt;
        } catch (const SplitError& e) {
            return fail(o.splitFile, withPlace(e.what(), Language::English, e.line, e.token)), std::nullopt;
        }
        // Only a fold count that was asked for can contradict the file; the default gives way to
        // the file's count.
        if (o.foldsGiven && int(split.size()) != o.folds)
            return fail(o.splitFile, "The file holds " + std::to_string(split.size()) + " folds but --folds says " +
                                         std::to_string(o.folds) + "."),
                   std::nullopt;
        // The options take over the file's fold count because runSettings and dealSplit read it
        // from there. The seed is dropped below, as this split does not come from it.
        o.folds = int(split.size());
        applySplit(*p.ws, split);
        p.seed.reset();
    }
    const int attrs = p.ws->FAttrCount;
    p.mask = o.mask ? *o.mask : std::string(std::size_t(attrs), '1');
    // The mask can only be checked here, once the load has told the attribute count: 3 attributes
    // need 3 characters, and the default is then 111. usage returns 2, which replaces the 1 set at
    // the start.
    if (int(p.mask.size()) != attrs || p.mask.find_first_not_of("01") != std::string::npos) {
        status = usage(app, "--mask: expected " + std::to_string(attrs) + " characters of 0 and 1");
        return std::nullopt;
    }
    if (o.search != BatchOptions::Search::None) {
        // An empty text means the subset options fit the data.
        if (const std::string refusal = prepareSubsets(o, p); !refusal.empty())
            return fail(o.dataFile, refusal), std::nullopt;
    }
    if (!o.saveSplitFile.empty() && sameFile(o.saveSplitFile, o.dataFile))
        return fail(o.saveSplitFile, "This is the data file; --save-split does not write over it."), std::nullopt;
    if (!o.checkpointFile.empty()) {
        // Also where no file is yet: the checkpoint would be read back as the other.
        if (samePlace(o.checkpointFile, o.dataFile))
            return fail(o.checkpointFile, "This is the data file; --checkpoint does not write over it."), std::nullopt;
        if (!o.splitFile.empty() && samePlace(o.checkpointFile, o.splitFile))
            return fail(o.checkpointFile, "This is the split file; --checkpoint does not write over it."),
                   std::nullopt;
        if (!o.saveSplitFile.empty() && samePlace(o.saveSplitFile, o.checkpointFile))
            return fail(o.saveSplitFile, "This is the checkpoint; --save-split does not write over it."),
                   std::nullopt;
    }
    p.split = std::move(split);
    // Reached only when no check has refused, so status 0 goes with a filled result.
    status = 0;
    return p;
}

bool saveSplit(const BatchOptions& o, const Prepared& p, int& status)
{
    if (o.saveSplitFile.empty())
        return true;
    if (const auto reason = writeFileReplacing(o.saveSplitFile, formatSplit(p.split))) {
        status = fail(o.saveSplitFile, *reason);
        return false;
    }
    return true;
}

void dealSplit(Prepared& p, const BatchOptions& o, std::uint32_t seed)
{
    // A new generator for each call makes the deal depend on the seed alone, not on how many deals
    // came before.
    std::mt19937 rng(seed);
    p.split = o.stratify ? splitStratified(*p.ws, p.stats.objects, o.folds, rng)
                         : splitFolds(*p.ws, p.stats.objects, o.folds, rng);
    p.seed = seed;
}

void printStats(const DataStats& stats, const DataNames& names, LineSink& out)
{
    out.LogLine("Liczba obiektów: " + std::to_string(stats.objects));
    out.LogLine("Liczba atrybutów: " + std::to_string(stats.attrs));
    out.LogLine("Liczba klas: " + std::to_string(stats.classes));
    out.LogLine("Największa klasa: " + std::to_string(stats.largest));
    out.LogLine("Najmniejsza klasa: " + std::to_string(stats.smallest));
    for (const std::string& line : classMapLines(names))
        out.LogLine(line);
    // The empty line sets the statistics apart from what follows.
    out.LogLine("");
}

RunSettings runSettings(const BatchOptions& o, const Prepared& p)
{
    RunSettings settings;
    settings.folds = o.folds;
    settings.mask = p.mask;
    settings.distance = selectMeasure(o.distance, Measure::Cartesian);
    settings.evaluation = evaluationSettings(o, p.stats.objects);
    return settings;
}

// The options' enumerations list their words in the order of the run's.
static_assert(int(BatchOptions::Scale::ZScore) == int(Scaling::ZScore) &&
              int(BatchOptions::Scale::MinMax) == int(Scaling::MinMax));
// evaluationSettings converts these by number, so a changed order in one enumeration must stop the
// build rather than select another rule.
static_assert(int(BatchOptions::Rule::Weighted) == int(Rule::Weighted) && int(BatchOptions::Rule::Vote) == int(Rule::Vote));
static_assert(int(BatchOptions::Protocol::LeaveOneOut) == int(Protocol::LeaveOneOut) &&
              int(BatchOptions::Protocol::KFold) == int(Protocol::KFold));

Evaluation evaluationSettings(const BatchOptions& o, int objects)
{
    Evaluation e;
    e.scaling = Scaling(int(o.scale));
    e.rule = Rule(int(o.rule));
    e.protocol = Protocol(int(o.protocol));
    e.objects = objects;
    return e;
}

SearchPlan searchPlan(const BatchOptions& o, int K, const RunSettings& settings)
{
    SearchPlan plan;
    // Everything but Fixed becomes EveryK, None included, so a caller has to know first that a
    // search was asked for.
    plan.kind = o.search == BatchOptions::Search::Fixed ? SearchKind::FixedK : SearchKind::EveryK;
    plan.K = K;
    plan.distance = settings.distance;
    plan.rule = settings.evaluation.rule;
    return plan;
}

} // namespace brevold
