// brevold-mpi: the batch tool's subset search over the ranks of an MPI job. Every rank loads
// the same data and split and runs a contiguous range of the search's slots on its threads;
// rank 0 prints the batch tool's report lines and the best, reduced with the engine's tie rule.
#include "batchcommon.h"
#include "batchoptions.h"
#include "crossval/runs.h"
#include "crossval/searchreport.h"
#include "data/files.h"
#include "search/checkpoint.h"
#include "search/progressline.h"
#include "search/slotrunner.h"

#include <CLI/CLI.hpp>
#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace brevold;

const char* kDescription =
    "Loads DATA_FILE on every rank of an MPI job, runs the cross-validation and then the subset "
    "search of --search over all ranks, printing on rank 0 the report brevold-batch prints "
    "(without the search's mask lines).";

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

// The job's ranks. Messages of ranks other than 0 are kept, not printed: rank 0 prints the
// first failing rank's.
class Job {
public:
    Job(int& argc, char**& argv)
    {
        int provided = 0;
        MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        MPI_Comm local;
        MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
        MPI_Comm_size(local, &localSize_);
        MPI_Comm_free(&local);
        if (rank_ != 0)
            saved_ = std::cerr.rdbuf(kept_.rdbuf());
    }
    ~Job()
    {
        if (saved_)
            std::cerr.rdbuf(saved_);
        MPI_Finalize();
    }
    int rank() const { return rank_; }
    int size() const { return size_; }
    int localSize() const { return localSize_; }

    // The worst status of all ranks, on every rank; rank 0 prints the message of the first
    // rank whose status it is, when that is not its own (its own it has printed).
    int agree(int status)
    {
        int worst = 0;
        MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        if (worst == 0)
            return 0;
        char message[1024] = {};
        const std::string text = status == worst ? kept_.str() : std::string();
        std::strncpy(message, text.c_str(), sizeof message - 1);
        std::vector<char> all(rank_ == 0 ? sizeof message * std::size_t(size_) : 0);
        MPI_Gather(message, sizeof message, MPI_CHAR, all.data(), sizeof message, MPI_CHAR, 0, MPI_COMM_WORLD);
        if (rank_ == 0 && status != worst) {
            for (int r = 1; r < size_; ++r) {
                const char* m = all.data() + sizeof message * std::size_t(r);
                if (m[0] != '\0') {
                    std::cerr << m;
                    break;
                }
            }
        }
        return worst;
    }

private:
    int rank_ = 0;
    int size_ = 1;
    int localSize_ = 1;
    std::ostringstream kept_;
    std::streambuf* saved_ = nullptr;
};

// A rank's best, as it travels to rank 0.
struct RankBest {
    double acc = 0.0;
    std::int32_t K = 0;
    std::int32_t has = 0; // the rank ran at least one slot
    char mask[SearchEngine::kMaxSearchAttrs + 1] = {};
};

SearchBest reduceBest(const Job& job, const SlotRunner& runner)
{
    RankBest mine;
    if (runner.end() > runner.first()) {
        const SearchBest b = runner.best();
        mine.acc = b.acc;
        mine.K = b.K;
        mine.has = 1;
        std::strncpy(mine.mask, b.mask.c_str(), sizeof mine.mask - 1);
    }
    std::vector<RankBest> all(job.rank() == 0 ? std::size_t(job.size()) : 0);
    MPI_Gather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, 0, MPI_COMM_WORLD);
    // Ranks hold slots in order, so the first strictly better in rank order is the first in
    // slot order: the lowest slot keeps a tie, as in one process.
    SearchBest best;
    bool first = true;
    for (const RankBest& r : all) {
        if (!r.has)
            continue;
        if (first || r.acc > best.acc) {
            best.acc = r.acc;
            best.K = r.K;
            best.mask = r.mask;
        }
        first = false;
    }
    return best;
}

std::string checkpointPath(const std::string& path, const Job& job)
{
    return job.size() == 1 ? path : path + "." + std::to_string(job.rank());
}

// The search's threads on this rank: --threads, else the cores shared by the ranks here.
int rankThreads(const CLI::App& app, const BatchOptions& o, const Job& job)
{
    if (app.count("--threads") > 0)
        return o.threads;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / std::max(1, job.localSize()));
}

// The cores this process may run on. mpirun binds each rank to one core by default when it
// starts two ranks or fewer, and a rank's threads then share that core.
int boundCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

// Rank 0 says so when its threads outnumber the cores it may run on.
void warnIfBound(const Job& job, int threads)
{
    const int cores = boundCores();
    if (job.rank() != 0 || threads <= cores)
        return;
    std::fprintf(stderr,
                 "%s: %d search threads on %d core%s: mpirun has bound the rank; start it with --bind-to none "
                 "or --map-by slot:PE=%d\n",
                 programName, threads, cores, cores == 1 ? "" : "s", threads);
}

// Runs this rank's slots until every rank's have ended, drawing the job's progress on rank 0.
// Returns this rank's status (its message printed or kept).
int runSlots(Job& job, SlotRunner& runner, const SearchEngine& engine, const BatchOptions& o,
             const std::string& ckpt, int threads)
{
    try {
        runner.start(threads);
    } catch (const std::system_error&) {
        runner.stop();
        return fail(o.dataFile, "Thread creation error.");
    }
    using Clock = std::chrono::steady_clock;
    const bool tty = job.rank() == 0 && ::isatty(2) != 0;
    const auto started = Clock::now();
    auto lastSave = started;
    std::optional<std::string> saveFailure;
    long long since = -1;
    for (;;) {
        const bool done = runner.waitFor(std::chrono::milliseconds(200));
        if (!o.checkpointFile.empty() && !saveFailure &&
            Clock::now() - lastSave >= std::chrono::duration<double>(o.checkpointSeconds)) {
            saveFailure = saveCheckpoint(ckpt, engine, runner.first(), runner.end(), runner.snapshot());
            lastSave = Clock::now();
        }
        long long mine[3] = {runner.masksDone(), done ? 0 : 1, runner.hasFailed() || saveFailure ? 1 : 0};
        long long all[3] = {};
        // Ranks come to it at different times: the wait for the others sleeps between looks,
        // where a blocking reduction would spin on a core the workers need.
        MPI_Request request;
        MPI_Iallreduce(mine, all, 3, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD, &request);
        for (int arrived = 0;;) {
            MPI_Test(&request, &arrived, MPI_STATUS_IGNORE);
            if (arrived)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (since < 0)
            since = all[0];
        if (all[2] > 0)
            runner.stop();
        if (tty) {
            const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
            const auto total = std::int64_t(engine.slotCount()) * engine.masksPerSlot();
            std::fprintf(stderr, "\r\033[K%s", progressLine(all[0], total, since, seconds).c_str());
            std::fflush(stderr);
        }
        if (all[1] == 0)
            break;
    }
    runner.join();
    if (tty)
        std::fputs("\r\033[K", stderr);
    if (saveFailure)
        return fail(ckpt, *saveFailure);
    if (const std::string failure = runner.failure(); !failure.empty())
        return fail(o.dataFile, failure);
    if (!o.checkpointFile.empty())
        if (const auto reason = saveCheckpoint(ckpt, engine, runner.first(), runner.end(), runner.snapshot()))
            return fail(ckpt, *reason);
    return 0;
}

// The search over every rank, after the cross-validation left the sets it evaluates.
int search(Job& job, const CLI::App& app, const BatchOptions& o, const Workspace& ws, const SearchPlan& asked,
           LineSink& out, char sep)
{
    const double startTime = nowDateTime();
    int threads = rankThreads(app, o, job);
    warnIfBound(job, threads);
    int rootThreads = threads;
    MPI_Bcast(&rootThreads, 1, MPI_INT, 0, MPI_COMM_WORLD);
    SearchPlan plan = asked;
    plan.slotBits = searchSlotBits(o, long(job.size()) * rootThreads);

    std::optional<SearchEngine> engine;
    int status = 0;
    try {
        engine.emplace(ws, plan);
    } catch (const std::exception& e) {
        status = fail(o.dataFile, e.what());
    }
    if (const int s = job.agree(status))
        return s;
    // Rank 0 checked the data and split; every other rank must search the same sets.
    std::uint64_t sum = checkpointChecksum(*engine);
    std::uint64_t rootSum = sum;
    MPI_Bcast(&rootSum, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    if (sum != rootSum)
        status = fail(o.dataFile, "Rank " + std::to_string(job.rank()) +
                                      " reads other data or another split than rank 0 (checksums differ).");
    if (const int s = job.agree(status))
        return s;

    const int slots = engine->slotCount();
    const int base = slots / job.size();
    const int extra = slots % job.size();
    const int first = job.rank() * base + std::min(job.rank(), extra);
    const int end = first + base + (job.rank() < extra ? 1 : 0);
    const std::string ckpt = checkpointPath(o.checkpointFile, job);
    std::vector<SlotState> states(static_cast<std::size_t>(end - first));
    if (!o.checkpointFile.empty()) {
        try {
            states = resumeStates(ckpt, *engine, first, end);
        } catch (const FileError& e) {
            status = fail(ckpt, e.what());
        } catch (const CheckpointError& e) {
            status = fail(ckpt, withPlace(e.what(), Language::English, e.line));
        }
    }
    if (const int s = job.agree(status))
        return s;

    SlotRunner runner(*engine, first, end, std::move(states));
    if (const int s = job.agree(runSlots(job, runner, *engine, o, ckpt, threads)))
        return s;
    const SearchBest best = reduceBest(job, runner);
    if (job.rank() == 0) {
        Report report(out, sep);
        reportSearchBest(report, best.mask, best.K, best.acc, startTime);
    }
    return 0;
}

int run(Job& job, const CLI::App& app, BatchOptions& o)
{
    std::setlocale(LC_ALL, "");
    const char sep = std::localeconv()->decimal_point[0];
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
    int status = 0;
    std::optional<Prepared> p = prepare(app, o, status);
    if (const int s = job.agree(p ? 0 : status))
        return s;
    Workspace& ws = *p->ws;

    StdoutSink stdoutSink;
    NullSink nullSink;
    LineSink& out = job.rank() == 0 ? static_cast<LineSink&>(stdoutSink) : nullSink;
    SearchPlan plan;
    try {
        if (o.stats)
            printStats(p->stats, p->names, out);
        const RunSettings settings = runSettings(o, *p);
        FoldResultList results;
        LogChoice quiet(o.log);
        Report report(out, sep);
        const int K = normaliseK(o.kText, ws.FSmallestClass);
        // Every rank runs it: the search evaluates the sets the run leaves.
        if (o.sweep)
            runKSweep(ws, results, settings, report, quiet);
        else
            runFixedK(ws, results, settings, K, report, quiet);
        plan = searchPlan(o, K, settings);
    } catch (const OutputError& e) {
        status = fail("standard output", e.what());
    } catch (const std::exception& e) {
        status = fail(o.dataFile, e.what());
    }
    if (const int s = job.agree(status))
        return s;
    status = search(job, app, o, ws, plan, out, sep);
    if (status == 0 && job.rank() == 0) {
        try {
            stdoutSink.finish();
        } catch (const OutputError& e) {
            status = fail("standard output", e.what());
        }
    }
    return job.agree(status);
}

} // namespace

int main(int argc, char** argv)
{
    Job job(argc, argv);
    programName = "brevold-mpi";
    CLI::App app(kDescription, programName);
    BatchOptions options;
    addBatchOptions(app, options);
    app.set_version_flag("--version", std::string(programName) + " " + BREVOLD_VERSION);
    try {
        app.parse(argc, argv);
        if (options.search == BatchOptions::Search::None)
            throw CLI::ValidationError("--search", "brevold-mpi runs a search: give --search fixed or --search every");
        if (!options.convertFile.empty())
            throw CLI::ValidationError("--convert", "brevold-batch converts files; brevold-mpi does not");
    } catch (const CLI::CallForHelp&) {
        return job.rank() == 0 ? (std::cout << app.help(), 0) : 0;
    } catch (const CLI::CallForVersion& e) {
        return job.rank() == 0 ? (std::cout << e.what() << '\n', 0) : 0;
    } catch (const CLI::ParseError& e) {
        return job.agree(usage(app, e.what()));
    }
    return run(job, app, options);
}
