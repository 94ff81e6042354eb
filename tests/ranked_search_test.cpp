// The ranked search: a size range with required and excluded attributes on more attributes
// than the full walk takes, the N best and the best of each size, all against a plain loop
// over the literal evaluation of every subset; the same lists for every thread count and
// through a stopped and resumed checkpoint.
#include "classifier/evaluate.h"
#include "search/checkpoint.h"
#include "search/exhaustivewalk.h"
#include "search/rangewalk.h"
#include "search/slotrunner.h"
#include "search/topkeeper.h"
#include "searchfixture.h"
#include "testutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

namespace brevold {
namespace {

std::unique_ptr<Workspace> synthetic(int attrs, int refs, int queries, int seed)
{
    // The last two arguments are the same for every test, so two workspaces differ only in
    // attribute count, references, queries and seed.
    return test::tiedSets(attrs, refs, queries, seed, 4, 5);
}

// The tie order written out: accuracy descending, the slot's number, the rest as a number
// (its last attribute the most significant), K.
auto literalKey(const RankedMask& r, int bits)
{
    // The first `bits` attributes form the slot's number with the first attribute as the lowest
    // bit: "01100" with 2 bits gives 0*1 + 1*2 = slot 2.
    std::uint64_t slot = 0;
    for (int i = 0; i < bits; ++i)
        slot |= std::uint64_t(r.mask[std::size_t(i)] == '1') << i;
    // Reading the mask backwards and stopping before the slot's attributes leaves the rest with
    // its last attribute in front. All masks of one workspace have the same length, so comparing
    // these strings compares the numbers: "01100" with 2 bits gives "001".
    const std::string rest(r.mask.rbegin(), r.mask.rend() - bits);
    // The accuracy is negated so that one ascending comparison of the tuple puts the highest
    // accuracy first. K decides only between two entries of the same mask.
    return std::make_tuple(-r.acc, slot, rest, r.K);
}

// The result of every subset the range holds, each evaluated alone by the literal evaluation:
// with every K, the subset once at its best K (the lower on ties).
std::vector<RankedMask> literalResults(const Workspace& ws, const SearchPlan& plan)
{
    // The reference list is built without the engine, the units or the top keeper, so an error in
    // those cannot repeat itself here. The entries come in the order of the recursion and must be
    // sorted before they are compared.
    std::vector<RankedMask> all;
    const int n = ws.FAttrCount;
    const SubsetRange& r = plan.subsets;
    std::string mask(std::size_t(n), '0');
    // The lambda receives itself as a parameter because a lambda has no name to call itself by.
    // `a` is the 0-based attribute to decide next and `size` the number of attributes already
    // taken.
    auto visit = [&](auto& self, int a, int size) -> void {
        if (a == n) {
            if (size < r.minAttrs || size > r.largest(n))
                return;
            // The recursion decides attribute by attribute and knows nothing of groups, so it also
            // builds masks that hold part of one. Each member is compared with the first of its
            // group, and a single difference drops the mask.
            for (const std::vector<int>& g : r.groups)
                for (int b : g)
                    if (mask[std::size_t(b - 1)] != mask[std::size_t(g.front() - 1)])
                        return; // a group split: not a subset of the walk over groups

            // A fixed K leaves one round of the loop below. Otherwise K runs from 1 to the size of
            // the smallest class, and plan.K is not looked at.
            const int lo = plan.kMode == KMode::FixedK ? plan.K : 1;
            const int hi = plan.kMode == KMode::FixedK ? plan.K : ws.FSmallestClass;
            // The start value of -1 lies below every accuracy, so even a mask that classifies
            // nothing correctly gets a real K. The strict comparison in the loop keeps the lower K
            // when two are equally accurate.
            RankedMask best{-1.0, 0, mask};
            for (int K = lo; K <= hi; ++K)
                if (const double acc = EvaluateAccuracy(ws, distanceFn(plan.measure), K, mask); acc > best.acc)
                    best = {acc, K, mask};
            all.push_back(best);
            return;
        }
        // Attribute numbers in a range count from 1, while `a` indexes the mask from 0.
        const bool required = std::count(r.required.begin(), r.required.end(), a + 1) > 0;
        const bool excluded = std::count(r.excluded.begin(), r.excluded.end(), a + 1) > 0;
        // Leaving attribute `a` out is worth following only while the n - a - 1 attributes after
        // it can still reach the smallest size. With 40 attributes and sizes 3 to 3, a = 37 and
        // size 0 give 0 + 3 > 3, which is false, so the last three must all be taken. This cut is
        // what keeps the plain recursion feasible on 40 attributes.
        if (!required && size + (n - a) > r.minAttrs) {
            mask[std::size_t(a)] = '0';
            self(self, a + 1, size);
        }
        // A required attribute met when the largest size is already reached takes neither branch,
        // so that path ends without a result.
        if (!excluded && size < r.largest(n)) {
            mask[std::size_t(a)] = '1';
            self(self, a + 1, size + 1);
            mask[std::size_t(a)] = '0';
        }
    };
    visit(visit, 0, 0);
    return all;
}

// The order depends on the number of slot bits, so a list sorted for one number has to be sorted
// again before it is compared with a search that uses another.
void sortLiterally(std::vector<RankedMask>& all, int bits)
{
    std::sort(all.begin(), all.end(),
              [bits](const RankedMask& a, const RankedMask& b) { return literalKey(a, bits) < literalKey(b, bits); });
}

// The list must already be sorted by sortLiterally with the search's slot bits: the first mask met
// of each size is then its best one, ties included.
std::vector<RankedMask> literalBySize(const std::vector<RankedMask>& ranked, int attrs)
{
    // The index is the subset's size, from the empty subset at 0 up to all attributes, which takes
    // attrs + 1 places.
    std::vector<RankedMask> best(std::size_t(attrs + 1));
    for (const RankedMask& r : ranked) {
        const auto size = std::size_t(std::count(r.mask.begin(), r.mask.end(), '1'));
        // Evaluated masks have a K of at least 1, so 0 marks a size not yet seen. A size the range
        // does not hold keeps this empty entry, and the search's own list is expected to show the
        // same.
        if (best[size].K == 0)
            best[size] = r;
    }
    return best;
}

using Ranked = test::Walked;

// Without states the walk starts from the beginning; the checkpoint tests pass the states they
// read back, so that both kinds of run go through the same call.
Ranked runRanked(const Workspace& ws, const SearchPlan& plan, int threads, std::vector<SlotState> states = {})
{
    return test::walkAll(ws, plan, threads, std::move(states));
}

void expectSameList(const std::vector<RankedMask>& got, const std::vector<RankedMask>& want, const std::string& what)
{
    // With unequal lengths the loop below could read past the shorter list. The assertion leaves
    // only this function, so the calling test goes on with its next comparison.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Accuracies are compared exactly, with no tolerance: the tie order applies only between
        // equal values, so a difference in the last bit could already change the ranking.
        EXPECT_EQ(got[i].acc, want[i].acc) << what << ", place " << i;
        EXPECT_EQ(got[i].K, want[i].K) << what << ", place " << i;
        EXPECT_EQ(got[i].mask, want[i].mask) << what << ", place " << i;
    }
}

// The tests set the same measure rule and no scaling throughout, and vary only what is passed in
// here.
SearchPlan rankedPlan(KMode kind, int K, int bits, Measure m, SubsetRange range, int top)
{
    SearchPlan plan{{m, Rule::Sum, Scaling::None, kind}, K, bits};
    plan.subsets = std::move(range);
    plan.top = top;
    // The plain search that the top-one test compares against is built without this flag; every
    // plan made here has it set.
    plan.ranked = true;
    return plan;
}

TEST(RankedSearch, GivesTheLiteralEvaluationsRankingOfEverySubsetInTheRange)
{
    const struct {
        int attrs;
        // Written as smallest size, largest size, required, excluded and, where there are any,
        // groups. A largest size of -1 sets no upper limit.
        SubsetRange range;
        KMode kind;
        int K;
        Measure measure;
        int top;
    } cases[] = {
        // More attributes than the full walk takes: the range walk.
        {36, {0, 2, {}, {}}, KMode::FixedK, 3, Measure::Cartesian, 25},
        {36, {2, 3, {5}, {10, 1}}, KMode::FixedK, 1, Measure::City, 40},
        {34, {1, 2, {3, 33}, {}}, KMode::EveryK, 0, Measure::Cartesian, 30},
        {40, {3, 3, {}, {}}, KMode::FixedK, 4, Measure::Cartesian, 1},
        // The full walk keeping ranks, also leaving out the empty subset.
        {9, {0, -1, {}, {}}, KMode::FixedK, 2, Measure::Cartesian, 50},
        {9, {1, -1, {}, {}}, KMode::FixedK, 2, Measure::Cartesian, 50},
        {8, {0, -1, {}, {}}, KMode::EveryK, 0, Measure::City, 20},
        {8, {1, -1, {}, {}}, KMode::EveryK, 0, Measure::Cartesian, 300},
        {33, {1, 1, {}, {}}, KMode::EveryK, 0, Measure::City, 40},
        // Groups entering and leaving as one: the masks above that split none of them.
        {12, {0, -1, {}, {}, {{2, 3}, {5, 6, 7}}}, KMode::FixedK, 3, Measure::Cartesian, 40},
        {10, {1, -1, {}, {}, {{1, 10}, {4, 5, 6}}}, KMode::EveryK, 0, Measure::City, 60},
        {36, {1, 4, {}, {}, {{1, 2}, {10, 20, 30}}}, KMode::FixedK, 2, Measure::Cartesian, 30},
        {34, {3, 6, {4, 5}, {9, 10}, {{4, 5}, {9, 10}, {11, 12, 13}, {30, 34}}}, KMode::EveryK, 0,
         Measure::Cartesian, 25},
        // Measures without a vector kernel.
        {36, {0, 2, {}, {}}, KMode::FixedK, 3, Measure::Euclidean, 25},
        {8, {0, -1, {}, {}}, KMode::EveryK, 0, Measure::Chebyshev, 20},
    };
    for (const auto& c : cases) {
        // The attribute count doubles as the seed, so cases with the same number of attributes
        // share their data and differ only in range, K and measure.
        const auto ws = synthetic(c.attrs, 24, 21, c.attrs);
        // The literal evaluation reads neither the slot bits nor the list length, so it runs once
        // for each case, outside the loops over slot bits and threads. The 0 slot bits given here
        // have no effect on it.
        std::vector<RankedMask> all = literalResults(*ws, rankedPlan(c.kind, c.K, 0, c.measure, c.range, c.top));
        ASSERT_FALSE(all.empty());
        // The tie order depends on the slot bits by design: each has its own literal order.
        for (int bits : {0, 2, 3}) {
            const SearchPlan plan = rankedPlan(c.kind, c.K, bits, c.measure, c.range, c.top);
            // The progress counts the subsets the range holds.
            const SearchEngine engine(*ws, plan);
            // The sum over all slots must equal the number of subsets counted from the range
            // alone, whatever the number of slots.
            EXPECT_EQ(std::uint64_t(engine.masksIn(0, engine.slotCount())), subsetCount(c.attrs, c.range))
                << c.attrs << " attributes, " << bits << " slot bits";
            sortLiterally(all, bits);
            // A list may be longer than the range has subsets: 8 attributes without the empty
            // subset give 255, so a top of 300 expects all 255 and no filler.
            const std::vector<RankedMask> want(all.begin(), all.begin() + std::min<std::ptrdiff_t>(c.top, all.size()));
            for (int threads : {1, 3}) {
                const std::string what = std::to_string(c.attrs) + " attributes, " + std::to_string(bits) +
                                         " slot bits, " + std::to_string(threads) + " threads";
                // One thread and three must give identical lists, since the order in which slots
                // finish must not show in the result.
                const Ranked got = runRanked(*ws, plan, threads);
                expectSameList(got.top, want, what);
                // The best of each size is taken from the whole sorted reference, not from `want`,
                // because the best mask of some size may rank far below the N best.
                expectSameList(got.bySize, literalBySize(all, c.attrs), what + ", best per size");
            }
        }
    }
}

TEST(RankedSearch, TopOneOfTheFullRangeIsTheSearchsBestForEverySlotCount)
{
    const auto ws = synthetic(11, 30, 27, 7);
    // Every number of slots from 1 to 16 is tried in both K modes, because the tie order changes
    // with the slot bits and the two searches have to agree on it each time.
    for (KMode kind : {KMode::FixedK, KMode::EveryK})
        for (int bits = 0; bits <= 4; ++bits) {
            // This plan leaves the ranked flag, the list length and the range at their defaults,
            // so it describes the ordinary search for a single best mask.
            const SearchPlan plain{{Measure::Cartesian, Rule::Sum, Scaling::None, kind}, 3, bits};
            const Ranked today = runRanked(*ws, plain, 2);
            ASSERT_EQ(today.top.size(), 1u);
            for (int threads : {1, 4}) {
                // An empty range stands for the full one, and the list length is 1. The two
                // searches run on different thread counts, which must make no difference either.
                const Ranked ranked = runRanked(*ws, rankedPlan(kind, 3, bits, Measure::Cartesian, {}, 1), threads);
                const std::string what = std::to_string(1 << bits) + " slots, " + std::to_string(threads) + " threads";
                expectSameList(ranked.top, today.top, what);
                // The single best result is held apart from the list, so it is compared as well as
                // the list's only entry.
                EXPECT_EQ(ranked.best.mask, today.best.mask) << what;
                EXPECT_EQ(ranked.best.acc, today.best.acc) << what;
                EXPECT_EQ(ranked.best.K, today.best.K) << what;
            }
        }
}

// Stops the runner once it has walked `at` masks.
class StopAfter : public LineSink {
public:
    // A count of 0 never stops the runner, because the first line already raises the counter to 1.
    // The mutation test uses this for its finished walks.
    explicit StopAfter(std::size_t at) : at_(at) {}
    void LogLine(const std::string&) override
    {
        // Equality rather than "at least" asks for the stop once; lines that still arrive
        // afterwards are only counted.
        if (++lines_ == at_)
            runner->stop();
    }
    // The runner has to exist before its log is set, so the sink is built first and this pointer
    // filled in afterwards. It must be set before the runner starts, since LogLine uses it without
    // a check.
    SlotRunner* runner = nullptr;

private:
    std::size_t at_;
    // A plain counter: the tests that use this sink start their runner with one thread.
    std::size_t lines_ = 0;
};

TEST(RankedSearch, StoppedSearchResumedFromItsCheckpointRanksAsOneThatRanThrough)
{
    const struct {
        int attrs;
        SubsetRange range;
        KMode kind;
        // The stops fall at the very start, early and far into the walk. Excluding one of 35
        // attributes leaves 34 + 561 = 595 subsets of one or two, so 333 lines with a fixed K stop
        // it past the middle.
        std::vector<std::size_t> stops; // after so many result lines
        // The rows that leave this out keep 12 entries. The last two ask for 5000, more than the
        // 595 and 1023 subsets their ranges hold.
        int top = 12;
    } cases[] = {
        {35, {1, 2, {}, {7}}, KMode::FixedK, {1, 40, 333}},
        {35, {0, 2, {2}, {}}, KMode::EveryK, {3, 100}},
        {10, {0, -1, {}, {}}, KMode::FixedK, {5, 700}},
        // Every K without the empty subset: stopped inside a mask's K.
        {10, {1, -1, {}, {}}, KMode::EveryK, {5, 700}},
        // Lists longer than the subsets: they change at every mask, and are published less often.
        {35, {1, 2, {}, {7}}, KMode::FixedK, {40, 333}, 5000},
        {10, {1, -1, {}, {}}, KMode::EveryK, {5, 700}, 5000},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto ws = synthetic(c.attrs, 24, 21, 3);
        const SearchPlan plan = rankedPlan(c.kind, 2, 2, Measure::Cartesian, c.range, c.top);
        // The uninterrupted search is the reference. It runs on two threads, the stopped one on
        // one and the resumed one on three, so a checkpoint may not depend on the number of
        // threads that wrote it.
        const Ranked through = runRanked(*ws, plan, 2);
        const SearchEngine engine(*ws, plan);
        for (std::size_t at : c.stops) {
            const std::string what = std::to_string(c.attrs) + " attributes, stopped at " + std::to_string(at);
            // Default states put every slot at its beginning, one state for each slot of the
            // engine.
            SlotRunner stopped(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
            StopAfter sink(at);
            // The sink needs its runner before start, because the first line may already be the
            // one that stops the walk.
            sink.runner = &stopped;
            stopped.setLog(Report(sink, '.'));
            stopped.start(1);
            // The stop is only a request made from within the log call. Joining first means the
            // snapshot below is taken when no worker moves the states any more.
            stopped.join();
            // If the walk had reached its end before the stop, the resumed run would have nothing
            // left to do and the comparison would prove nothing.
            ASSERT_LT(stopped.masksDone(), stopped.masksTotal()) << what;
            const std::string path = (dir.path() / "ranked.ckpt").string();
            // A true return value reports that saving failed, hence the negated assertion.
            ASSERT_FALSE(saveCheckpoint(path, engine, 0, engine.slotCount(), stopped.snapshot())) << what;
            const Ranked resumed = runRanked(*ws, plan, 3, resumeStates(path, engine, 0, engine.slotCount()));
            expectSameList(resumed.top, through.top, what);
            expectSameList(resumed.bySize, through.bySize, what + ", best per size");

            // The same checkpoint is refused by a search with other options.
            SearchPlan other = plan;
            // A list longer by one is enough to make the options differ: the saved lists were cut
            // at the old length, so the entry for the extra place could already be lost.
            ++other.top;
            const SearchEngine otherEngine(*ws, other);
            EXPECT_THROW(resumeStates(path, otherEngine, 0, otherEngine.slotCount()), CheckpointError) << what;
        }
    }
}

TEST(RankedSearch, FinishedSearchsSnapshotHoldsEverythingItFound)
{
    // Lists longer than the subsets change at every mask, so their publishing is held back.
    for (const SubsetRange& range : {SubsetRange{1, -1, {}, {}}, SubsetRange{1, 2, {}, {7}}})
        for (KMode kind : {KMode::FixedK, KMode::EveryK}) {
            // The open range is walked whole, so it gets 10 attributes and 1023 subsets. The range
            // of one or two attributes gets 35, more than a full walk takes, and has 595. Both
            // stay below the 5000 places of the list.
            const auto ws = synthetic(range.maxAttrs < 0 ? 10 : 35, 24, 21, 5);
            const SearchEngine engine(*ws, rankedPlan(kind, 2, 2, Measure::Cartesian, range, 5000));
            SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
            runner.start(2);
            runner.join();
            const std::vector<SlotState> states = runner.snapshot();
            // These pointers refer to the lists inside `states`, which must therefore stay
            // unchanged until the merge below is done.
            std::vector<const std::vector<RankedMask>*> lists;
            for (int slot = 0; slot < engine.slotCount(); ++slot) {
                const SlotState& st = states[std::size_t(slot)];
                // Each slot must stand at its end: the masks before its saved position are as many
                // as the slot holds.
                EXPECT_EQ(engine.masksBefore(slot, st.next), engine.masksIn(slot, slot + 1)) << "slot " << slot;
                lists.push_back(&st.top);
            }
            // Merging the lists of the snapshot must give the same ranking the runner reports
            // itself. A list whose last publishing was held back and not made up for at the end
            // would be missing entries here.
            expectSameList(mergeTop(lists, 5000, engine.slotBits()), runner.top(),
                           std::to_string(ws->FAttrCount) + " attributes");
        }
}

// Every slot's state once the search has run through.
std::vector<SlotState> statesWalkedThrough(const SearchEngine& engine)
{
    // The tests alter copies of these states, so that every refusal can be put down to the one
    // thing that was changed.
    SlotRunner runner(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
    runner.start(2);
    runner.join();
    return runner.snapshot();
}

TEST(RankedSearch, CheckpointRefusesRankedResultsNoWalkLeaves)
{
    const auto ws = synthetic(33, 24, 21, 9);
    const SearchPlan plan = rankedPlan(KMode::FixedK, 2, 1, Measure::Cartesian, {1, 2, {}, {4}}, 3);
    const SearchEngine engine(*ws, plan);
    const std::vector<SlotState> walked = statesWalkedThrough(engine);
    // Unit 0 holds subsets of one attribute and of two.
    ASSERT_EQ(walked[0].top.size(), 3u);
    // Two of the cases below work on the best mask of one attribute, so the unit must really have
    // one.
    ASSERT_NE(walked[0].bySize[1].K, 0);
    // This mask is valid for the range and differs from those of unit 0 only in where it belongs.
    const std::string ofUnit1 = walked[1].top[0].mask;
    using Change = void (*)(SlotState&, const std::string&);
    // The lambdas capture nothing, since they have to convert to plain function pointers; that is
    // why the foreign mask is handed in as an argument. Each change breaks one rule: the list's
    // order, its length of 3, a mask's unit, the exclusion of attribute 4 (index 3 of the mask),
    // the size an entry stands for, and the fixed K of 2.
    const struct {
        const char* name;
        Change change;
        const char* message; // a part of it; empty: taken up
    } cases[] = {
        {"AsWalked", [](SlotState&, const std::string&) {}, ""},
        {"OutOfOrder", [](SlotState& s, const std::string&) { std::swap(s.top[0], s.top[2]); }, "out of order"},
        {"MoreThanTop", [](SlotState& s, const std::string&) { s.top.push_back(s.top.back()); }, "do not fit"},
        {"MaskOfAnotherUnit", [](SlotState& s, const std::string& other) { s.top[2].mask = other; }, "none of those"},
        {"ExcludedAttribute", [](SlotState& s, const std::string&) { s.top[2].mask[3] = '1'; }, "none of those"},
        {"SizeOfAnotherEntry", [](SlotState& s, const std::string&) { s.bySize[2] = s.bySize[1]; }, "best mask of 2 attributes"},
        {"OtherK", [](SlotState& s, const std::string&) { s.bySize[1].K = 3; }, "K 3 is outside"},
    };
    test::TempDir dir;
    const std::string path = (dir.path() / "ranked.ckpt").string();
    for (const auto& c : cases) {
        // Each case starts from the untouched states and changes unit 0 only, so the changes do
        // not add up.
        std::vector<SlotState> states = walked;
        c.change(states[0], ofUnit1);
        // Saving must succeed for the altered states too: the file is then well formed, and the
        // refusal has to come from checking the results while reading.
        ASSERT_FALSE(saveCheckpoint(path, engine, 0, engine.slotCount(), states)) << c.name;
        try {
            resumeStates(path, engine, 0, engine.slotCount());
            // Getting here means the checkpoint was taken up, which is right only for the case
            // with an empty message.
            EXPECT_STREQ(c.message, "") << c.name;
        } catch (const CheckpointError& e) {
            // An empty message is found in any text, so without this line a refusal of the
            // unchanged states would pass the search below.
            EXPECT_NE(std::string(c.message), "") << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A checkpoint's line: its content and the checksum it carries.
struct SealedLine {
    std::string content;
    std::string sum;
};

std::vector<SealedLine> sealedLines(const std::string& text)
{
    std::vector<SealedLine> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // The checksum is the last word of the line. The content has spaces of its own, so the
        // split is made at the last one.
        const std::size_t space = l.rfind(' ');
        lines.push_back({l.substr(0, space), l.substr(space + 1)});
    }
    return lines;
}

// Damage keeps each line's checksum; a forger seals the changed contents again.
std::string joined(const std::vector<SealedLine>& lines, bool forged)
{
    std::string text;
    // Sealing works on the contents alone, so the old checksums are dropped for a forgery.
    // Otherwise each line goes back together with the checksum it had, whether or not that still
    // fits.
    for (const SealedLine& l : lines)
        text += forged ? l.content + '\n' : l.content + ' ' + l.sum + '\n';
    return forged ? Checkpoint::seal(text) : text;
}

std::vector<std::string> words(const std::string& line)
{
    // Runs of spaces are lost in the split, and unwords puts back single ones. Only a line whose
    // words are separated by single spaces survives both unchanged.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string unwords(const std::vector<std::string>& w)
{
    std::string out;
    for (const std::string& x : w)
        out += (out.empty() ? "" : " ") + x;
    return out;
}

// Changes the field `offset` places after a result's accuracy (a word holding 'p', as the
// hexadecimal accuracies do); false where the line holds none.
bool editResult(SealedLine& line, int offset, std::mt19937& rng)
{
    std::vector<std::string> w = words(line.content);
    // Only the first word with a 'p' counts as the accuracy; the fields to be edited are found by
    // their distance from it, with K one place on and the mask two.
    const auto acc = std::find_if(w.begin(), w.end(), [](const std::string& x) { return x.find('p') != std::string::npos; });
    if (acc == w.end() || acc + offset >= w.end() || line.content.rfind("checksum", 0) == 0)
        return false;
    // A reference into the split words, not into the line. The line is rewritten only at the end,
    // so a return of false leaves it as it was.
    std::string& field = *(acc + offset);
    switch (offset) {
    case 0:
        // In hexadecimal notation 1p-1 is 0.5 and 1p+0 is 1. Having two values to choose from
        // makes sure the field really changes.
        field = field == "1p-1" ? "1p+0" : "1p-1";
        break;
    case 1:
        field = std::to_string(std::stoi(field) + 1);
        break;
    default:
        // A dash stands where there is no mask, so there is no digit to flip.
        if (field == "-")
            return false;
        field[rng() % field.size()] ^= 1; // '0' <-> '1'
    }
    line.content = unwords(w);
    return true;
}

// One kind of mutation at line i; false where it does not apply.
using Mutation = bool (*)(std::vector<SealedLine>&, std::size_t, std::mt19937&);

// The table is applied to every line in turn, first with the old checksums and then sealed again.
// The three edits need a line that holds a result, the others work on any kind of line.
const struct {
    const char* name;
    Mutation apply;
} kMutations[] = {
    {"EditedAccuracy", [](std::vector<SealedLine>& l, std::size_t i, std::mt19937& r) { return editResult(l[i], 0, r); }},
    {"EditedK", [](std::vector<SealedLine>& l, std::size_t i, std::mt19937& r) { return editResult(l[i], 1, r); }},
    {"EditedMask", [](std::vector<SealedLine>& l, std::size_t i, std::mt19937& r) { return editResult(l[i], 2, r); }},
    {"SwappedWithNext",
     [](std::vector<SealedLine>& l, std::size_t i, std::mt19937&) {
         // The last line has no next one to be swapped with.
         if (i + 1 >= l.size())
             return false;
         std::swap(l[i], l[i + 1]);
         return true;
     }},
    {"Dropped",
     [](std::vector<SealedLine>& l, std::size_t i, std::mt19937&) {
         l.erase(l.begin() + std::ptrdiff_t(i));
         return true;
     }},
    {"Duplicated",
     [](std::vector<SealedLine>& l, std::size_t i, std::mt19937&) {
         // The argument refers to an element of the vector that is growing; the standard library's
         // insert allows for that. The copy lands next to the original, so the two lines follow
         // each other.
         l.insert(l.begin() + std::ptrdiff_t(i), l[i]);
         return true;
     }},
    {"DigitFlip",
     [](std::vector<SealedLine>& l, std::size_t i, std::mt19937& r) {
         // About one time in four the digit is taken from the checksum instead of the content.
         std::string& text = r() % 4 == 0 ? l[i].sum : l[i].content;
         std::vector<std::size_t> digits;
         for (std::size_t at = 0; at < text.size(); ++at)
             if (std::isdigit(static_cast<unsigned char>(text[at])))
                 digits.push_back(at);
         if (digits.empty())
             return false;
         char& d = text[digits[r() % digits.size()]];
         // Adding 1 to 9 modulo 10 gives a different digit each time: a 7 with a remainder of 2
         // becomes (7 + 1 + 2) % 10 = 0. An added 0 or 10 would leave the text as it was.
         d = char('0' + (d - '0' + 1 + int(r() % 9)) % 10);
         return true;
     }},
};

// The first line (from 1) where two texts differ.
int firstDifference(const std::string& a, const std::string& b)
{
    // The line is one more than the line breaks in the common beginning. Where one text is just
    // the start of the other, this is the first line only the longer one has: "a\nb\n" against
    // "a\n" gives 2.
    int line = 1;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        line += a[i] == '\n';
    return line;
}

TEST(RankedSearch, CheckpointMutationsAreRefusedOrChangeNothing)
{
    const struct {
        const char* name;
        int attrs;
        SubsetRange range;
        KMode kind;
        // Lines are counted, not masks. With every K a mask accounts for several, which is why 700
        // lines still end part way through the 255 subsets of 8 attributes, and 243 part way
        // through the 66 of the range.
        std::size_t stop; // after so many result lines, or 0: finished
    } cases[] = {
        {"FullWalkFixedK", 8, {1, -1, {}, {}}, KMode::FixedK, 0},
        {"FullWalkFixedKPartWay", 8, {1, -1, {}, {}}, KMode::FixedK, 100},
        {"FullWalkEveryK", 8, {1, -1, {}, {}}, KMode::EveryK, 0},
        {"FullWalkEveryKPartWay", 8, {1, -1, {}, {}}, KMode::EveryK, 700},
        {"RangeFixedK", 12, {1, 2, {}, {3}}, KMode::FixedK, 0},
        {"RangeFixedKPartWay", 12, {1, 2, {}, {3}}, KMode::FixedK, 30},
        {"RangeEveryK", 12, {1, 2, {}, {3}}, KMode::EveryK, 0},
        {"RangeEveryKPartWay", 12, {1, 2, {}, {3}}, KMode::EveryK, 243},
    };
    test::TempDir dir;
    const std::string path = (dir.path() / "ranked.ckpt").string();
    // The fixed seed makes the same mutations come back on every run. The generator is shared by
    // all cases, so adding or moving a mutation or a case changes the random choices of everything
    // after it.
    std::mt19937 rng{31};
    for (const auto& c : cases) {
        const auto ws = synthetic(c.attrs, 24, 21, 4);
        const SearchPlan plan = rankedPlan(c.kind, 3, 2, Measure::Cartesian, c.range, 6);
        const Ranked through = runRanked(*ws, plan, 2);
        const SearchEngine engine(*ws, plan);
        SlotRunner walked(engine, 0, engine.slotCount(), std::vector<SlotState>(std::size_t(engine.slotCount())));
        StopAfter sink(c.stop);
        sink.runner = &walked;
        walked.setLog(Report(sink, '.'));
        walked.start(1);
        walked.join();
        // Each case must be what its stop says: finished with 0, and part way otherwise. A case on
        // the wrong side would silently repeat its neighbour.
        ASSERT_EQ(c.stop == 0, walked.masksDone() == walked.masksTotal()) << c.name;
        ASSERT_FALSE(saveCheckpoint(path, engine, 0, engine.slotCount(), walked.snapshot())) << c.name;
        std::ostringstream read;
        // The file is read in binary, as it is written again below, so that the comparison of
        // texts sees the exact bytes.
        read << std::ifstream(path, std::ios::binary).rdbuf();
        const std::string clean = read.str();
        const std::vector<SealedLine> lines = sealedLines(clean);
        int refused = 0, accepted = 0;
        for (const auto& m : kMutations)
            for (std::size_t i = 0; i < lines.size(); ++i)
                for (bool forged : {false, true}) {
                    // Each mutation works on a fresh copy, so the text differs from the good one
                    // by a single change.
                    std::vector<SealedLine> changed = lines;
                    if (!m.apply(changed, i, rng))
                        continue;
                    const std::string text = joined(changed, forged);
                    // Some mutations leave no trace, such as swapping two equal lines, or changing
                    // a digit of a checksum that is then dropped and computed anew. The text is
                    // still the good one, and its being accepted would say nothing.
                    if (text == clean)
                        continue;
                    const std::string what = std::string(c.name) + ", " + m.name + " at line " +
                                             std::to_string(i + 1) + (forged ? ", sealed again" : "");
                    // The stream is a temporary that closes at the end of this statement, so the
                    // whole text is in the file before it is read back.
                    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
                    std::vector<SlotState> states;
                    try {
                        // Results are evaluated again on one thread or several, refused alike.
                        states = resumeStates(path, engine, 0, engine.slotCount(), 1 + int(i % 3));
                    } catch (const CheckpointError& e) {
                        // Refusal is the right answer for damaged and forged texts alike. What is
                        // checked further is that damage is reported at the right place.
                        ++refused;
                        // Damage is named by its first line.
                        if (!forged) {
                            EXPECT_EQ(e.line, firstDifference(text, clean)) << what << ": " << e.what();
                        }
                        continue;
                    }
                    ++accepted;
                    // A changed text with its old checksums must be refused every time. Only a
                    // text sealed again may be taken up, and only if it changes nothing in the
                    // outcome.
                    EXPECT_TRUE(forged) << what << ": damage taken up";
                    // What was accepted is walked to its end and compared with the uninterrupted
                    // search: an altered position or result that got through would show as a
                    // missing, doubled or misplaced entry.
                    const Ranked resumed = runRanked(*ws, plan, 2, std::move(states));
                    expectSameList(resumed.top, through.top, what);
                    expectSameList(resumed.bySize, through.bySize, what + ", best per size");
                    EXPECT_EQ(resumed.best.mask, through.best.mask) << what;
                    EXPECT_EQ(resumed.best.acc, through.best.acc) << what;
                    EXPECT_EQ(resumed.best.K, through.best.K) << what;
                }
        // This guards the loops themselves: if most mutations stopped applying, the test would
        // otherwise pass without having tried much.
        EXPECT_GT(refused, 100) << c.name;
        std::printf("%s: %d mutations refused, %d taken up without a change\n", c.name, refused, accepted);
    }
}

std::vector<int> oneTo(int n)
{
    std::vector<int> v;
    for (int a = 1; a <= n; ++a)
        v.push_back(a);
    return v;
}

TEST(RankedSearch, CountsAndRefusesRanges)
{
    // The counts can be worked out by hand: up to 3 of 100 attributes gives 1 + 100 + 4950 +
    // 161700 = 166751. With attribute 4 required and two excluded, sizes up to 2 give that
    // attribute alone or with one of 97 others.
    const struct {
        int attrs;
        SubsetRange range;
        // A number of subsets too large for 64 bits is expected as the largest value rather than
        // wrapped around: 99 free attributes would give 2 to the power of 99.
        std::uint64_t count;
        const char* refusal; // a part of it, or empty
    } cases[] = {
        {100, {0, 3, {}, {}}, 166751, ""},
        {100, {1, 3, {}, {}}, 166750, ""},
        {100, {0, 2, {4}, {1, 2}}, 1 + 97, ""},
        {5, {2, 2, {}, {}}, 10, ""},
        {31, {}, std::uint64_t(1) << 31, ""},
        {32, {}, std::uint64_t(1) << 32, "Maksymalna liczba atrybutow"},
        {32, {1, -1, {}, {}}, (std::uint64_t(1) << 32) - 1, "Maksymalna liczba atrybutow"},
        {100, {0, 100, {}, {1}}, std::uint64_t(-1), ""},
        {10, {4, 3, {}, {}}, 0, "No subset"},
        {10, {0, 1, {1, 2}, {}}, 0, "No subset"},
        {10, {0, 3, {2}, {2}}, 0, "both required and excluded"},
        {10, {0, 3, {11}, {}}, 0, "not among"},
        // Groups: the whole walk of at most 31 units, sizes counting attributes.
        {40, {0, -1, {}, {}, {oneTo(10)}}, std::uint64_t(1) << 31, ""},
        {41, {0, -1, {}, {}, {oneTo(9)}}, std::uint64_t(1) << 33, "units (groups and attributes of none)"},
        {6, {2, 3, {}, {}, {{1, 2}, {3, 4, 5}}}, 1 + 1 + 1, ""}, // {1,2}; {1,2,6}; {3,4,5}
        {8, {1, 3, {1, 2}, {8}, {{1, 2}, {3, 4}}}, 1 + 3, ""}, // {1,2} with none, 5, 6 or 7
    };
    for (const auto& c : cases) {
        auto ws = std::make_unique<Workspace>();
        // Neither the count nor the check of the range needs any data, so the attribute count is
        // all that is set.
        ws->FAttrCount = c.attrs;
        SearchPlan plan;
        plan.subsets = c.range;
        const std::string what = std::to_string(c.attrs) + " attributes, " + std::to_string(c.range.minAttrs) +
                                 " to " + std::to_string(c.range.maxAttrs);
        // The rows with a count of 0 and a refusal make no statement about the count. The ranges
        // that are merely too wide are still counted.
        if (c.count != 0 || std::string(c.refusal).empty()) {
            EXPECT_EQ(subsetCount(c.attrs, c.range), c.count) << what;
        }
        // An empty text means the range is accepted.
        const std::string refusal = SearchEngine::rangeRefusal(*ws, plan);
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "") << what;
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << what << ": " << refusal;
        // Only accepted narrow ranges are walked to confirm the count, and only below a million
        // subsets, which keeps the test short while still covering the 166751 above.
        if (refusal.empty() && !c.range.isFull(c.attrs) && c.count < 1000000) {
            const RangeUnits units(c.attrs, c.range);
            std::uint64_t walked = 0;
            // The visitor's return value tells the walk whether to go on. A mask that its unit
            // does not recognise as its own is not counted and ends that unit, so the total then
            // falls short.
            for (int u = 0; u < units.count(); ++u)
                units.walk(u, 0, [&](const std::string& mask, int) { return units.contains(u, mask) && ++walked; });
            EXPECT_EQ(walked, c.count) << what;
            EXPECT_EQ(std::uint64_t(units.total()), c.count) << what;
        }
    }
}

// The front ends word the faults in their own order of checks: the first fault found must be
// the one each of them would have named first.
TEST(RankedSearch, RangeCheckNamesTheFirstFault)
{
    const struct {
        const char* name;
        int attrs;
        SubsetRange range;
        RangeFault fault;
        // The attribute to blame, or 0 where the fault lies in the sizes. For the excluded
        // attribute 0 the number itself is the fault.
        int attribute;
    } cases[] = {
        {"the whole walk of 31", 31, {}, RangeFault::None, 0},
        {"the whole walk of 32", 32, {}, RangeFault::WholeTooWide, 0},
        {"all but the empty subset of 32", 32, {1, -1, {}, {}}, RangeFault::WholeTooWide, 0},
        {"a narrow range of 100", 100, {0, 3, {4}, {1}}, RangeFault::None, 0},
        {"a narrow range of 101", 101, {0, 3, {}, {}}, RangeFault::TooManyAttributes, 0},
        {"excluded 0", 10, {0, 3, {}, {0}}, RangeFault::OutsideAttributes, 0},
        {"required before excluded outside", 10, {0, 3, {12}, {11}}, RangeFault::OutsideAttributes, 12},
        {"outside before both roles", 10, {0, 3, {2}, {2, 11}}, RangeFault::OutsideAttributes, 11},
        {"the first required also excluded", 10, {0, 3, {2, 5}, {5, 2}}, RangeFault::RequiredAndExcluded, 2},
        {"both roles before the sizes", 10, {4, 3, {2}, {2}}, RangeFault::RequiredAndExcluded, 2},
        {"negative smallest size", 10, {-1, 3, {}, {}}, RangeFault::MinAboveMax, 0},
        {"smallest above largest before required", 10, {4, 1, {1, 2}, {}}, RangeFault::MinAboveMax, 0},
        {"required above largest", 10, {0, 1, {1, 2}, {}}, RangeFault::RequiredAboveMax, 0},
        {"too few left", 5, {4, 5, {}, {1, 2}}, RangeFault::TooFewLeft, 0},
        {"smallest past every attribute", 5, {6, -1, {}, {}}, RangeFault::MinAboveMax, 0},
        {"just enough left", 5, {3, 5, {}, {1, 2}}, RangeFault::None, 0},
    };
    for (const auto& c : cases) {
        // Most rows hold several faults, so that the order shows: attributes outside come first,
        // required ones before excluded, then those in both roles, then smallest above largest,
        // and only after that too many required. With 5 attributes and two excluded only 3 are
        // left, too few for a smallest size of 4.
        const RangeCheck check = checkRange(c.attrs, c.range);
        EXPECT_EQ(int(check.fault), int(c.fault)) << c.name;
        EXPECT_EQ(check.attribute, c.attribute) << c.name;
    }
}

TEST(RankedSearch, CheckpointRefusesARankedMaskItsUnitHasNotYetWalked)
{
    const auto ws = synthetic(33, 24, 21, 9);
    const SearchPlan plan = rankedPlan(KMode::FixedK, 2, 1, Measure::Cartesian, {1, 2, {}, {4}}, 3);
    const SearchEngine engine(*ws, plan);
    const std::vector<SlotState> walked = statesWalkedThrough(engine);
    const int unit = 5;
    // A full list gives the search below real masks to place.
    ASSERT_EQ(walked[unit].top.size(), 3u);
    // The unit's position just past the last of the masks it keeps is taken up; one short of it
    // leaves that mask unwalked.
    const RangeUnits& units = *dynamic_cast<const ExhaustiveWalk&>(engine.strategy()).units();
    // numberIn gives a mask's position within its unit, counted from 0. The largest one over the
    // best mask, the list and the best of each size is the furthest the unit must have walked to
    // know all of them.
    std::int64_t last = units.numberIn(unit, walked[unit].bestMask);
    for (const std::vector<RankedMask>* list : {&walked[unit].top, &walked[unit].bySize})
        for (const RankedMask& r : *list)
            if (r.K != 0)
                last = std::max(last, units.numberIn(unit, r.mask));
    ASSERT_GE(last, 0);
    test::TempDir dir;
    const std::string path = (dir.path() / "ranked.ckpt").string();
    // A unit's position is the number of the next mask to walk, so a mask counts as walked when
    // its own number is smaller. If the last one is number 7, a position of 8 covers it and a
    // position of 7 does not.
    for (const std::int64_t next : {last + 1, last}) {
        std::vector<SlotState> states = walked;
        // Nothing but the position changes, so the results are all true ones and the refusal can
        // only be about when they were found.
        states[unit].next = next;
        ASSERT_FALSE(saveCheckpoint(path, engine, 0, engine.slotCount(), states));
        if (next > last) {
            EXPECT_NO_THROW(resumeStates(path, engine, 0, engine.slotCount()));
            continue;
        }
        try {
            resumeStates(path, engine, 0, engine.slotCount());
            ADD_FAILURE() << "a mask at " << last << " taken up by a unit that stands at " << next;
        } catch (const CheckpointError& e) {
            EXPECT_NE(std::string(e.what()).find("none of those"), std::string::npos) << e.what();
        }
    }
}

// The free attributes a mask holds, by their place among the free ones: the walk's order is
// that of these lists, each before those it begins.
// The places of the free units a mask holds, and the attributes they hold.
std::vector<int> freeChosen(const std::string& mask, const SubsetRange& r, int* attrs = nullptr)
{
    std::vector<int> chosen;
    const std::vector<std::vector<int>> units = freeUnits(int(mask.size()), r);
    // Only the first attribute of each unit is looked at, so the mask must not split a group.
    for (std::size_t u = 0; u < units.size(); ++u)
        if (mask[std::size_t(units[u].front() - 1)] == '1') {
            chosen.push_back(int(u));
            if (attrs)
                *attrs += int(units[u].size());
        }
    return chosen;
}

// One range with its number of slot bits, shared by the test of the whole walk and the test of
// resuming.
struct UnitCase {
    int attrs;
    SubsetRange range;
    int slotBits;
};

std::string describe(const UnitCase& c)
{
    return std::to_string(c.attrs) + " attributes, sizes " + std::to_string(c.range.minAttrs) + " to " +
           std::to_string(c.range.maxAttrs) + ", " + std::to_string(c.range.required.size()) + " required, " +
           std::to_string(c.range.excluded.size()) + " excluded, " + std::to_string(c.range.groups.size()) +
           " groups, " + std::to_string(c.slotBits) + " slot bits";
}

const UnitCase kUnitCases[] = {
    {32, {0, -1, {}, oneTo(16)}, 0}, // all but 16 of 32: the first free attribute holds half
    {36, {0, 2, {}, {}}, 0},
    {36, {2, 3, {5}, {10, 1}}, 3},
    {10, {1, -1, {}, {}}, 8},
    {12, {0, -1, {3, 4}, {}}, 12},
    {40, {3, 3, {}, {}}, 14},
    {5, {2, 2, {}, {}}, 0}, // fewer subsets than units
    {6, {5, 6, {1, 2, 3, 4, 5}, {}}, 0}, // the required attributes alone, and all of them
    // Groups, one of them past the largest size from some subsets on.
    {14, {1, 5, {}, {14}, {{1, 8}, {2, 3, 4}, {9, 13}}}, 3},
    {20, {0, -1, {6, 7}, {}, {{6, 7}, {1, 5, 9, 20}}}, 6},
};

// The ranks of a job take consecutive units from the first to the last, each unit once, and
// about equal work: whole slots of the full walk, or about equal subsets of a range.
TEST(ExhaustiveWalk, SharesOfAJobTakeEveryUnitOnceAndAboutEqualWork)
{
    // The shares run from 1 to 100, so some rows have far fewer units than ranks.
    const struct {
        const char* name;
        int attrs;
        SubsetRange range;
        int slotBits;
    } cases[] = {
        {"the full walk", 10, {}, 3},
        {"all but the empty subset", 10, {1, -1, {}, {}}, 2},
        {"a range of many units", 33, {1, 2, {}, {4}}, 6},
        {"a range of fewer units than ranks", 8, {3, 3, {1, 2}, {}}, 0},
    };
    for (const auto& c : cases) {
        const ExhaustiveWalk walk(c.attrs, c.range, c.slotBits);
        const int units = walk.unitCount();
        // The size of the largest unit is the tolerance for a range: units are not divided between
        // ranks, so a share can miss the equal part by about one of them.
        std::int64_t largest = 0;
        for (int u = 0; u < units; ++u)
            largest = std::max(largest, walk.masksIn(u, u + 1));
        for (const int shares : {1, 3, 8, 100}) {
            const std::string what = std::string(c.name) + ", " + std::to_string(shares) + " shares";
            // The end of each share is the first unit of the next, so there can be no gap or
            // overlap between them. Only the two outer ends need a check of their own.
            EXPECT_EQ(walk.firstUnitOf(0, shares), 0) << what;
            EXPECT_EQ(walk.firstUnitOf(shares, shares), units) << what;
            const double equal = double(walk.masksIn(0, units)) / shares;
            for (int i = 0; i < shares; ++i) {
                const int first = walk.firstUnitOf(i, shares), end = walk.firstUnitOf(i + 1, shares);
                // A share may be empty, as some must be when 8 units are divided among 100 ranks,
                // but it may not run backwards.
                ASSERT_LE(first, end) << what << ", share " << i;
                if (walk.rangeWalk())
                    EXPECT_LE(std::abs(double(walk.masksIn(first, end)) - equal), double(largest)) << what << ", share " << i;
                else
                    EXPECT_LE(std::abs(end - first - units / shares), 1) << what << ", share " << i;
            }
        }
    }
}

TEST(RangeUnits, EverySubsetOfTheRangeLiesInOneUnitOfNearlyEqualCounts)
{
    for (const UnitCase& c : kUnitCases) {
        const std::string what = describe(c);
        const RangeUnits units(c.attrs, c.range, c.slotBits);
        const auto total = std::int64_t(subsetCount(c.attrs, c.range));
        ASSERT_EQ(units.total(), total) << what;
        // No unit is left empty, so a range with fewer subsets than the slot bits ask for gets one
        // unit for each subset.
        EXPECT_EQ(units.count(), std::min<std::int64_t>(RangeUnits::unitsFor(c.slotBits), total)) << what;
        std::int64_t least = total, most = 0, walked = 0;
        std::vector<std::uint64_t> seen;
        // This and `walked` live across the units, so the order is also checked from the last mask
        // of one unit to the first of the next.
        std::vector<int> before;
        for (int u = 0; u < units.count(); ++u) {
            least = std::min(least, units.size(u));
            most = std::max(most, units.size(u));
            std::int64_t number = 0;
            units.walk(u, 0, [&](const std::string& mask, int size) {
                int freeAttrs = 0;
                const std::vector<int> chosen = freeChosen(mask, c.range, &freeAttrs);
                EXPECT_EQ(int(std::count(mask.begin(), mask.end(), '1')), size) << what;
                EXPECT_TRUE(size >= c.range.minAttrs && size <= c.range.largest(c.attrs)) << what << ": " << mask;
                // The required attributes are counted apart from the free ones, which ties the
                // reported size to both parts of the mask.
                EXPECT_EQ(size, int(c.range.required.size()) + freeAttrs) << what << ": " << mask;
                for (const std::vector<int>& g : c.range.groups)
                    for (int a : g)
                        EXPECT_EQ(mask[std::size_t(a - 1)], mask[std::size_t(g.front() - 1)]) << what << ": " << mask;
                for (int a : c.range.required)
                    EXPECT_EQ(mask[std::size_t(a - 1)], '1') << what << ": " << mask;
                // Comparing the lists of places puts a list before those that continue it: {0},
                // then {0, 1}, then {0, 2}, then {1}.
                EXPECT_TRUE(walked == 0 || before < chosen) << what << ": " << mask << " out of the walk's order";
                EXPECT_EQ(units.numberIn(u, mask), number) << what << ": " << mask;
                // For the first and the last unit one of these neighbours does not exist; the
                // answer must be -1 there as well.
                for (int other : {u - 1, u + 1})
                    EXPECT_EQ(units.numberIn(other, mask), -1) << what << ": " << mask << " also in unit " << other;
                // Each mask is packed into one number, which makes sorting cheap. The widest case
                // has 40 attributes and fits into 64 bits.
                std::uint64_t bits = 0;
                for (std::size_t i = 0; i < mask.size(); ++i)
                    bits |= std::uint64_t(mask[i] == '1') << i;
                seen.push_back(bits);
                before = chosen;
                ++number, ++walked;
                return true;
            });
            EXPECT_EQ(number, units.size(u)) << what << ", unit " << u;
        }
        // Distinct subsets of the range, as many as it holds: each of them once.
        EXPECT_EQ(walked, total) << what;
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << what << ": a subset walked twice";
        // The counts may differ by one only, as when 10 subsets in 4 units make 3, 3, 2 and 2.
        EXPECT_LE(most - least, 1) << what;
    }
}

TEST(RangeUnits, AUnitResumedFromAnyNumberWalksExactlyTheRest)
{
    for (const UnitCase& c : kUnitCases) {
        const std::string what = describe(c);
        const RangeUnits units(c.attrs, c.range, c.slotBits);
        const auto collect = [&](int u, std::int64_t from) {
            std::vector<std::string> masks;
            units.walk(u, from, [&](const std::string& mask, int) {
                masks.push_back(mask);
                return true;
            });
            return masks;
        };
        // A few units of a large walk, every unit of a small one.
        const int step = std::max(1, units.count() / 5);
        for (int u = 0; u < units.count(); u += step) {
            const std::vector<std::string> whole = collect(u, 0);
            const auto n = std::int64_t(whole.size());
            // Besides points inside the unit, these include its last mask, its end and one past
            // the end. From the last two there must be nothing left to walk.
            std::vector<std::int64_t> froms{1, n / 3, n / 2, n - 1, n, n + 1};
            if (n <= 40)
                for (std::int64_t f = 0; f <= n; ++f)
                    froms.push_back(f);
            for (std::int64_t from : froms) {
                const std::vector<std::string> rest = collect(u, from);
                // The start is capped at n, since an iterator one past the end of the list must
                // not be formed. The walk itself still gets the uncapped number.
                const std::vector<std::string> want(whole.begin() + std::min(from, n), whole.end());
                EXPECT_EQ(rest, want) << what << ", unit " << u << " from " << from;
            }
        }
    }
}

} // namespace
} // namespace brevold
