// brevold-mpi: the batch tool's subset search over the ranks of an MPI job. Every rank loads
// the same data and split and runs a contiguous range of the search's slots on its threads (a
// sequential path: a share of each step's candidates; --nested: a share of the outer folds);
// rank 0 prints the batch tool's report lines and the best, reduced with the engine's tie rule,
// or the batch tool's JSON document.
#include "batchcommon.h"
#include "batchoptions.h"
#include "batchresults.h"
#include "crossval/runs.h"
#include "report/ktext.h"
#include "mpijob.h"
#include "mpisearch.h"
#include "mpisequential.h"
#include "outputwriter.h"
#include "sequentialbatch.h"
#include "subsetoptions.h"
#include "topreport.h"

#include <CLI/CLI.hpp>
#include <mpi.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brevold;

const char* kDescription =
    "Loads DATA_FILE on every rank of an MPI job, runs the cross-validation and then the subset "
    "search of --search over all ranks, printing on rank 0 the report brevold-batch prints "
    "(without the search's mask lines), or its JSON document (--format json).";

class NullSink : public LineSink {
public:
    void LogLine(const std::string&) override {}
};

// The sweep's per-K lines as --no-log says.
class LogChoice : public RunObserver {
public:
    explicit LogChoice(bool log) : log_(log) {}
    bool logEachK() override { return log_; }

private:
    bool log_;
};

// The warning of a reference set short of a class, as the batch tool gives it: once, from
// rank 0, after the run's blocks and else after the search's best K. `warned` says it was given.
void warnShortClasses(const Job& job, const BatchOptions& o, const Prepared& p, const std::vector<int>& blockK,
                      bool& warned)
{
    if (warned || job.rank() != 0)
        return;
    const std::string warning = shortClassWarning(*p.ws, o, p.names, p.stats.objects, blockK);
    if (warning.empty())
        return;
    warned = true;
    // Straight to standard error: the job holds std::cerr's refusals until the ranks agree.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s\n", programName, warning.c_str());
}

// The cross-validation, on every rank: the search evaluates the sets it leaves. Rank 0's
// report goes to `out` and its numbers to `results`.
int crossValidate(const Job& job, const BatchOptions& o, const Prepared& p, const RunSettings& settings, int K,
                  LineSink& out, Report& report, BatchResults& results, bool& warned)
{
    try {
        if (job.rank() == 0)
            printDropped(p.dropped, out);
        if (o.stats)
            printStats(p.stats, p.names, out);
        FoldResultList list;
        LogChoice quiet(o.log);
        // Only rank 0 reports, so only it counts the confusion matrices.
        ResultsObserver observer(quiet, settings, o.confusion && job.rank() == 0);
        if (o.sweep)
            runKSweep(*p.ws, list, settings, report, observer);
        else
            runFixedK(*p.ws, list, settings, K, report, observer);
        results = collectResults(p, o, settings, K, observer, list);
        std::vector<int> blockK;
        for (const FoldRecord& f : results.folds)
            blockK.push_back(f.best.K);
        warnShortClasses(job, o, p, blockK, warned);
        printConfusionReport(confusionMatrices(results.folds), report);
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    } catch (const std::exception& e) {
        return fail(o.dataFile, e.what());
    }
    return 0;
}

// Rank 0's `step` on its writer; a failed output is the job's status, agreed by every rank.
template <typename Step>
int onRank0Output(Job& job, OutputWriter& out, Step step)
{
    int status = 0;
    if (job.rank() == 0) {
        try {
            step(out);
        } catch (const OutputError& e) {
            status = fail("standard output", e.what());
        }
    }
    return job.agree(status);
}

// Rank 0's ranked lines after the search: the lists completed on its sets with the runs'
// evaluator. A status.
int completeOnRank0(const BatchOptions& o, Prepared& p, const SearchPlan& plan, TopInput input, Report& report,
                    BatchResults& results)
{
    try {
        FastFoldEvaluator evaluator;
        results.search->top = completeTop(*p.ws, o.folds, plan, p.names.attributes, std::move(input), evaluator);
        reportTop(report, *results.search->top);
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    } catch (const std::exception& e) {
        return fail(o.dataFile, e.what());
    }
    return 0;
}

// The exhaustive search over the ranks, rank 0 reporting it into `results`. The job's status.
int exhaustiveOverRanks(Job& job, const BatchOptions& o, Prepared& p, RankSearch& rs, Report& report,
                        BatchResults& results, bool& warned)
{
    SearchSummary best;
    RankedLists lists;
    int status = searchOverRanks(job, o, rs, report, best, lists);
    if (status == 0 && job.rank() == 0) {
        results.search = {o.search == BatchOptions::Search::Every, rs.engine->slotCount(), best, {}, {}, {}};
        // The search's sets: the last fold the reference set.
        std::vector<int> blockK(std::size_t(o.folds), 0);
        blockK.back() = best.K;
        warnShortClasses(job, o, p, blockK, warned);
        if (subsetOptionsGiven(o))
            status = completeOnRank0(o, p, rs.engine->plan(),
                                     {p.subsetCount, std::move(lists.top), std::move(lists.perSize)}, report, results);
    }
    return job.agree(status);
}

// A sequential search over the ranks, rank 0 reporting it into `results`. The job's status.
int sequentialSearch(Job& job, const BatchOptions& o, Prepared& p, const SearchPlan& plan, const RankSearch& rs,
                     Report& report, BatchResults& results, bool& warned)
{
    TopInput input;
    if (const int s = sequentialOverRanks(job, o, p, plan, rs.threads, report, results, input))
        return s;
    int status = 0;
    if (job.rank() == 0) {
        warnShortClasses(job, o, p, sequentialBlockK(o, results.search->best.K), warned);
        status = completeOnRank0(o, p, plan, std::move(input), report, results);
    }
    return job.agree(status);
}

// Rank 0's standard output refused, as the batch tool refuses it, before any work. A status.
int stdoutStatus(const Job& job)
{
    if (job.rank() == 0)
        if (const auto reason = stdoutRefusal())
            return fail("standard output", *reason);
    return 0;
}

// The run and then the search on the prepared data and ranks, rank 0 writing with `out`. The
// job's status.
int runAndReport(Job& job, const BatchOptions& o, Prepared& p, const RunSettings& settings, int K,
                 const SearchPlan& plan, RankSearch& rs, OutputWriter& out)
{
    NullSink nullSink;
    LineSink& lines = job.rank() == 0 ? out.lines() : nullSink;
    Report report(lines, NumberFormat(std::localeconv()->decimal_point[0])); // the locale run() set
    BatchResults results;
    bool warned = false;
    if (const int s = job.agree(crossValidate(job, o, p, settings, K, lines, report, results, warned)))
        return s;
    const auto beforeSearch = [&](OutputWriter& w) {
        if (subsetOptionsGiven(o) && !o.sequential())
            report.line(subsetCountLine(p.subsetCount));
        w.flush(); // the report so far, and a failing output found, before a long search
    };
    if (const int s = onRank0Output(job, out, beforeSearch))
        return s;
    if (const int s = saveFirstCheckpoint(job, rs))
        return s;
    const int status = o.sequential() ? sequentialSearch(job, o, p, plan, rs, report, results, warned)
                                      : exhaustiveOverRanks(job, o, p, rs, report, results, warned);
    if (status != 0)
        return status;
    if (o.nested > 0) {
        if (const int s = onRank0Output(job, out, [](OutputWriter& w) { w.flush(); }))
            return s;
        if (const int s = nestedOverRanks(job, o, p, rs.engine ? rs.engine->plan() : plan, report, results))
            return s;
    }
    return onRank0Output(job, out, [&](OutputWriter& w) { w.end(results); });
}

int run(Job& job, const CLI::App& app, BatchOptions& o)
{
    std::setlocale(LC_ALL, "");
    if (const int s = job.agree(stdoutStatus(job)))
        return s;
    // One deal for every rank: rank 0's seed.
    if (!o.seed) {
        auto seed = std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
        MPI_Bcast(&seed, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD);
        o.seed = seed;
    }
    if (job.rank() != 0) {
        o.saveSplitFile.clear();
        o.stats = false;
    }
    int status = splitOverCheckpoint(job, o);
    std::optional<Prepared> p;
    o.memoryThreads = rankThreads(app, o, job); // a rank's default is its share of the cores
    if (status == 0)
        p = prepare(app, o, status);
    if (const int s = job.agree(p ? 0 : status))
        return s;
    Workspace& ws = *p->ws;
    const RunSettings settings = runSettings(o, *p);
    const int K = normaliseK(o.kText, ws.FSmallestClass);
    RankSearch rs;
    SearchPlan plan = searchPlan(o, K);
    applySubsets(plan, o, *p);
    if (o.sequential())
        plan.slotBits = planSlotBits(o, o.threads); // the tie order of its ranked lines, as the batch tool's
    if (const int s = prepareSearch(job, app, o, ws, p->names.attributes, plan, rs))
        return s;
    const std::unique_ptr<OutputWriter> out = makeOutputWriter(o);
    if (const int s = onRank0Output(job, *out, [](OutputWriter& w) { w.begin(); }))
        return s;
    return runAndReport(job, o, *p, settings, K, plan, rs, *out);
}

// The batch tool's options as this program takes them: what it cannot do is refused and not
// listed, what it does otherwise is said so.
void describeOptions(CLI::App& app)
{
    app.get_option("--convert")->group("");
    app.get_option("--format")
        ->description("text: the report (default); json: one JSON document of the data, the split and every "
                      "result; csv: with --top or another subset option, the table of the ranked subsets")
        ->type_name("text|json|csv");
    app.get_option("--search")
        ->description("search every attribute subset on the sets the run left, with the K of --k (fixed) or with "
                      "every K (every); required");
    app.get_option("--no-log")
        ->description("as the unticked \"Loguj\" box: no per-K lines in a sweep (the search's mask lines are not "
                      "printed)");
    app.get_option("--threads")
        ->description("search threads of each rank (default: the cores of its machine, shared by the ranks there)");
    app.get_option("--slots")
        ->description("search slots, a power of two up to 1048576; the result is the window's search with that "
                      "many workers, whatever the ranks and threads (default: ranks times threads, rounded down "
                      "to a power of two; 64 with a subset option)");
    app.get_option("--checkpoint")
        ->description("each rank saves where its slots stand to FILE.RANK (FILE with one rank) every few seconds, "
                      "and resumes from it when it exists; a job resumes with the same number of ranks");
}

// This rank's parse of its options; a refusal's message is kept as usage() writes it.
ParseOutcome parseOptions(CLI::App& app, const BatchOptions& o, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ParseOutcome::Help;
    } catch (const CLI::CallForVersion&) {
        return ParseOutcome::Version;
    } catch (const CLI::ParseError& e) {
        usage(app, e.what());
        return ParseOutcome::Refused;
    }
    std::string refusal;
    if (!o.convertFile.empty())
        refusal = "--convert: brevold-batch converts files; brevold-mpi does not";
    if (refusal.empty() && o.search == BatchOptions::Search::None)
        refusal = "--search: brevold-mpi runs a search: give --search fixed or --search every";
    if (refusal.empty())
        refusal = optionConflict(o);
    if (refusal.empty())
        return ParseOutcome::Ok;
    usage(app, refusal);
    return ParseOutcome::Refused;
}

} // namespace

int main(int argc, char** argv)
{
    holdClosedStdout(); // before MPI opens its descriptors
    programName = "brevold-mpi";
    Job job(argc, argv);
    CLI::App app(kDescription, "brevold-mpi");
    BatchOptions options;
    addBatchOptions(app, options);
    describeOptions(app);
    app.set_version_flag("--version", std::string("brevold-mpi ") + BREVOLD_VERSION);
    const ParseOutcome parsed = parseOptions(app, options, argc, argv);
    if (const std::optional<int> status = agreeOnOptions(job, app, parsed))
        return *status;
    return run(job, app, options);
}
