// The window's attribute subset search: mask order, the best result for every worker count, tie
// rules, Stop, and the limits outside the defined range.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "data/datafile.h"
#include "report/clock.h"
#include "searchfixture.h"
#include "testutil.h"
#include "searchrunner.h"
#include "windowsearch.h"

#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

namespace brevold {
namespace {

using test::smallFixture;

class RecordingHost : public SearchView, public LineSink {
public:
    void LogLine(const std::string& s) override
    {
        lines.push_back(s);
        if (onLine)
            onLine(lines.size());
    }
    void showProgress(int done) override
    {
        ++progressCalls;
        lastDone = done;
    }
    void showEstimate(int step, int done, int total) override
    {
        lastStep = step;
        lastEstimate = done;
        lastTotal = total;
    }
    // Worker lines only, as (mask, K, accuracy text).
    std::vector<std::string> workerMasks() const
    {
        std::vector<std::string> m;
        for (const auto& l : lines)
            if (l.rfind("Atrybuty=", 0) == 0 && l.find("    K=") != std::string::npos)
                m.push_back(l.substr(9, l.find(' ') - 9));
        return m;
    }

    std::vector<std::string> lines;
    int progressCalls = 0, lastStep = 0;
    int lastDone = 0, lastEstimate = 0, lastTotal = 0;
    std::function<void(std::size_t)> onLine; // on the window's thread, while the line's worker waits
};

TEST(SearchMask, PrefixThenCounterLeastSignificantFirst)
{
    std::vector<std::string> masks;
    for (std::uint32_t c = 0; c < 8; ++c)
        masks.push_back(searchMask("", c, 3));
    EXPECT_EQ(masks, (std::vector<std::string>{"000", "100", "010", "110", "001", "101", "011", "111"}));
    EXPECT_EQ(searchMask("", 1, 4), "1000");
    EXPECT_EQ(searchMask("", 12, 4), "0011");
    EXPECT_EQ(searchMask("1", 2, 2), "101");
    EXPECT_EQ(searchMask("", 0, 0), "");
}


using SearchResult = WindowSearchResult;

SearchResult runSearch(const Workspace& ws, KMode kind, int K, int bits, RecordingHost& host,
                       bool logging = true, WindowSearch* search = nullptr)
{
    WindowSearch own;
    WindowSearch& s = search ? *search : own;
    Report report(host, '.');
    return s.run(ws, SearchPlan{{Measure::Cartesian, Rule::Sum, Scaling::None, kind}, K, bits}, logging, nowDateTime(), report, host);
}

TEST(Search, OneWorkerWalksEveryMaskInOrderWithItsAccuracy)
{
    auto ws = smallFixture();
    RecordingHost host;
    const SearchResult r = runSearch(*ws, KMode::FixedK, 2, 0, host);
    ASSERT_EQ(r.outcome, SearchResult::Outcome::Finished) << r.message;
    const std::vector<std::string> order = {"000", "100", "010", "110", "001", "101", "011", "111"};
    EXPECT_EQ(host.workerMasks(), order);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(host.lines[i], "Atrybuty=" + order[i] + "    K=2   Total accuracy=" +
                                     formatAcc(EvaluateAccuracy(*ws, CartesianDistance, 2, order[i]), '.'));
    // The progress bar ends at the last mask's number; 7 masks reach no step of the estimate.
    EXPECT_GE(host.progressCalls, 1);
    EXPECT_EQ(host.lastDone, 7);
    EXPECT_EQ(host.lastStep, 0);
    // The closing report: empty line, "Optymalne:", the best, empty line, the duration.
    ASSERT_EQ(host.lines.size(), 8u + 5u);
    EXPECT_EQ(host.lines[9], "Optymalne:");
    EXPECT_EQ(host.lines[10], "Atrybuty=" + r.mask + "   K=2   Total accuracy=" + formatAcc(r.acc, '.'));
    EXPECT_EQ(host.lines[12].rfind("Czas pracy: ", 0), 0u);
}

TEST(Search, WorkersTakeTheMasksTheirPrefixSpells)
{
    const struct {
        int attrs, bits;
        std::map<char, std::vector<std::string>> byFirst; // masks grouped by their first character
    } cases[] = {
        {3, 1, {{'0', {"000", "010", "001", "011"}}, {'1', {"100", "110", "101", "111"}}}},
        {2, 2, {{'0', {"00", "01"}}, {'1', {"10", "11"}}}},
        {3, 4, {{'0', {"000", "010", "001", "011"}}, {'1', {"100", "110", "101", "111"}}}}, // narrowed to 8
    };
    for (const auto& c : cases) {
        auto ws = smallFixture();
        ws->FAttrCount = c.attrs;
        RecordingHost host;
        ASSERT_EQ(runSearch(*ws, KMode::FixedK, 1, c.bits, host).outcome,
                  SearchResult::Outcome::Finished);
        std::map<char, std::vector<std::string>> seen;
        for (const auto& m : host.workerMasks())
            seen[m[0]].push_back(m);
        if (c.attrs == 3 && c.bits == 1) {
            EXPECT_EQ(seen, c.byFirst); // each worker in its own counter order
        } else {
            for (auto& [first, masks] : seen)
                std::sort(masks.begin(), masks.end());
            auto expected = c.byFirst;
            for (auto& [first, masks] : expected)
                std::sort(masks.begin(), masks.end());
            EXPECT_EQ(seen, expected) << c.attrs << " attributes, " << c.bits << " bits";
        }
    }
}

TEST(Search, EveryKWorkerLogsEachKOfAMaskInOrder)
{
    auto ws = smallFixture();
    RecordingHost host;
    ASSERT_EQ(runSearch(*ws, KMode::EveryK, 0, 0, host).outcome, SearchResult::Outcome::Finished);
    ASSERT_EQ(host.lines.size(), 8u * 3u + 5u);
    EXPECT_EQ(host.lastStep, 5);
    EXPECT_EQ(host.lastEstimate, 5);
    EXPECT_EQ(host.lastTotal, 7);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(host.lines[std::size_t(3 + k - 1)].substr(0, 19), "Atrybuty=100    K=" + std::to_string(k));
}

// Every mask's accuracy for every K tried, by the literal evaluation, indexed by the mask's
// number over all attributes (bit j - 1 is attribute j).
struct AllMasks {
    std::vector<std::vector<double>> acc; // [mask number][K - first K]
    int firstK = 1;
};

AllMasks evaluateAllMasks(const Workspace& ws, bool everyK, int K)
{
    AllMasks all;
    all.firstK = everyK ? 1 : K;
    const int lastK = everyK ? ws.FSmallestClass : K;
    for (std::uint32_t g = 0; g < (1u << ws.FAttrCount); ++g) {
        const std::string m = searchMask("", g, ws.FAttrCount);
        std::vector<double> row;
        for (int k = all.firstK; k <= lastK; ++k)
            row.push_back(EvaluateAccuracy(ws, CartesianDistance, k, m));
        all.acc.push_back(std::move(row));
    }
    return all;
}

// The best result by the tie rules, walked literally: per slot the first strictly better
// (lowest mask number, then lowest K), then the lowest slot among equal bests.
SearchResult modelBest(const Workspace& ws, const AllMasks& all, int bits)
{
    SearchResult best;
    best.acc = -1;
    const int n = ws.FAttrCount - bits;
    for (std::uint32_t slot = 0; slot < (1u << bits); ++slot) {
        double acc = 0;
        int bestK = 1;
        std::string mask;
        for (std::uint32_t c = 0; c < (1u << n); ++c) {
            const std::uint32_t g = slot | (c << bits);
            for (std::size_t k = 0; k < all.acc[g].size(); ++k) {
                if (all.acc[g][k] > acc)
                    acc = all.acc[g][k], bestK = all.firstK + int(k), mask = searchMask("", g, ws.FAttrCount);
            }
        }
        if (acc > best.acc)
            best.acc = acc, best.K = bestK, best.mask = mask;
    }
    return best;
}

void loadAssembled(Workspace& ws, const std::string& path, int seed)
{
    std::mt19937 rng{std::uint32_t(seed)};
    ASSERT_TRUE(loadDataFile(ws, path, 2, rng).ok());
    AssembleFold(ws, 2, 2);
}

TEST(Search, FixedKBestIsTheSameForEveryWorkerCountOnRealData)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    loadAssembled(*ws, path, 5);
    const AllMasks all = evaluateAllMasks(*ws, false, 5);
    const SearchResult single = modelBest(*ws, all, 0);
    for (int bits = 0; bits <= 4; ++bits) {
        RecordingHost host;
        const SearchResult r = runSearch(*ws, KMode::FixedK, 5, bits, host, false);
        ASSERT_EQ(r.outcome, SearchResult::Outcome::Finished) << r.message;
        EXPECT_EQ(r.acc, single.acc) << (1 << bits) << " workers";
        const SearchResult model = modelBest(*ws, all, bits);
        EXPECT_EQ(r.mask, model.mask) << (1 << bits) << " workers";
        EXPECT_EQ(r.K, 5);
        EXPECT_EQ(host.lines.size(), 5u); // no worker lines with logging off
    }
}

TEST(Search, EveryKBestIsTheSameForEveryWorkerCountOnRealData)
{
    BREVOLD_REQUIRE_DATA(path, "thyroid.tab");
    auto ws = std::make_unique<Workspace>();
    loadAssembled(*ws, path, 8);
    const AllMasks all = evaluateAllMasks(*ws, true, 0);
    const SearchResult single = modelBest(*ws, all, 0);
    for (int bits = 0; bits <= 4; ++bits) {
        RecordingHost host;
        const SearchResult r = runSearch(*ws, KMode::EveryK, 0, bits, host, false);
        ASSERT_EQ(r.outcome, SearchResult::Outcome::Finished) << r.message;
        const SearchResult model = modelBest(*ws, all, bits);
        EXPECT_EQ(r.acc, single.acc) << (1 << bits) << " workers";
        EXPECT_EQ(r.mask, model.mask) << (1 << bits) << " workers";
        EXPECT_EQ(r.K, model.K) << (1 << bits) << " workers";
    }
}

// Every worker line of a whole search, both workers at once, against the literal evaluation
// of its mask: each of the 2^13 masks exactly once, with the literal accuracy.
TEST(Search, EveryLoggedAccuracyIsTheLiteralOneOnRealData)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    loadAssembled(*ws, path, 3);
    RecordingHost host;
    const SearchResult r = runSearch(*ws, KMode::FixedK, 5, 1, host, true);
    ASSERT_EQ(r.outcome, SearchResult::Outcome::Finished) << r.message;
    std::map<std::string, std::string> logged;
    for (const auto& l : host.lines) {
        if (l.rfind("Atrybuty=", 0) != 0 || l.find("    K=") == std::string::npos)
            continue;
        const std::string mask = l.substr(9, l.find(' ') - 9);
        EXPECT_TRUE(logged.emplace(mask, l).second) << "logged twice: " << mask;
    }
    ASSERT_EQ(logged.size(), std::size_t(1) << ws->FAttrCount);
    for (const auto& [mask, line] : logged)
        ASSERT_EQ(line, "Atrybuty=" + mask + "    K=5   Total accuracy=" +
                            formatAcc(EvaluateAccuracy(*ws, CartesianDistance, 5, mask), '.'));
    // Two slots of 4096 masks: the bar ends one short of the last mask's number over all
    // attributes, the estimate at the last step of 80 before it.
    EXPECT_EQ(host.lastDone, (1 << ws->FAttrCount) - 2);
    EXPECT_EQ(host.lastTotal, (1 << ws->FAttrCount) - 2);
    EXPECT_EQ(host.lastStep, 80);
    EXPECT_EQ(host.lastEstimate, host.lastTotal - host.lastTotal % 80);
}

TEST(Search, TiesKeepLowestMaskLowestKLowestSlot)
{
    // Empty query set: every accuracy is 0, so nothing beats the reset slot.
    auto ws = smallFixture();
    ws->FQueryCount = 0;
    for (auto kind : {KMode::FixedK, KMode::EveryK}) {
        RecordingHost host;
        const SearchResult r = runSearch(*ws, kind, 3, 2, host, false);
        EXPECT_EQ(r.mask, "");
        EXPECT_EQ(r.K, 1);
        EXPECT_EQ(r.acc, 0.0);
        EXPECT_EQ(host.lines[2], "Atrybuty=   K=1   Total accuracy=0.0000");
    }
    // Attribute 3 is constant, so masks with and without it tie: the lower mask number wins
    // within a slot, and slot 0 (third character "0"... prefix "0") over slot 1 across slots.
    ws = smallFixture();
    const SearchResult model = modelBest(*ws, evaluateAllMasks(*ws, true, 0), 0);
    RecordingHost host;
    const SearchResult r = runSearch(*ws, KMode::EveryK, 0, 0, host, false);
    EXPECT_EQ(r.mask, model.mask);
    EXPECT_EQ(r.K, model.K);
    EXPECT_EQ(r.mask.back(), '0');
}

// The best of the lines a stopped search logged, by the literal evaluation.
double bestLogged(const Workspace& ws, const RecordingHost& host)
{
    double best = 0;
    for (const std::string& l : host.lines) {
        const std::size_t k = l.find("    K=");
        if (l.rfind("Atrybuty=", 0) == 0 && k != std::string::npos)
            best = std::max(best, EvaluateAccuracy(ws, CartesianDistance, std::stoi(l.substr(k + 6)), l.substr(9, k - 9)));
    }
    return best;
}

TEST(Search, StopEndsEveryWorkerAndReportsTheBestSoFar)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    loadAssembled(*ws, path, 5);
    WindowSearch search;
    RecordingHost host;
    host.onLine = [&](std::size_t lines) {
        if (lines == 40)
            search.stop();
    };
    const SearchResult r = runSearch(*ws, KMode::FixedK, 5, 2, host, true, &search);
    ASSERT_EQ(r.outcome, SearchResult::Outcome::Finished);
    EXPECT_FALSE(search.isRunning());
    const auto masks = host.workerMasks();
    // Each worker waits while its line is logged, so each logs at most one more after the Stop.
    EXPECT_GE(masks.size(), 40u);
    EXPECT_LE(masks.size(), 40u + 4u);
    EXPECT_EQ(r.acc, bestLogged(*ws, host));
    EXPECT_EQ(host.lines.back().rfind("Czas pracy: ", 0), 0u);
    search.stop(); // after the search: nothing left to stop
}

// A Stop while a worker's lines are shown: the worker ends after the mask they belong to.
TEST(Search, StopEndsAWorkerAfterTheMaskItHeld)
{
    auto ws = smallFixture();
    WindowSearch search;
    RecordingHost host;
    host.onLine = [&](std::size_t lines) {
        if (lines == 4)
            search.stop();
    };
    const SearchResult r = runSearch(*ws, KMode::EveryK, 0, 0, host, true, &search);
    EXPECT_EQ(host.workerMasks(), (std::vector<std::string>{"000", "000", "000", "100", "100", "100"}));
    EXPECT_EQ(r.acc, bestLogged(*ws, host));
    EXPECT_EQ(r.mask, "100");
}

// Every worker must start: one that cannot fails the search, and those started are stopped.
TEST(Search, ThreadThatCannotStartFailsTheSearch)
{
    auto ws = smallFixture();
    for (int startable : {0, 1, 3}) {
        WindowSearch search;
        int started = 0;
        search.setThreadStart([&](std::function<void()> body) {
            if (started == startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(body));
        });
        RecordingHost host;
        const SearchResult r = runSearch(*ws, KMode::FixedK, 1, 2, host, true, &search);
        EXPECT_EQ(r.outcome, SearchResult::Outcome::Error) << startable << " threads started";
        EXPECT_EQ(r.message, "Thread creation error.");
        EXPECT_FALSE(search.isRunning());
        EXPECT_LE(host.workerMasks().size(), std::size_t(startable)) << startable << " threads started";
    }
}

TEST(Search, RefusedOutsideItsRange)
{
    auto ws = smallFixture();
    ws->FAttrCount = 32;
    RecordingHost host;
    SearchResult r = runSearch(*ws, KMode::FixedK, 1, 1, host);
    EXPECT_EQ(r.outcome, SearchResult::Outcome::Limit);
    EXPECT_EQ(r.message, "Maksymalna liczba atrybutow dla przeszukiwania wynosi: 31");
    EXPECT_TRUE(host.lines.empty());

    ws = smallFixture();
    ws->FClassCount = 1; // sets from an earlier load no longer match the class count
    r = runSearch(*ws, KMode::FixedK, 1, 1, host);
    EXPECT_EQ(r.outcome, SearchResult::Outcome::Error);
    EXPECT_EQ(r.message, "List index out of bounds (2)");
}

TEST(Search, FailingWorkerEndsTheSearchWithItsError)
{
    auto ws = smallFixture();
    ws->FRefData(1, 1) = 1e200;
    ws->FQueryData(1, 1) = -1e200;
    for (int bits = 0; bits <= 2; ++bits) {
        RecordingHost host;
        const SearchResult r = runSearch(*ws, KMode::FixedK, 1, bits, host);
        EXPECT_EQ(r.outcome, SearchResult::Outcome::Error);
        EXPECT_EQ(r.message, "Floating point overflow.");
    }
}

// However a job of the window's runner ends (on its own, stopped while it runs, stopped and
// joined at once), it hands one outcome back on this thread, the runner idle by then, and its
// last tick sees the final counters; a runner destroyed mid-job hands nothing back. The mask
// lines go to a report nobody serves until the runner waits, so each worker holds at its first
// mask until then, and a stop or destruction must also let the workers waiting go on.
TEST(SearchRunner, HandsBackOneOutcomeHoweverTheJobEnds)
{
    auto ws = smallFixture(); // 8 masks over 4 slots
    const SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::EveryK}, 0, 2};
    SearchBest whole;
    {
        SearchEngine engine(*ws, plan);
        SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
        runner.start(1);
        runner.join();
        whole = runner.best();
    }
    enum class End { Itself, Stop, StopAndJoin, Destroyed };
    for (End end : {End::Itself, End::Stop, End::StopAndJoin, End::Destroyed}) {
        SCOPED_TRACE(int(end));
        RecordingHost host;
        Report report(host, '.');
        auto runner = std::make_unique<SearchRunner>();
        runner->setHandOver(&report);
        int finished = 0;
        SearchOutcome outcome;
        std::int64_t lastTick = -1;
        QObject::connect(runner.get(), &SearchRunner::finished, [&](const SearchOutcome& o) {
            ++finished;
            outcome = o;
            EXPECT_FALSE(runner->isRunning());
        });
        QObject::connect(runner.get(), &SearchRunner::ticked, [&] { lastTick = runner->done(); });
        EXPECT_EQ(runner->start(*ws, plan, 4), 4);
        EXPECT_TRUE(runner->isRunning());
        const std::int64_t total = runner->total();
        switch (end) {
        case End::Itself:
            EXPECT_EQ(runner->wait().best.mask, whole.mask);
            break;
        case End::Stop:
            runner->stop();
            runner->wait();
            break;
        case End::StopAndJoin:
            runner->stopAndJoin();
            break;
        case End::Destroyed:
            runner.reset();
            EXPECT_EQ(finished, 0);
            continue;
        }
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(runner->isRunning());
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.total, total);
        EXPECT_EQ(lastTick, outcome.done);
        if (end == End::Itself) {
            EXPECT_EQ(outcome.done, total);
            EXPECT_EQ(outcome.best.acc, whole.acc);
            EXPECT_EQ(outcome.best.K, whole.K);
        } else {
            EXPECT_LT(outcome.done, total);
        }
        runner->stop(); // idle: nothing to stop
        EXPECT_EQ(runner->wait().done, outcome.done);
    }
}

} // namespace
} // namespace brevold

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
