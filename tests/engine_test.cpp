// The search's engine without the window: its result against the window's search for every
// slot count, its mask lines in a fixed order whatever the threads, and a walk stopped and
// resumed (also through a checkpoint's text) against one that ran through.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "data/datafile.h"
#include "report/clock.h"
#include "report/progressline.h"
#include "search/checkpoint.h"
#include "search/maskevaluator.h"
#include "search/orderedlog.h"
#include "search/searchdriver.h"
#include "search/searchstrategy.h"
#include "search/slotrunner.h"
#include "searchfixture.h"
#include "testutil.h"
#include "windowsearch.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

namespace brevold {
namespace {

// Stands in for the window in both of its roles, the view the search reports to and the sink its
// log goes to. Progress and estimates are dropped; the logged lines are kept so that a test can
// compare them with the engine's.
class QuietHost : public SearchView, public LineSink {
public:
    void LogLine(const std::string& s) override { lines.push_back(s); }
    void showProgress(int) override {}
    void showEstimate(int, int, int) override {}
    std::vector<std::string> lines;
};

using SearchResult = WindowSearchResult;

// The seed alone sets the generator handed to the loader, so a test names its split by a number.
// Returns null for an empty path or a file that does not load, which callers must check before
// they use the workspace.
std::unique_ptr<Workspace> assembledFrom(const std::string& path, int seed)
{
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng{std::uint32_t(seed)};
    // The empty path is tested first, so the loader is not called without a file name.
    if (path.empty() || !loadDataFile(*ws, path, 2, rng).ok())
        return nullptr;
    AssembleFold(*ws, 2, 2);
    return ws;
}

// Turns a data file's name into a path through test::realData; an empty path from there ends as a
// null workspace in assembledFrom.
std::unique_ptr<Workspace> assembled(const std::string& name, int seed)
{
    return assembledFrom(test::realData(name), seed);
}

// Walks the whole search from untouched slot states on the given number of threads. The best is
// read only after join, when no thread changes the states any more. A null log runs without mask
// lines.
SearchBest engineBest(const Workspace& ws, const SearchPlan& plan, int threads, LineSink* log = nullptr)
{
    SearchEngine engine(ws, plan);
    // The range is half open, from 0 up to but not including slotCount, and the vector needs one
    // state per slot of it.
    SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
    if (log)
        runner.setLog(Report(*log, '.'));
    // The log has to be set before this call, as the threads may walk masks and write lines as
    // soon as they are started.
    runner.start(threads);
    runner.join();
    // Failure and mask count are checked here for the callers: a run that lost a thread or left
    // masks out would otherwise still hand back a plausible best.
    EXPECT_EQ(runner.failure(), "");
    EXPECT_EQ(runner.masksDone(), runner.masksTotal());
    return runner.best();
}

// The reference for the comparisons. A fresh WindowSearch per call keeps one plan's run from
// influencing the next, and the host receives both the view calls and the report's lines.
SearchResult windowBest(const Workspace& ws, const SearchPlan& plan, bool logging, QuietHost& host)
{
    WindowSearch search;
    Report report(host, '.');
    return search.run(ws, plan, logging, nowDateTime(), report, host);
}

// Accuracies are compared with exact equality, not a tolerance. The engine must therefore arrive
// at the same double as the window, however the masks are divided among slots and threads.
TEST(Engine, GivesTheWindowsResultForEverySlotAndThreadCountOnRealData)
{
    const struct {
        const char* data;
        int seed;
        KMode kind;
        int K;
        Measure measure;
    } cases[] = {
        {"heart_disease.tab", 5, KMode::FixedK, 5, Measure::Cartesian},
        {"heart_disease.tab", 2, KMode::FixedK, 1, Measure::City},
        {"thyroid.tab", 8, KMode::EveryK, 0, Measure::Cartesian},
        {"thyroid.tab", 3, KMode::FixedK, 3, Measure::Euclidean},
        {"thyroid.tab", 8, KMode::EveryK, 0, Measure::Chebyshev},
    };
    for (const auto& c : cases) {
        auto ws = assembled(c.data, c.seed);
        ASSERT_TRUE(ws) << c.data;
        // The bits are the leading mask digits fixed per slot, so 0 to 4 bits give 1, 2, 4, 8 and
        // 16 slots over the same set of masks.
        for (int bits = 0; bits <= 4; ++bits) {
            const SearchPlan plan{{c.measure, Rule::Sum, Scaling::None, c.kind}, c.K, bits};
            QuietHost host;
            const SearchResult window = windowBest(*ws, plan, false, host);
            ASSERT_EQ(window.outcome, SearchResult::Outcome::Finished) << window.message;
            // None of the slot counts 1, 2, 4, 8 and 16 divides evenly by 3, and with 1 or 2 slots
            // there are more threads than slots, so both uneven and idle threads are covered.
            for (int threads : {1, 3}) {
                const SearchBest e = engineBest(*ws, plan, threads);
                EXPECT_EQ(e.acc, window.acc) << c.data << ", " << (1 << bits) << " slots, " << threads << " threads";
                EXPECT_EQ(e.K, window.K) << c.data << ", " << (1 << bits) << " slots";
                EXPECT_EQ(e.mask, window.mask) << c.data << ", " << (1 << bits) << " slots";
            }
        }
    }
}

// The small fixture, and the same with no query object at all: every accuracy ties.
TEST(Engine, KeepsTheWindowsTieRules)
{
    auto ws = test::smallFixture();
    for (int queries : {0, 6}) {
        // Only the count changes between the rounds. With 0 queries no mask or K can beat another
        // on accuracy, so the mask and K that come out are decided by the tie rules alone.
        ws->FQueryCount = queries;
        for (auto kind : {KMode::FixedK, KMode::EveryK}) {
            for (int bits = 0; bits <= 4; ++bits) {
                const SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, kind}, 2, bits};
                QuietHost host;
                const SearchResult window = windowBest(*ws, plan, false, host);
                // With several slots a tie also arises between the bests of different slots. The
                // engine must settle it as the window's search does, whichever thread finishes
                // first.
                const SearchBest e = engineBest(*ws, plan, 2);
                EXPECT_EQ(e.mask, window.mask) << queries << " queries, " << bits << " bits";
                EXPECT_EQ(e.K, window.K) << queries << " queries, " << bits << " bits";
                EXPECT_EQ(e.acc, window.acc);
            }
        }
    }
}

// The mask lines: slot order, then mask order within a slot, whatever the threads; each line
// the one the window logs for that mask.
TEST(Engine, MaskLinesComeInSlotOrderWhateverTheThreads)
{
    auto ws = assembled("heart_disease.tab", 3);
    ASSERT_TRUE(ws);
    const SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 3};
    QuietHost host;
    ASSERT_EQ(windowBest(*ws, plan, true, host).outcome, SearchResult::Outcome::Finished);
    std::map<std::string, std::string> windowLine;
    // Picks the mask lines out of the window's log by their "K=" part and files them by mask. The
    // mask text starts at character 9 and runs to the line's first space, hence the length of that
    // position minus 9.
    for (const std::string& l : host.lines)
        if (l.find("    K=") != std::string::npos)
            windowLine[l.substr(9, l.find(' ') - 9)] = l;

    // Three digits of the mask are given by the slot, the rest by the counter within it. For the
    // 13 attributes of this data n is 10, which makes 8 slots of 1024 masks, 8192 lines in total.
    const int n = ws->FAttrCount - 3;
    std::vector<std::string> expected;
    // Builds the order the engine has to keep: the slot's digits come first and the counter's
    // digits are appended. Looking up with at() throws if the window logged no line for a mask, so
    // a gap cannot pass unnoticed.
    for (std::uint32_t slot = 0; slot < 8; ++slot)
        for (std::uint32_t c = 0; c < (1u << n); ++c)
            expected.push_back(windowLine.at(searchMask(searchMask("", slot, 3), c, n)));
    // One thread produces the order naturally; with 2 and 8 threads slots overlap in time and
    // lines of later slots have to be held back.
    for (int threads : {1, 2, 8}) {
        test::VectorSink sink;
        engineBest(*ws, plan, threads, &sink);
        EXPECT_EQ(sink.lines, expected) << threads << " threads";
    }
}

// Stops its runner at a given line, on the walking thread.
class StopAtLine : public LineSink {
public:
    explicit StopAtLine(std::size_t at) : at_(at) {}
    void LogLine(const std::string& s) override
    {
        // The line is stored before the count is compared, so the line that triggers the stop is
        // itself among the kept ones.
        lines.push_back(s);
        // Equality makes the stop fire once, at that one line. Without a runner the sink merely
        // collects.
        if (lines.size() == at_ && runner)
            runner->stop();
    }
    // Not owned. It must be set before the runner starts, and the runner must outlive the walk
    // that logs here.
    SlotRunner* runner = nullptr;
    std::vector<std::string> lines;

private:
    std::size_t at_;
};

// A stop among the K of a mask: the K already walked count for the best (as they were logged),
// though the slot's checkpoint state stays at the mask's start.
TEST(Engine, BestOfAStoppedRunTakesTheKOfAMaskWalkedPartWay)
{
    auto ws = test::smallFixture();
    // Zero slot bits put the whole search into one slot, and EveryK gives a mask several K, so
    // that there is a point inside a mask to stop at.
    const SearchEngine engine(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::EveryK}, 0, 0});
    SlotRunner runner(engine, 0, 1, std::vector<SlotState>(1));
    StopAtLine sink(4); // mask "100" (number 1), K = 1
    sink.runner = &runner;
    runner.setLog(Report(sink, '.'));
    runner.start(1);
    runner.join();
    // The walk has to heed the stop before the next K: a fifth line would mean it went on to the
    // end of the mask.
    ASSERT_EQ(sink.lines.size(), 4u);
    // Mask 0 is finished and mask 1 is not, so next is still 1. A resume from this state walks
    // mask 1 again from its first K and loses nothing.
    EXPECT_EQ(runner.snapshot()[0].next, 1);
    const SearchBest best = runner.best();
    EXPECT_EQ(best.mask, "100");
    EXPECT_EQ(best.K, 1);
    // The expected accuracy is computed afresh by the evaluator for this mask and K, not taken
    // from the runner's own records.
    EXPECT_EQ(best.acc, EvaluateAccuracy(*ws, CartesianDistance, 1, "100"));
    // Strictly greater, which shows that the best came from the unfinished mask: the slot's stored
    // state knows only of mask 0.
    EXPECT_GT(best.acc, runner.snapshot()[0].bestAcc);
}

// The drive loop's ends: its own runner failing to start, another process failing (seen
// through the reduction), and the caller's own failure; each look's counts as reduced.
class RecordingObserver : public DriveObserver {
public:
    // Keeps just the latest counts, since the test is about what the observer was told last.
    void progress(std::int64_t done, std::int64_t total, std::int64_t, double) override
    {
        lastDone = done;
        lastTotal = total;
    }
    void ended() override { ++endings; }
    // This is the caller's own failure, which the drive loop asks for; setting fail makes the loop
    // end without the runner having failed.
    bool failed() const override { return fail; }
    // The start value -1 cannot be a real count, so it tells a missing progress call from one that
    // reported 0.
    std::int64_t lastDone = -1, lastTotal = -1;
    int endings = 0;
    bool fail = false;
};

TEST(Drive, EndsEveryWayWithTheJob)
{
    auto ws = assembled("heart_disease.tab", 4);
    ASSERT_TRUE(ws);
    const SearchEngine engine(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2});
    enum class Case { Through, NoThread, OtherFails, CallerFails };
    // A failure elsewhere leaves this process Finished and still saves its states, though its walk
    // was cut short. A failure of its own, in the runner or in the caller, leaves no checkpoint,
    // and only the runner's failure carries a message.
    const struct {
        Case what;
        DriveOutcome::Kind kind;
        std::string message;
        bool saved; // the checkpoint written at the end
    } cases[] = {
        {Case::Through, DriveOutcome::Kind::Finished, "", true},
        {Case::NoThread, DriveOutcome::Kind::Failed, "Thread creation error.", false},
        {Case::OtherFails, DriveOutcome::Kind::Finished, "", true},
        {Case::CallerFails, DriveOutcome::Kind::Stopped, "", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = (dir.path() / "search.ckpt").string();
        SlotRunner runner(engine, 0, 4, std::vector<SlotState>(4));
        if (c.what == Case::NoThread)
            runner.setThreadStart([](std::function<void()>) -> std::thread {
                // The same exception std::thread throws when the system has no thread to give, so
                // the runner takes its real error path without resources being exhausted.
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            });
        RecordingObserver observer;
        observer.fail = c.what == Case::CallerFails;
        int looks = 0;
        bool sawFailure = false;
        // Another process of the job: one more slot's worth of masks, failing at its third look.
        auto reduce = [&](const DriveCounts& mine) {
            // Counting the calls lets the other process fail after some normal looks, so the loop
            // is already running when the failure arrives.
            ++looks;
            sawFailure = sawFailure || mine.failed;
            DriveCounts all = mine;
            all.done += 100;
            // The own failure must be passed on, or the job would not learn of it. The other's
            // stays set from the third look on, as a failed process does not recover.
            all.failed = mine.failed || (c.what == Case::OtherFails && looks >= 3);
            return all;
        };
        const DriveOutcome o = driveSearch(runner, {2, path, 3600, std::chrono::milliseconds(1)}, observer, reduce);
        EXPECT_EQ(o.kind, c.kind) << int(c.what);
        EXPECT_EQ(o.message, c.message) << int(c.what);
        EXPECT_EQ(std::filesystem::exists(path), c.saved) << int(c.what);
        EXPECT_EQ(observer.endings, 1);
        // The extra 100 shows that the observer gets the reduced count, and equality with the
        // runner's final count shows that one more look follows the last mask walked.
        EXPECT_EQ(observer.lastDone, runner.masksDone() + 100) << int(c.what);
        EXPECT_EQ(observer.lastTotal, runner.masksTotal());
        // A failure on this side has to reach the reduction, because that is how the other
        // processes learn to end. When the other one fails, the own flag stays clear.
        EXPECT_EQ(sawFailure, c.what == Case::NoThread || c.what == Case::CallerFails) << int(c.what);
        if (c.what == Case::Through) {
            EXPECT_EQ(runner.masksDone(), runner.masksTotal());
        }
        if (c.what == Case::OtherFails) {
            // Depends on the 8192 masks taking longer than three looks, which are set 1 ms apart.
            EXPECT_LT(runner.masksDone(), runner.masksTotal()) << "not stopped by the other's failure";
        }
        if (c.saved) {
            // Slot 1's position in the file must equal the one in memory, so the file holds the
            // final states and not those of an earlier moment.
            EXPECT_EQ(resumeStates(path, engine, 0, 4)[1].next, runner.snapshot()[1].next);
        }
    }
}

TEST(OrderedLog, HoldsLaterSlotsUntilEarlierOnesFinishAlsoFromATemporaryFile)
{
    // The same calls run with a threshold of 1048576 and of 8. Where the held lines are kept must
    // not show in the output.
    for (std::size_t spillAt : {std::size_t(1) << 20, std::size_t(8)}) {
        test::VectorSink sink;
        OrderedLog log(sink, 0, 4, spillAt);
        log.add(2, "c1");
        log.add(0, "a1");
        log.add(1, "b1");
        log.add(2, "c2");
        // Slot 2 is complete here, but slots 0 and 1 are still open, so its lines have to wait;
        // only slot 0 writes straight through.
        log.finish(2);
        log.add(3, "d1");
        EXPECT_EQ(sink.lines, (std::vector<std::string>{"a1"}));
        log.add(1, "b2");
        log.finish(0); // slot 1 now writes straight through
        log.add(1, "b3");
        log.finish(1); // and slot 2 is whole, so slot 3 follows
        log.add(3, "d2");
        log.finish(3);
        EXPECT_EQ(sink.lines, (std::vector<std::string>{"a1", "b1", "b2", "b3", "c1", "c2", "d1", "d2"}))
            << "spill at " << spillAt;
    }
}

// Stops a walk once `at` masks are done.
class StopAt : public SlotHooks {
public:
    // The flag must be the one given to the walk's run call, and it has to outlive this object,
    // which keeps a reference to it.
    StopAt(std::atomic<bool>& stop, std::int64_t at) : stop_(stop), at_(at) {}
    void advanced(const SlotState& s) override
    {
        // The position counts from the slot's start, not from a resume, and equality requires that
        // advanced is called at exactly that position.
        if (s.next == at_)
            stop_.store(true);
    }

private:
    std::atomic<bool>& stop_;
    std::int64_t at_;
};

TEST(Engine, StoppedWalkResumedFromItsCheckpointEndsAsOneThatRanThroughOnRealData)
{
    const struct {
        const char* data;
        KMode kind;
        std::vector<std::int64_t> stops;
    } cases[] = {
        // Inside the first block, at a block's end, and inside a later one.
        {"heart_disease.tab", KMode::FixedK, {1, 37, 1024, 3001}},
        {"thyroid.tab", KMode::EveryK, {1, 5, 13}},
    };
    for (const auto& c : cases) {
        auto ws = assembled(c.data, 4);
        ASSERT_TRUE(ws);
        // One slot bit makes two slots. Slot 1 is walked, so the resumed masks carry a prefix
        // other than slot 0's.
        const SearchEngine engine(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, c.kind}, 3, 1});
        SlotHooks none;
        std::atomic<bool> never{false};
        SlotState through;
        // The reference walk: its flag is never set and its hooks do nothing, so it runs to the
        // slot's end.
        engine.strategy().walker(engine)->run(1, through, never, none);
        for (std::int64_t at : c.stops) {
            std::atomic<bool> stop{false};
            StopAt hooks(stop, at);
            SlotState state;
            engine.strategy().walker(engine)->run(1, state, stop, hooks);
            ASSERT_EQ(state.next, at);
            // Holds slots 1 up to but not including 2, hence the single state.
            Checkpoint saved{checkpointChecksum(engine), engine.slotBits(), 1, 2, {state}};
            const Checkpoint read = Checkpoint::parse(saved.format());
            ASSERT_EQ(read.states.size(), 1u);
            SlotState resumed = read.states[0];
            // Exact equality after the trip through text: rounding the accuracy on the way could
            // change which later mask beats the stored best.
            EXPECT_EQ(resumed.bestAcc, state.bestAcc);
            // A new walker continues, so whatever the first one remembered is gone and the state
            // alone has to be enough.
            engine.strategy().walker(engine)->run(1, resumed, never, none);
            EXPECT_EQ(resumed.next, through.next) << c.data << " stopped at " << at;
            EXPECT_EQ(resumed.bestAcc, through.bestAcc) << c.data << " stopped at " << at;
            EXPECT_EQ(resumed.bestK, through.bestK) << c.data << " stopped at " << at;
            EXPECT_EQ(resumed.bestMask, through.bestMask) << c.data << " stopped at " << at;
        }
    }
}

TEST(Checkpoint, RefusesAnotherSearchAndBrokenText)
{
    auto ws = assembled("heart_disease.tab", 4);
    ASSERT_TRUE(ws);
    test::TempDir dir;
    const std::string path = (dir.path() / "search.ckpt").string();
    const SearchEngine engine(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2});
    std::vector<SlotState> states(4);
    states[2].next = 9;
    states[2].started = true;
    states[2].bestMask = searchMask(searchMask("", 2, engine.slotBits()), 5, 11); // walked: before mask 9
    // The real accuracy is needed, as resuming evaluates a kept mask again and refuses a value the
    // search does not give.
    states[2].bestAcc = MaskEvaluator(engine).result(states[2].bestMask).acc;
    states[2].bestK = 5;
    ASSERT_GT(states[2].bestAcc, 0.0);
    ASSERT_EQ(saveCheckpoint(path, engine, 0, 4, states), std::nullopt);
    const auto back = resumeStates(path, engine, 0, 4);
    EXPECT_EQ(back[2].next, 9);
    EXPECT_EQ(back[2].bestAcc, states[2].bestAcc);
    EXPECT_EQ(back[2].bestMask, states[2].bestMask);

    // The first three rows change K, measure or slot count and fail as another search. The last is
    // the same search with another slot range, so it gets its own message, which names slots
    // inclusively: 0 up to 4 reads as 0 to 3.
    const struct {
        SearchPlan plan;
        int first, end;
        std::string message;
    } others[] = {
        {{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 3, 2}, 0, 4, "The checkpoint is of another search (other data, split, options or slot count)."},
        {{{Measure::City, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2}, 0, 4, "The checkpoint is of another search (other data, split, options or slot count)."},
        {{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 3}, 0, 8, "The checkpoint is of another search (other data, split, options or slot count)."},
        {{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2}, 2, 4, "The checkpoint holds slots 0 to 3, this process runs 2 to 3."},
    };
    for (const auto& o : others) {
        const SearchEngine other(*ws, o.plan);
        try {
            resumeStates(path, other, o.first, o.end);
            ADD_FAILURE() << "taken up: " << o.message;
        } catch (const CheckpointError& e) {
            EXPECT_EQ(e.what(), o.message);
        }
    }
    // Changes the shared workspace for good, so it comes after the checks that need the saved
    // data. A single altered query value must be enough to refuse the file.
    ws->FQueryData(1, 1) += 1; // other data
    const SearchEngine otherData(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2});
    EXPECT_THROW(resumeStates(path, otherData, 0, 4), CheckpointError);

    // The texts' lines carry their checksums (Checkpoint::seal), so that the fields are read.
    const std::string head = "brevold-checkpoint 2\nchecksum 12\nslots 1 0 2\n";
    const std::string whole = Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 1p-1 1 -\nend\n");
    std::string damaged = whole;
    // Changes 1p-1 to 3p-1 after sealing, so the line no longer fits the checksum it carries.
    damaged[damaged.find("1p-1")] = '3';
    std::string unsealed = whole;
    // The text "1p-1 1 -" is 8 characters long, so the search finds the space before the line's
    // checksum. Erasing 17 characters takes that space and the 16 after it, leaving the line as it
    // was before sealing.
    unsealed.erase(unsealed.find(" ", unsealed.find("1p-1") + 8), 17);
    const struct {
        std::string text;
        int line;
        std::string message; // a part of it, or empty
    } broken[] = {
        {"", 1, "Not a checkpoint"},
        {Checkpoint::seal("brevold-checkpoint 2\nchecksum 12\n"), 3, "cut short"},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 1p-1 1 -\n"), 6, "cut short"},
        {Checkpoint::seal("brevold-checkpoint 2\nchecksum zz\nslots 1 0 2\nend\n"), 2, ""},
        {Checkpoint::seal("brevold-checkpoint 2\nchecksum 12\nslots 1 0 3\nend\n"), 3, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\nend\n"), 5, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 half 1 -\nend\n"), 5, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n2 4 1 1p-1 1 -\nend\n"), 5, ""},
        // Values no search writes: a flag not 0 or 1, an accuracy outside 0..1 or none, K below 0.
        {Checkpoint::seal(head + "0 0 7 0p+0 1 -\n1 4 1 1p-1 1 -\nend\n"), 4, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 1p+1 1 -\nend\n"), 5, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 -1p-1 1 -\nend\n"), 5, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 nan 1 -\nend\n"), 5, ""},
        {Checkpoint::seal(head + "0 0 0 inf 1 -\n1 4 1 1p-1 1 -\nend\n"), 4, ""},
        {Checkpoint::seal(head + "0 0 0 0p+0 1 -\n1 4 1 1p-1 -7 -\nend\n"), 5, ""},
        // Damage, named by its line, and the form before the checksums.
        {damaged, 5, "does not match its checksum"},
        {unsealed, 5, "does not match its checksum"},
        {whole.substr(0, whole.rfind("end")), 6, "cut short"},
        {"brevold-checkpoint 1\nchecksum 12\nslots 1 0 2\n0 0 0 0p+0 1 -\n1 4 1 1p-1 1 -\n", 1,
         "earlier version of this program"},
    };
    // The sound text has to parse, or the rows derived from it could be refused for a reason other
    // than their own defect.
    EXPECT_NO_THROW(Checkpoint::parse(whole));
    for (const auto& b : broken) {
        try {
            Checkpoint::parse(b.text);
            ADD_FAILURE() << "parsed: " << b.text;
        } catch (const CheckpointError& e) {
            EXPECT_EQ(e.line, b.line) << b.text << e.what();
            // An empty message is found at position 0 of any text, so those rows check the line
            // number alone.
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.text << e.what();
        }
    }
}

// A checkpoint names its measure and rule: one of another never resumes, and the checkpoints
// saved of the measures and rules below keep resuming, their checksums as they were. The pinned
// checksums are of the project's own sample, which every checkout has.
TEST(Checkpoint, EachMeasureAndRuleIsItsOwnSearch)
{
    auto ws = assembledFrom(BREVOLD_EXAMPLES_DIR "/heart_disease.tab", 4);
    ASSERT_TRUE(ws);
    // Fixed values, not computed ones: a change to how the checksum is formed would make existing
    // checkpoints of these searches unusable, and shows up here.
    const struct {
        Measure measure;
        Rule rule;
        std::uint64_t checksum;
    } saved[] = {
        {Measure::Cartesian, Rule::Sum, 0x01dfc84ef83a7667},
        {Measure::City, Rule::Sum, 0x61e51c46a204b9d6},
        {Measure::Cartesian, Rule::Vote, 0x6993b6164f2df7c6},
        {Measure::City, Rule::Weighted, 0xaa9e4304ee08f114},
    };
    auto planOf = [](Measure m, Rule r) { return SearchPlan{{m, r, Scaling::None, KMode::FixedK}, 5, 2}; };
    for (const auto& c : saved)
        EXPECT_EQ(searchChecksum(*ws, planOf(c.measure, c.rule)), c.checksum)
            << measureRow(c.measure).word << " " << ruleRow(c.rule).word;

    test::TempDir dir;
    for (Measure m : kMeasures)
        for (Rule r : kRules) {
            // One file name serves for the whole loop; each pair's save replaces the one before.
            const std::string path = (dir.path() / "search.ckpt").string();
            const SearchEngine engine(*ws, planOf(m, r));
            ASSERT_EQ(saveCheckpoint(path, engine, 0, 4, std::vector<SlotState>(4)), std::nullopt);
            // Tries the saved file against the full grid of measures and rules, so two
            // combinations that shared a checksum would be caught. Only the pair that saved it may
            // resume.
            for (Measure otherM : kMeasures)
                for (Rule otherR : kRules) {
                    const std::string what = std::string(measureRow(m).word) + " " + std::string(ruleRow(r).word) +
                                             " resumed as " + std::string(measureRow(otherM).word) + " " +
                                             std::string(ruleRow(otherR).word);
                    const SearchEngine other(*ws, planOf(otherM, otherR));
                    if (otherM == m && otherR == r)
                        EXPECT_NO_THROW(resumeStates(path, other, 0, 4)) << what;
                    else
                        EXPECT_THROW(resumeStates(path, other, 0, 4), CheckpointError) << what;
                }
        }
}

TEST(Checkpoint, RefusesAStateNoWalkOfTheSearchLeaves)
{
    auto ws = assembled("heart_disease.tab", 4);
    ASSERT_TRUE(ws);
    test::TempDir dir;
    const std::string path = (dir.path() / "search.ckpt").string();
    const SearchEngine fixed(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2});
    const SearchEngine every(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::EveryK}, 5, 2});
    // Keeps K 5 inside the range EveryK walks, which ends at the size of the smallest class.
    ASSERT_GT(ws->FSmallestClass, 5);
    const std::string walked = searchMask(searchMask("", 2, fixed.slotBits()), 5, 11); // slot 2's mask 5
    const int smallest = ws->FSmallestClass;
    // What the walk keeps of the mask: its accuracy at K 5, and its best K.
    const RankedMask atFive = MaskEvaluator(fixed).result(walked);
    const RankedMask atBest = MaskEvaluator(every).result(walked);
    // The forged row claims 0.5, which must not happen to be the true accuracy.
    ASSERT_NE(atFive.acc, 0.5);
    // A K within the range but not the best one, so that row is refused for its result and not for
    // its bounds.
    const int otherK = atBest.K == 1 ? 2 : 1;
    // States are given as next, started, accuracy, K and mask. With 13 attributes and 2 slot bits
    // a slot has 2048 masks, so 2049 is past it. Walked masks are those numbered below next: mask
    // 5 counts with next 9 but not with next 5. Rows with a bad K also carry 0.5, yet expect the K
    // message, so the range is checked before the mask is evaluated again.
    const struct {
        const char* name;
        const SearchEngine& engine;
        SlotState slot2;
        std::string message; // a part of it; empty: taken up
    } cases[] = {
        {"Walked", fixed, {9, true, atFive.acc, 5, walked}, ""},
        {"NothingBetterThanZeroYet", fixed, {9, true, 0.0, 1, ""}, ""},
        {"EveryKAtItsBestK", every, {9, true, atBest.acc, atBest.K, walked}, ""},
        // Evaluated again: a best its mask does not give.
        {"ForgedAccuracy", fixed, {9, true, 0.5, 5, walked}, "is kept with accuracy 0.5 at K 5, but the search gives it"},
        {"EveryKAtAnotherK", every, {9, true, atBest.acc, otherK, walked}, "but the search gives it"},
        {"EveryKOfTheSmallestClass", every, {9, true, atBest.acc, smallest, walked},
         atBest.K == smallest ? "" : "but the search gives it"},
        {"NotStartedWithAPosition", fixed, {3, false, 0.0, 0, ""}, "A slot not started holds a position or a best result."},
        {"NotStartedWithK", fixed, {0, false, 0.0, 1, ""}, "A slot not started holds a position or a best result."},
        {"PastTheSlot", fixed, {2049, true, 0.5, 5, walked}, "Next mask 2049 is past the slot's 2048 masks."},
        {"AccuracyWithoutMask", fixed, {9, true, 0.5, 1, ""}, "A best accuracy or K without its mask."},
        {"ShortMask", fixed, {9, true, 0.5, 5, "01"}, "Expected a mask of 13 attributes."},
        {"MaskOfZerosOfAnotherSlot", fixed, {9, true, 0.5, 5, std::string(13, '0')}, "The mask is none of those the slot has walked."},
        {"MaskNotWalkedYet", fixed, {5, true, 0.5, 5, walked}, "The mask is none of those the slot has walked."},
        {"MaskWithAccuracyZero", fixed, {9, true, 0.0, 5, walked}, "A best mask with an accuracy of 0."},
        {"OtherFixedK", fixed, {9, true, 0.5, 7, walked}, "K 7 is outside the search's 5 to 5."},
        {"KZero", every, {9, true, 0.5, 0, walked}, "K 0 is outside the search's 1 to " + std::to_string(smallest) + "."},
        {"KAboveTheSmallestClass", every, {9, true, 0.5, smallest + 1, walked},
         "K " + std::to_string(smallest + 1) + " is outside the search's 1 to " + std::to_string(smallest) + "."},
    };
    for (const auto& c : cases) {
        std::vector<SlotState> states(4);
        states[2] = c.slot2;
        // Saving does not judge the states; even an impossible one is written, and the refusal has
        // to come from resuming.
        ASSERT_EQ(saveCheckpoint(path, c.engine, 0, 4, states), std::nullopt);
        try {
            const auto back = resumeStates(path, c.engine, 0, 4);
            EXPECT_EQ(c.message, "") << c.name << ": taken up";
            EXPECT_EQ(back[2].bestMask, c.slot2.bestMask) << c.name;
        } catch (const CheckpointError& e) {
            EXPECT_NE(c.message, "") << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            EXPECT_EQ(e.line, 6) << c.name;
        }
    }
}

TEST(Checkpoint, ClaimIsRefusedWhileAnotherSearchHoldsIt)
{
    auto ws = assembled("heart_disease.tab", 4);
    ASSERT_TRUE(ws);
    test::TempDir dir;
    const std::string path = (dir.path() / "search.ckpt").string();
    const std::string lock = path + ".lock";
    // The link's target is relative to its own directory, so this is a second name for the same
    // checkpoint.
    std::filesystem::create_symlink("search.ckpt", dir.path() / "other-name.ckpt");
    const SearchEngine engine(*ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}, 5, 2});
    ASSERT_EQ(saveCheckpoint(path, engine, 0, 4, std::vector<SlotState>(4)), std::nullopt);
    {
        // The claim lasts as long as this object; the inner block ends it before the checks on the
        // lock file below.
        const CheckpointClaim held = claimCheckpoint(path, engine, 0, 4);
        EXPECT_EQ(held.states.size(), 4u);
        EXPECT_TRUE(std::filesystem::exists(lock));
        // The second claim must fail under the linked name too, so the claim has to follow the
        // file and not the spelling of its path. It also has to hold within one process.
        for (const std::string& name : {path, (dir.path() / "other-name.ckpt").string()}) {
            try {
                claimCheckpoint(name, engine, 0, 4);
                ADD_FAILURE() << name << " claimed twice";
            } catch (const CheckpointError& e) {
                EXPECT_EQ(std::string(e.what()), "The checkpoint is in use by another search.");
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(lock)) << "the lock file outlives its search";
    // The claim returned here is dropped at once, so this shows that a released checkpoint can be
    // taken again.
    EXPECT_NO_THROW(claimCheckpoint(path, engine, 0, 4));
    try {
        // The directory "none" does not exist, so the claim fails before any masks are walked,
        // with a FileError carrying the system's text and not a CheckpointError.
        claimCheckpoint((dir.path() / "none" / "search.ckpt").string(), engine, 0, 4);
        ADD_FAILURE() << "claimed where it cannot be saved";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) + ".");
    }
}

TEST(ProgressLine, BarPercentRateAndTimeLeft)
{
    const struct {
        // The masks in since were done before the clock began and are left out of the rate: (600 -
        // 500) / 10 s gives 10 masks/s, and the 400 remaining take 40 s. The bar has 20 cells, so
        // 60 % fills 12. With no time elapsed there is no rate to divide by, and the time left
        // stays blank.
        std::int64_t done, total, since;
        double seconds;
        const char* line;
    } cases[] = {
        {0, 1000, 0, 0.0, "[....................]   0.0 %  0/1000 masks  0 masks/s  0:00:00 elapsed  -:--:-- left"},
        {250, 1000, 0, 5.0, "[#####...............]  25.0 %  250/1000 masks  50 masks/s  0:00:05 elapsed  0:00:15 left"},
        {600, 1000, 500, 10.0, "[############........]  60.0 %  600/1000 masks  10 masks/s  0:00:10 elapsed  0:00:40 left"},
        {1000, 1000, 0, 4000.0, "[####################] 100.0 %  1000/1000 masks  0 masks/s  1:06:40 elapsed  0:00:00 left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressLine(c.done, c.total, c.since, c.seconds), c.line);
}

} // namespace
} // namespace brevold
