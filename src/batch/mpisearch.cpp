#include "mpisearch.h"

#include "batchcommon.h"
#include "batchsearch.h"
#include "crossval/assembly.h"
#include "data/printable.h"
#include "report/searchreport.h"
#include "search/checkpoint.h"
#include "search/searchdriver.h"
#include "search/searchstrategy.h"
#include "search/slotrunner.h"
#include "subsetoptions.h"

#include <CLI/CLI.hpp>
#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace brevold {

namespace {

// The bytes a mask travels in: as long as the data's attributes, and its terminating zero.
std::size_t maskBytes(const SlotRunner& runner)
{
    return std::size_t(std::max(runner.engine().workspace().FAttrCount, 0)) + 1;
}

// Masks of `width` bytes each, one after another, for a gather.
std::string packMasks(const std::vector<std::string>& masks, std::size_t width)
{
    std::string out(masks.size() * width, '\0');
    for (std::size_t i = 0; i < masks.size(); ++i)
        masks[i].copy(out.data() + i * width, std::min(masks[i].size(), width - 1));
    return out;
}

std::string maskAt(const std::string& packed, std::size_t i, std::size_t width)
{
    return std::string(packed.c_str() + i * width);
}

// A rank's best, as it travels to rank 0; its mask travels beside it.
struct RankBest {
    double acc = 0.0;
    std::int32_t K = 0;
    std::int32_t has = 0; // the rank ran at least one slot
};

SearchBest reduceBest(const Job& job, const SlotRunner& runner)
{
    RankBest mine;
    std::string mask;
    if (runner.end() > runner.first()) {
        const SearchBest b = runner.best();
        mine.acc = b.acc;
        mine.K = b.K;
        mine.has = 1;
        mask = b.mask;
    }
    const std::size_t width = maskBytes(runner);
    const std::string myMask = packMasks({mask}, width);
    const bool root = job.rank() == 0;
    std::vector<RankBest> all(root ? std::size_t(job.size()) : 0);
    std::string masks(root ? std::size_t(job.size()) * width : 0, '\0');
    MPI_Gather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, 0, MPI_COMM_WORLD);
    MPI_Gather(myMask.data(), int(width), MPI_BYTE, masks.data(), int(width), MPI_BYTE, 0, MPI_COMM_WORLD);
    // Ranks hold slots in order, so the first strictly better in rank order is the first in
    // slot order: the lowest slot keeps a tie, as in one process. Units that meet their results
    // out of the tie order take ties by the order itself.
    const bool outOfOrder = !runner.engine().strategy().meetsInTieOrder();
    const int bits = runner.engine().slotBits();
    SearchBest best;
    bool first = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const RankBest& r = all[i];
        if (!r.has)
            continue;
        const std::string m = maskAt(masks, i, width);
        const bool tieBefore =
            outOfOrder && r.acc == best.acc && rankedBefore({r.acc, r.K, m}, {best.acc, best.K, best.mask}, bits);
        if (first || r.acc > best.acc || tieBefore) {
            best.acc = r.acc;
            best.K = r.K;
            best.mask = m;
        }
        first = false;
    }
    return best;
}

// A ranked result as it travels to rank 0, its accuracy's bits unchanged; its mask travels
// beside it.
struct RankedRecord {
    double acc = 0.0;
    std::int32_t K = 0;
};

// `bytes` of every rank gathered on rank 0, in rank order; empty elsewhere.
std::string gatherBytes(const Job& job, const std::string& bytes)
{
    const int mine = int(bytes.size());
    std::vector<int> counts(std::size_t(job.size())), offsets(std::size_t(job.size()));
    MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r)
        offsets[r] = total, total += counts[r];
    std::string all(job.rank() == 0 ? std::size_t(total) : 0, '\0');
    MPI_Gatherv(bytes.data(), mine, MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
    return all;
}

// Every rank's ranked masks gathered on rank 0, in rank order; empty elsewhere.
std::vector<RankedMask> gatherRecords(const Job& job, const std::vector<RankedMask>& mine, std::size_t width)
{
    std::string records(mine.size() * sizeof(RankedRecord), '\0');
    std::vector<std::string> masks;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        const RankedRecord r{mine[i].acc, mine[i].K};
        std::memcpy(records.data() + i * sizeof r, &r, sizeof r);
        masks.push_back(mine[i].mask);
    }
    const std::string allRecords = gatherBytes(job, records);
    const std::string allMasks = gatherBytes(job, packMasks(masks, width));
    std::vector<RankedMask> out(allRecords.size() / sizeof(RankedRecord));
    for (std::size_t i = 0; i < out.size(); ++i) {
        RankedRecord r;
        std::memcpy(&r, allRecords.data() + i * sizeof r, sizeof r);
        out[i] = {r.acc, r.K, maskAt(allMasks, i, width)};
    }
    return out;
}

// The ranks' N best and best of each size merged on rank 0 in the tie order, which does not
// depend on which rank walked a mask: the lists one process would keep.
RankedLists reduceRanked(const Job& job, const SlotRunner& runner)
{
    const SearchPlan& plan = runner.engine().plan();
    const int bits = runner.engine().slotBits();
    const auto before = [bits](const RankedMask& a, const RankedMask& b) { return rankedBefore(a, b, bits); };
    RankedLists lists;
    const std::size_t width = maskBytes(runner);
    for (const RankedMask& r : gatherRecords(job, runner.top(), width))
        if (r.K != 0) // a rank without slots has no result
            lists.top.push_back(r);
    std::stable_sort(lists.top.begin(), lists.top.end(), before);
    if (int(lists.top.size()) > plan.top)
        lists.top.resize(std::size_t(plan.top));
    const std::vector<RankedMask> sizes = gatherRecords(job, runner.bestPerSize(), width);
    const std::size_t n = std::size_t(runner.engine().workspace().FAttrCount) + 1;
    lists.perSize.assign(job.rank() == 0 ? n : 0, RankedMask{});
    for (const RankedMask& m : sizes) {
        if (m.K == 0)
            continue;
        RankedMask& kept = lists.perSize[std::size_t(std::count(m.mask.begin(), m.mask.end(), '1'))];
        if (kept.K == 0 || before(m, kept))
            kept = m;
    }
    return lists;
}

// The checkpoint file of `rank`: FILE with one rank, FILE.RANK with more.
std::string checkpointPath(const std::string& path, const Job& job, int rank)
{
    return job.size() == 1 ? path : path + "." + std::to_string(rank);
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

// One look of the drive loop over the job: the sum of the ranks' masks, whether any rank's
// slots still run, whether any has failed. Ranks come to it at different times: the wait for
// the others sleeps between looks, where a blocking reduction would spin on a core the
// workers need.
DriveCounts reduceCounts(const DriveCounts& mine)
{
    long long in[3] = {mine.done, mine.running ? 1 : 0, mine.failed ? 1 : 0};
    long long all[3] = {};
    MPI_Request request;
    MPI_Iallreduce(in, all, 3, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD, &request);
    for (int arrived = 0;;) {
        MPI_Test(&request, &arrived, MPI_STATUS_IGNORE);
        if (arrived)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {all[0], all[1] > 0, all[2] > 0};
}

// Runs this rank's slots until every rank's have ended, drawing the job's progress on rank 0.
// Returns this rank's status (its message printed or kept).
int runSlots(const Job& job, SlotRunner& runner, const BatchOptions& o, const std::string& ckpt, int threads)
{
    SearchProgress progress(job.rank() == 0 && ::isatty(2) != 0);
    const DriveOutcome driven = driveSearch(runner, {threads, ckpt, o.checkpointSeconds}, progress, reduceCounts);
    switch (driven.kind) {
    case DriveOutcome::Kind::Finished:
    case DriveOutcome::Kind::Stopped:
        return 0;
    case DriveOutcome::Kind::CheckpointFailed:
        return fail(ckpt, driven.message);
    case DriveOutcome::Kind::Failed:
        break;
    }
    return fail(o.dataFile, driven.message);
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// A checkpoint a job of another size left at the path of this job's: it names its files
// otherwise (FILE with one rank, FILE.RANK with more), so this job would start afresh.
int otherSizeRefusal(const Job& job, const std::string& path)
{
    if (job.size() == 1 && exists(path + ".0"))
        return fail(path + ".0", "A checkpoint of a job of several ranks; this job has one. Resume with the "
                                 "ranks that wrote it.");
    if (job.size() > 1 && exists(path))
        return fail(path, "A checkpoint of one process (brevold-batch or a job of one rank); this job has " +
                              std::to_string(job.size()) + " ranks. Resume it with one.");
    return 0;
}

// Why this rank's checkpoint holds other slots than the rank runs: it is of a job of another
// rank count, which its files FILE.0, FILE.1, ... in a row tell.
std::string otherSlotsText(const Job& job, const BatchOptions& o, const RankSearch& rs, const CheckpointSlotsError& e)
{
    int ranks = 0;
    while (exists(o.checkpointFile + "." + std::to_string(ranks)))
        ++ranks;
    const std::string name = printableText(std::filesystem::path(o.checkpointFile).filename().string());
    const std::string held = "The checkpoint holds slots " + std::to_string(e.first) + " to " + std::to_string(e.end - 1);
    const std::string mine = "this job has " + std::to_string(job.size()) + " ranks, and this rank runs slots " +
                             std::to_string(rs.first) + " to " + std::to_string(rs.end - 1);
    if (ranks == 0 || ranks == job.size())
        return held + "; " + mine + ": it is of a job of another rank count. Resume with the ranks that wrote it.";
    return held + " of a job of " + std::to_string(ranks) + " ranks (" + name + ".0 to " + name + "." +
           std::to_string(ranks - 1) + "); " + mine + ". Resume with " + std::to_string(ranks) + " ranks.";
}

// This rank's checkpoint, read: what it holds must fit this rank's slots.
int readCheckpoint(const Job& job, const BatchOptions& o, RankSearch& rs)
{
    if (o.checkpointFile.empty())
        return 0;
    rs.checkpoint = checkpointPath(o.checkpointFile, job, job.rank());
    try {
        CheckpointClaim claim = claimCheckpoint(rs.checkpoint, *rs.engine, rs.first, rs.end, rs.threads);
        rs.lock = std::move(claim.lock);
        rs.states = std::move(claim.states);
    } catch (const CheckpointSlotsError& e) {
        return fail(rs.checkpoint, otherSlotsText(job, o, rs, e));
    } catch (const FileError& e) {
        return fail(rs.checkpoint, e.what());
    } catch (const CheckpointError& e) {
        return fail(rs.checkpoint, withPlace(e.what(), Language::English, e.line));
    }
    return job.rank() == 0 ? otherSizeRefusal(job, o.checkpointFile) : 0;
}

// This rank's checkpoint, written once as read: its folder must take the saves to come.
int writeCheckpoint(const RankSearch& rs)
{
    if (rs.checkpoint.empty())
        return 0;
    if (const auto reason = saveCheckpoint(rs.checkpoint, *rs.engine, rs.first, rs.end, rs.states))
        return fail(rs.checkpoint, *reason);
    return 0;
}

// A checksum of attribute names in the order given.
std::uint64_t namesChecksum(const std::vector<std::string>& names)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string& name : names)
        for (const char c : name + '\0')
            h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
    return h;
}

// Why this rank's searched sets differ from rank 0's, told by rank 0's header: the same
// attribute names in another order, or other data or split. Every rank calls it.
std::string otherSetsText(const std::vector<std::string>& names, bool differ)
{
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    const std::uint64_t mine[2] = {namesChecksum(names), namesChecksum(sorted)};
    std::uint64_t root[2] = {mine[0], mine[1]};
    MPI_Bcast(root, 2, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    if (!differ)
        return {};
    if (mine[0] != root[0] && mine[1] == root[1])
        return "The header lists the attributes in another order than rank 0's (the same names), so the "
               "searched sets differ.";
    return "Other data or another split than rank 0's (the searched sets differ).";
}

} // namespace

int rankThreads(const CLI::App& app, const BatchOptions& o, const Job& job)
{
    if (app.count("--threads") > 0)
        return o.threads;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / std::max(1, job.localSize()));
}

// Rank 0 writes the split before the checkpoints are read: never over one of them.
int splitOverCheckpoint(const Job& job, const BatchOptions& o)
{
    if (o.saveSplitFile.empty() || o.checkpointFile.empty())
        return 0;
    for (int r = 0; r < job.size(); ++r) {
        const std::string path = checkpointPath(o.checkpointFile, job, r);
        if (o.saveSplitFile == path || sameFile(o.saveSplitFile, path))
            return fail(o.saveSplitFile, "This is the checkpoint of rank " + std::to_string(r) +
                                             "; --save-split does not write over it.");
    }
    return 0;
}

// Builds this rank's search on the sets the run will leave (its last fold assembled) and
// refuses, on every rank at once, what would fail only after the run: sets that differ from
// rank 0's, a checkpoint that cannot be taken up or saved.
int prepareSearch(Job& job, const CLI::App& app, const BatchOptions& o, Workspace& ws,
                  const std::vector<std::string>& names, const SearchPlan& asked, RankSearch& rs)
{
    rs.threads = rankThreads(app, o, job);
    int rootThreads = rs.threads;
    MPI_Bcast(&rootThreads, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // Rank 0 draws the job's progress from every rank's counts.
    int progress = ::isatty(2) != 0;
    MPI_Bcast(&progress, 1, MPI_INT, 0, MPI_COMM_WORLD);
    SearchPlan plan = asked;
    plan.slotBits = planSlotBits(o, long(job.size()) * rootThreads);

    // The run ends with the last fold assembled and leaves the sets as they are now.
    AssembleFold(ws, o.folds, o.folds);
    scaleAssembled(ws, plan.scaling);
    int status = 0;
    // A sequential path walks no slots: only the sets are to agree.
    if (!o.sequential()) {
        try {
            rs.engine.emplace(ws, plan, driveBlockSeconds(progress != 0));
        } catch (const std::exception& e) {
            status = fail(o.dataFile, e.what());
        }
    }
    if (const int s = job.agree(status))
        return s;
    const std::uint64_t sum = rs.engine ? checkpointChecksum(*rs.engine) : searchChecksum(ws, plan);
    std::uint64_t rootSum = sum;
    MPI_Bcast(&rootSum, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    if (const std::string differ = otherSetsText(names, sum != rootSum); !differ.empty())
        status = fail(o.dataFile, differ);
    if (const int s = job.agree(status))
        return s;
    if (!rs.engine)
        return 0;

    rs.first = rs.engine->strategy().firstUnitOf(job.rank(), job.size());
    rs.end = rs.engine->strategy().firstUnitOf(job.rank() + 1, job.size());
    rs.states.assign(std::size_t(rs.end - rs.first), SlotState{});
    return job.agree(readCheckpoint(job, o, rs));
}

int saveFirstCheckpoint(Job& job, const RankSearch& rs)
{
    return job.agree(writeCheckpoint(rs));
}

// The search over every rank, after the run; rank 0 reports the best and keeps it in `summary`.
int searchOverRanks(Job& job, const BatchOptions& o, RankSearch& rs, Report& report, SearchSummary& summary,
                    RankedLists& ranked)
{
    const double startTime = nowDateTime();
    warnIfBound(job, rs.threads);
    SlotRunner runner(*rs.engine, rs.first, rs.end, std::move(rs.states));
    if (const int s = job.agree(runSlots(job, runner, o, rs.checkpoint, rs.threads)))
        return s;
    const SearchBest best = reduceBest(job, runner);
    if (rs.engine->plan().keepsRanks(rs.engine->workspace().FAttrCount))
        ranked = reduceRanked(job, runner);
    if (job.rank() != 0)
        return 0;
    try {
        const double days = reportSearchBest(report, best.mask, best.K, best.acc, startTime);
        summary = {best.acc, best.K, best.mask, days * 86400.0};
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    }
    return 0;
}

} // namespace brevold
