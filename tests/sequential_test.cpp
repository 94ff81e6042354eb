// The sequential selections against a plain transcription of their rules over the literal
// evaluation, and against the exhaustive search's best of each size.
#include "searchfixture.h"

#include "classifier/rules.h"
#include "search/sequentialsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace brevold {
namespace {

// ---- the transcription ----------------------------------------------------------------------

struct LiteralScore {
    // The K that gave the accuracy, compared along with it. K 0 means nothing has been scored yet,
    // since literalScore tries K from 1 up.
    double acc = 0.0;
    int K = 0;
};

// The literal rule at the plan's K, or at every K keeping the first best.
LiteralScore literalScore(const Workspace& ws, const SearchPlan& plan, const std::string& mask)
{
    // With a fixed K the plan's own K goes into the result, so paths can be compared on K in both
    // modes.
    if (plan.kMode == KMode::FixedK)
        return {evaluateByRule(ws, plan.measure, plan.rule, plan.K, mask), plan.K};
    LiteralScore best;
    for (int K = 1; K <= ws.FSmallestClass; ++K) {
        const double acc = evaluateByRule(ws, plan.measure, plan.rule, K, mask);
        // Strictly greater, so the smallest K stays among equal accuracies: with 0.8 at K 1 and
        // 0.9 at both K 3 and K 5, the result is K 3. The test for K 0 takes the first K even when
        // its accuracy is 0.
        if (best.K == 0 || acc > best.acc)
            best = {acc, K};
    }
    return best;
}

// One entry of the reference path, describing the state after the move: the mask already includes
// it, and the score is that mask's.
struct LiteralStep {
    char action; // 's'tart, 'a'dd, 'r'emove
    // Number, from 1, of the first attribute of the unit moved; 0 for the start, which moves
    // nothing.
    int attribute;
    std::string mask;
    LiteralScore score;
};

// What a case asks of a search. literalPath reads it directly and settingsOf turns the same values
// into the settings of runSequential, so both sides work from one source.
struct LiteralOptions {
    Strategy strategy = Strategy::Forward;
    int minAttrs = 1;
    // Negative means no limit: literalPath then uses the attribute count.
    int maxAttrs = -1;
    // literalPath looks up just the first attribute of a group in these sets, so a group has to
    // lie wholly inside or wholly outside each of them.
    std::set<int> required, excluded;
    std::vector<std::vector<int>> groups;
    // Least gain in accuracy a plain step must bring. Without a value, a small gain or a loss does
    // not end the path.
    std::optional<double> tol;
};

// The rules as the help of --strategy words them, step by step; `ties` counts the steps taken
// where a later candidate scored as the one taken.
std::vector<LiteralStep> literalPath(const Workspace& ws, const SearchPlan& plan, const LiteralOptions& o,
                                     int* ties = nullptr)
{
    const int n = ws.FAttrCount;
    const int maxAttrs = o.maxAttrs < 0 ? n : o.maxAttrs;
    // A unit is what one step moves: a whole group, or a single attribute in no group. Their order
    // matters, because the earliest unit wins a tie.
    std::vector<std::vector<int>> units;
    for (int a = 1; a <= n; ++a) {
        bool grouped = false;
        for (const auto& g : o.groups)
            if (std::find(g.begin(), g.end(), a) != g.end()) {
                grouped = true;
                // The group is entered once, at the place of its first listed attribute. With
                // groups {2,5,6} and {7,8} over ten attributes the units are {1}, {2,5,6}, {3},
                // {4}, {7,8}, {9}, {10}.
                if (g.front() == a)
                    units.push_back(g);
            }
        if (!grouped)
            units.push_back({a});
    }
    const bool adds = o.strategy == Strategy::Forward || o.strategy == Strategy::FloatingForward;
    const bool floating = o.strategy == Strategy::FloatingForward || o.strategy == Strategy::FloatingBackward;
    // `in` is the current subset by unit, and `isFree` marks the units a step may move. Required
    // units stay in and excluded ones stay out because neither is free.
    std::vector<bool> in(units.size(), false), isFree(units.size(), true);
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (o.required.count(units[u][0]))
            in[u] = true, isFree[u] = false;
        if (o.excluded.count(units[u][0]))
            isFree[u] = false;
        // A removing strategy starts from everything not excluded: ten attributes with 2 excluded
        // start at 1011111111.
        if (!adds && isFree[u])
            in[u] = true;
    }
    auto maskOf = [&](const std::vector<bool>& s) {
        std::string m(std::size_t(n), '0');
        for (std::size_t u = 0; u < units.size(); ++u)
            if (s[u])
                for (int a : units[u])
                    m[std::size_t(a - 1)] = '1';
        return m;
    };
    // Size counts attributes, not units, so moving a group of three changes it by three.
    auto sizeOf = [&](const std::string& m) { return int(std::count(m.begin(), m.end(), '1')); };
    std::map<int, double> best; // of each size, over every subset scored
    auto record = [&](const std::string& m, double acc) {
        const int s = sizeOf(m);
        if (!best.count(s) || acc > best[s])
            best[s] = acc;
    };
    std::vector<LiteralStep> path;
    // Stays empty until a subset is on the path, so tol cannot refuse the first step away from the
    // empty subset.
    std::optional<LiteralScore> previous;
    // Adding with nothing required begins at the empty subset, which is neither scored nor listed;
    // the path then opens with an 'a' step instead of an 's' one.
    if (sizeOf(maskOf(in)) > 0) {
        const LiteralScore s = literalScore(ws, plan, maskOf(in));
        record(maskOf(in), s.acc);
        path.push_back({'s', 0, maskOf(in), s});
        previous = s;
    }
    // A step adding (add) or removing; conditional steps are the floating ones.
    auto step = [&](bool add, bool conditional) {
        int movable = 0;
        for (std::size_t u = 0; u < units.size(); ++u)
            if (isFree[u] && in[u] != add)
                ++movable;
        // With one unit left to reverse, the step could only lead back to the starting set, so it
        // is not tried.
        if (conditional && movable < 2)
            return false;
        // Copied before the loop, since record() enters this step's own candidates into `best`;
        // measured against that, the chosen one could never be strictly better.
        std::map<int, double> bestBefore = best;
        int chosen = -1;
        LiteralScore chosenScore;
        std::string chosenMask;
        bool tied = false;
        for (std::size_t u = 0; u < units.size(); ++u) {
            if (!isFree[u] || in[u] == add)
                continue;
            std::vector<bool> next = in;
            next[u] = add;
            const std::string m = maskOf(next);
            // The size limits bind plain steps only. A unit too large is passed over rather than
            // ending the step, as a smaller one later may still fit.
            if (!conditional && add && sizeOf(m) > maxAttrs)
                continue;
            if (!conditional && !add && sizeOf(m) < o.minAttrs)
                continue;
            const LiteralScore s = literalScore(ws, plan, m);
            record(m, s.acc);
            // Compared before the choice may change, so a candidate counts as tied only with an
            // earlier one.
            if (chosen >= 0 && s.acc == chosenScore.acc)
                tied = true;
            // Strictly greater keeps the earliest unit on a tie. A new leader clears `tied`:
            // scores 0.8, 0.8, 0.9 leave no tie, while 0.8, 0.9, 0.9 do.
            if (chosen < 0 || s.acc > chosenScore.acc)
                chosen = int(u), chosenScore = s, chosenMask = m, tied = false;
        }
        if (chosen < 0)
            return false;
        if (conditional) {
            const int s = sizeOf(chosenMask);
            // A reverse step must beat what was known for its size, or be the first of that size.
            // An equal score is refused, which keeps the search from moving back and forth between
            // the same subsets: with 0.80 known for size 3, another 0.80 is refused and 0.81
            // taken.
            if (bestBefore.count(s) && !(chosenScore.acc > bestBefore[s]))
                return false;
        } else if (o.tol && previous && chosenScore.acc - previous->acc < *o.tol) {
            // Ends the path, as only plain steps reach this branch. With tol 0.02 a move from 0.80
            // to 0.81 is refused; with tol -0.05 a drop from 0.80 to 0.76 is still taken.
            return false;
        }
        if (tied && ties)
            ++*ties;
        in[std::size_t(chosen)] = add;
        path.push_back({add ? 'a' : 'r', units[std::size_t(chosen)][0], chosenMask, chosenScore});
        // Reverse steps update this too, so tol measures the next plain step from wherever the
        // floating left off.
        previous = chosenScore;
        return true;
    };
    // After each plain step a floating strategy reverses for as long as that pays. The path ends
    // when a plain step finds no candidate or misses tol.
    while (step(adds, false))
        while (floating && step(!adds, true)) {
        }
    return path;
}

// ---- the cases -------------------------------------------------------------------------------

SequentialSettings settingsOf(const LiteralOptions& o, int threads)
{
    SequentialSettings s;
    s.strategy = o.strategy;
    s.subsets.minAttrs = o.minAttrs;
    s.subsets.maxAttrs = o.maxAttrs;
    s.subsets.required.assign(o.required.begin(), o.required.end());
    s.subsets.excluded.assign(o.excluded.begin(), o.excluded.end());
    // The group names are made up here; the comparison of paths does not involve them.
    for (std::size_t g = 0; g < o.groups.size(); ++g)
        s.groups.push_back({"g" + std::to_string(g + 1), o.groups[g]});
    s.tol = o.tol;
    s.threads = threads;
    s.top = 5;
    return s;
}

// Maps a step's action to the letter literalPath writes. The '?' matches none of its letters, so
// an unexpected action shows up as a mismatch.
char actionLetter(PathStep::Action a)
{
    switch (a) {
    case PathStep::Action::Start:
        return 's';
    case PathStep::Action::Add:
        return 'a';
    case PathStep::Action::Remove:
        return 'r';
    }
    return '?';
}

void expectSamePath(const std::vector<PathStep>& got, const std::vector<LiteralStep>& want)
{
    // The lengths must agree before the loop indexes both paths. A failure here returns from this
    // helper only, so the caller goes on to its next thread count.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " " + want[i].mask);
        EXPECT_EQ(actionLetter(got[i].action), want[i].action);
        EXPECT_EQ(got[i].attribute, want[i].attribute);
        EXPECT_EQ(got[i].mask, want[i].mask);
        EXPECT_EQ(got[i].score.K, want[i].score.K);
        // Bit for bit: the same double.
        EXPECT_EQ(std::memcmp(&got[i].score.acc, &want[i].score.acc, sizeof(double)), 0)
            << got[i].score.acc << " vs " << want[i].score.acc;
    }
}

// One row of the table below: the arguments of the generated data, then the mode, the rule and the
// options of the search.
struct PathCase {
    const char* name;
    int attrs, refs, queries, seed, values, labelEvery;
    KMode kMode;
    Rule rule;
    LiteralOptions options;
};

// Tells whether the path has a step of the given letter. The caller passes the direction against
// the strategy: 'r' for an adding one, 'a' for a removing one.
bool removes(const std::vector<LiteralStep>& path, char back)
{
    return std::any_of(path.begin(), path.end(), [back](const LiteralStep& s) { return s.action == back; });
}

class SequentialPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SequentialPathTest, FollowsTheTranscriptionOnEveryThreadCount)
{
    const PathCase& c = GetParam();
    const auto ws = test::tiedSets(c.attrs, c.refs, c.queries, c.seed, c.values, c.labelEvery);
    SearchPlan plan{{Measure::Cartesian, c.rule, Scaling::None, c.kMode}};
    plan.K = 3;
    const std::vector<LiteralStep> want = literalPath(*ws, plan, c.options);
    // Guards the case itself: a path of fewer than two entries would compare almost nothing.
    ASSERT_GE(want.size(), 2u);
    const ReferenceFoldScores scores(*ws, plan);
    // The expected path is computed once, so agreement at both thread counts also means the two
    // runs agree with each other.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        expectSamePath(runSequential(ws->FAttrCount, settingsOf(c.options, threads), scores).path, want);
    }
}

LiteralOptions with(Strategy s, std::function<void(LiteralOptions&)> change = {})
{
    LiteralOptions o;
    o.strategy = s;
    // An empty function stands for the defaults, and calling one would throw, hence the test.
    if (change)
        change(o);
    return o;
}

// The names serve twice: as suffixes of the test names, and as keys by which
// SequentialPathFixtures looks rows up. Changing a row's data can stop it from exercising its
// rule, which that test then reports.
const PathCase kPathCases[] = {
    // Few values, so that candidates of a step tie and the lower attribute must win.
    {"ForwardTies", 8, 24, 24, 1, 2, 3, KMode::FixedK, Rule::Sum, with(Strategy::Forward)},
    {"BackwardTies", 8, 24, 24, 2, 2, 3, KMode::FixedK, Rule::Sum, with(Strategy::Backward)},
    {"FloatingForwardEveryK", 9, 30, 30, 3, 3, 2, KMode::EveryK, Rule::Sum, with(Strategy::FloatingForward)},
    {"FloatingBackwardVote", 9, 30, 30, 4, 3, 2, KMode::FixedK, Rule::Vote, with(Strategy::FloatingBackward)},
    // Past the full walk's 31 attributes.
    {"ForwardWide", 34, 30, 30, 5, 4, 5, KMode::FixedK, Rule::Sum,
     with(Strategy::Forward, [](LiteralOptions& o) { o.maxAttrs = 6; })},
    {"FloatingBackwardWide", 34, 24, 24, 7, 4, 5, KMode::FixedK, Rule::Sum,
     with(Strategy::FloatingBackward, [](LiteralOptions& o) { o.minAttrs = 28; })},
    {"ForwardGroupsRequiredExcluded", 10, 30, 30, 11, 3, 2, KMode::FixedK, Rule::Sum,
     with(Strategy::FloatingForward, [](LiteralOptions& o) {
         // Leaves five free units, {1}, {2,5,6}, {4}, {7,8} and {10}, and a start step at
         // 0010000000.
         o.groups = {{2, 5, 6}, {7, 8}};
         o.required = {3};
         o.excluded = {9};
     })},
    {"BackwardGroupsRequiredExcluded", 10, 30, 30, 9, 3, 2, KMode::FixedK, Rule::Weighted,
     with(Strategy::FloatingBackward, [](LiteralOptions& o) {
         // The required attributes are exactly the second group, so the group stays whole and
         // fixed.
         o.groups = {{1, 4}, {7, 8, 10}};
         o.required = {7, 8, 10};
         o.excluded = {2};
         o.minAttrs = 4;
     })},
    {"ForwardTol", 10, 30, 30, 9, 4, 2, KMode::FixedK, Rule::Sum,
     with(Strategy::Forward, [](LiteralOptions& o) { o.tol = 0.02; })},
    {"BackwardNegativeTol", 10, 30, 30, 10, 4, 2, KMode::FixedK, Rule::Sum,
     with(Strategy::Backward, [](LiteralOptions& o) { o.tol = -0.05; })},
};

// GoogleTest needs these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Strategies, SequentialPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases above that must exercise a rule, not only pass through it.
TEST(SequentialPathFixtures, ExerciseTheFloatingStepsAndTol)
{
    // Names passed here must be present in the table.
    const auto find = [](const char* name) {
        return *std::find_if(std::begin(kPathCases), std::end(kPathCases),
                             [name](const PathCase& c) { return std::string(c.name) == name; });
    };
    const auto pathOf = [](const PathCase& c, std::optional<double> tol, int* ties = nullptr) {
        const auto ws = test::tiedSets(c.attrs, c.refs, c.queries, c.seed, c.values, c.labelEvery);
        SearchPlan plan{{Measure::Cartesian, c.rule, Scaling::None, c.kMode}};
        plan.K = 3;
        LiteralOptions o = c.options;
        // Replaces the row's own tol, so one row can be walked with and without it on the same
        // data.
        o.tol = tol;
        return literalPath(*ws, plan, o, ties);
    };
    for (const char* name : {"ForwardTies", "BackwardTies"}) {
        // Counts ties on steps actually taken, which is where the choice of the lowest attribute
        // decides the path.
        int ties = 0;
        pathOf(find(name), std::nullopt, &ties);
        EXPECT_GT(ties, 0) << name;
    }
    for (const char* name : {"FloatingForwardEveryK", "ForwardGroupsRequiredExcluded"})
        EXPECT_TRUE(removes(pathOf(find(name), std::nullopt), 'r')) << name;
    for (const char* name : {"FloatingBackwardVote", "FloatingBackwardWide", "BackwardGroupsRequiredExcluded"})
        EXPECT_TRUE(removes(pathOf(find(name), std::nullopt), 'a')) << name;
    for (const char* name : {"ForwardTol", "BackwardNegativeTol"}) {
        const PathCase& c = find(name);
        // Both walks agree up to the step tol refuses, so a shorter path shows that tol ended it.
        EXPECT_LT(pathOf(c, c.options.tol).size(), pathOf(c, std::nullopt).size()) << name;
    }
}

// Where every subset can be walked, no path meets a subset better than the best of its size.
TEST(SequentialSearch, NoSizeBeatsTheExhaustiveBest)
{
    // Seven attributes give 127 non-empty subsets, few enough to walk them all for every seed.
    for (int seed = 1; seed <= 4; ++seed) {
        const auto ws = test::tiedSets(7, 30, 30, 100 + seed, 4, 2);
        SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}};
        plan.K = 3;
        plan.ranked = true;
        plan.slotBits = kRankedSlotBits;
        plan.subsets.minAttrs = 1;
        const test::Walked all = test::walkAll(*ws, plan, 2);
        const ReferenceFoldScores scores(*ws, plan);
        for (Strategy s : kStrategies) {
            if (!strategyRow(s).sequential)
                continue;
            SCOPED_TRACE(std::string(strategyRow(s).word) + " seed " + std::to_string(seed));
            SequentialSettings settings;
            settings.strategy = s;
            settings.top = 3;
            const SequentialResult r = runSequential(7, settings, scores);
            double pathBest = 0.0;
            for (const PathStep& p : r.path)
                pathBest = std::max(pathBest, p.score.acc);
            ASSERT_FALSE(r.top.empty());
            // Without a tol, a subset that was scored but not taken is never above one already on
            // the path or the one taken in its stead. The best of everything scored is therefore
            // also the path's best.
            EXPECT_EQ(r.top.front().acc, pathBest);
            for (int size = 1; size <= 7; ++size) {
                // Indexed by the size itself. A size with K 0 has no score to compare.
                const RankedMask& mine = r.bySize[std::size_t(size)];
                if (mine.K != 0) {
                    EXPECT_LE(mine.acc, all.bySize[std::size_t(size)].acc) << "size " << size;
                }
            }
            EXPECT_LE(r.top.front().acc, all.best.acc);
        }
    }
}

// A stop set from the step callback ends the path after that step: what was taken stays, the
// same subsets as the whole path begins with, each seen once by the callback.
TEST(SequentialSearch, StopKeepsThePathSoFar)
{
    const auto ws = test::tiedSets(9, 30, 30, 7, 4, 2);
    SearchPlan plan{{Measure::Cartesian, Rule::Sum, Scaling::None, KMode::FixedK}};
    plan.K = 3;
    const ReferenceFoldScores scores(*ws, plan);
    for (Strategy s : {Strategy::FloatingForward, Strategy::Backward}) {
        SCOPED_TRACE(std::string(strategyRow(s).word));
        SequentialSettings settings;
        settings.strategy = s;
        const SequentialResult whole = runSequential(9, settings, scores);
        // The path must go on past the third entry, or stopping there would cut nothing off.
        ASSERT_GT(whole.path.size(), 4u);
        EXPECT_FALSE(whole.stopped);
        std::atomic<bool> stop{false};
        std::vector<std::string> seen;
        settings.stop = &stop;
        // Runs once per entry, a start entry included, and raises the flag during the third call.
        settings.stepTaken = [&](const PathStep& p) {
            seen.push_back(p.mask);
            if (seen.size() == 3)
                stop = true;
        };
        settings.threads = 2;
        const SequentialResult part = runSequential(9, settings, scores);
        EXPECT_TRUE(part.stopped);
        // Asserted before the loop, which reads three entries from each list.
        ASSERT_EQ(part.path.size(), 3u);
        ASSERT_EQ(seen.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(part.path[i].mask, whole.path[i].mask) << i;
            EXPECT_EQ(part.path[i].score.acc, whole.path[i].score.acc) << i;
            EXPECT_EQ(seen[i], whole.path[i].mask) << i;
        }
    }
}

// A step's candidates go to the threads as runs, each scored as one list: every score is the
// one its mask gets alone, bit for bit and at its place whatever the threads; a step with a
// mask whose evaluation fails throws what the lowest such mask throws alone.
TEST(SequentialSearch, StepScoresAreEachMasksAloneOnEveryThreadCount)
{
    // A forward step's candidates (a parent of four plus each other attribute), then a backward
    // step's (the parent less each of its own).
    const std::string parent = "010010100100";
    // Twelve masks: eight that add one attribute to the parent, then four that drop one of its
    // own, each set in ascending attribute order.
    std::vector<std::string> step;
    for (char from : {'0', '1'})
        for (std::size_t a = 0; a < parent.size(); ++a)
            if (parent[a] == from) {
                step.push_back(parent);
                step.back()[a] = from == '0' ? '1' : '0';
            }
    // Turns a score or an exception into text, so both kinds of outcome compare with one equality.
    // The accuracy goes in as its bit pattern, since a rounded decimal could hide a difference.
    const auto outcomeOf = [](auto score) {
        try {
            const SubsetScore s = score();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &s.acc, sizeof bits);
            return "K " + std::to_string(s.K) + " accuracy " + std::to_string(bits);
        } catch (const std::exception& e) {
            return std::string("throws ") + e.what();
        }
    };
    for (bool overflowing : {false, true}) {
        auto ws = test::tiedSets(12, 40, 40, 21, 5, 3);
        if (overflowing) {
            // Attribute 3 makes a class sum infinite: the masks holding it fail.
            ws->FRefData(4, 3) = 1e308;
            for (int q = 1; q <= 40; q += 2)
                ws->FQueryData(q, 3) = -1e308;
        }
        for (KMode kMode : {KMode::FixedK, KMode::EveryK})
            for (Rule rule : {Rule::Sum, Rule::Vote}) {
                SearchPlan plan{{Measure::Cartesian, rule, Scaling::None, kMode}};
                plan.K = 3;
                const ReferenceFoldScores source(*ws, plan);
                const std::unique_ptr<SubsetScorer> alone = source.scorer();
                std::vector<std::string> want;
                for (const std::string& m : step)
                    want.push_back(outcomeOf([&] { return alone->score(m); }));
                // The first failure in step order, whose message the threaded run has to
                // reproduce.
                const auto failing = std::find_if(want.begin(), want.end(),
                                                  [](const std::string& w) { return w.rfind("throws", 0) == 0; });
                // Makes sure the failing branch is really exercised. Under Vote nothing is
                // demanded of the data; whichever outcome the masks have alone is what the threads
                // must match.
                if (overflowing && rule == Rule::Sum) {
                    EXPECT_NE(failing, want.end()) << "no mask fails";
                }
                for (int threads : {1, 2, 5}) {
                    SCOPED_TRACE("overflowing " + std::to_string(overflowing) + " every K " +
                                 std::to_string(kMode == KMode::EveryK) + " rule " + std::to_string(int(rule)) + ", " +
                                 std::to_string(threads) + " threads");
                    ThreadedScores scores(source, threads);
                    std::vector<SubsetScore> got;
                    // The returned score is a dummy: only a thrown message matters here, while the
                    // scores themselves land in `got`.
                    const std::string thrown = outcomeOf([&] {
                        got = scores.scoreAll(step);
                        return SubsetScore{};
                    });
                    if (failing != want.end()) {
                        // A run that threw nothing yields text beginning with "K", so it cannot
                        // pass for the expected failure.
                        EXPECT_EQ(thrown, *failing);
                        continue;
                    }
                    // Also catches an unexpected throw, which would have left `got` empty.
                    ASSERT_EQ(got.size(), step.size());
                    for (std::size_t i = 0; i < step.size(); ++i)
                        EXPECT_EQ(outcomeOf([&] { return got[i]; }), want[i]) << step[i];
                }
            }
    }
}

TEST(SequentialSearch, RefusesGroupsThatDoNotFit)
{
    // Sizes 1 to 4, attribute 2 required and 6 excluded; the cases check groups of seven
    // attributes against it.
    SubsetRange range{1, 4, {2}, {6}};
    struct Case {
        std::vector<AttributeGroup> groups;
        GroupFault fault;
        int group, attribute;
    };
    // Groups are numbered from 0 and attributes from 1. In the overlap case the second group is
    // reported, as group 1, with the shared attribute 3. The last case has five attributes, one
    // above the maximum of 4.
    const Case cases[] = {
        {{{"a", {1, 3}}, {"b", {4, 5}}}, GroupFault::None, 0, 0},
        {{{"a", {}}}, GroupFault::Empty, 0, 0},
        {{{"a", {1, 8}}}, GroupFault::Outside, 0, 8},
        {{{"a", {1, 3}}, {"b", {3, 4}}}, GroupFault::Overlap, 1, 3},
        {{{"a", {1, 2}}}, GroupFault::SplitRequired, 0, 2},
        {{{"a", {5, 6}}}, GroupFault::SplitExcluded, 0, 6},
        {{{"a", {1, 3, 4, 5, 7}}}, GroupFault::AboveMax, 0, 0},
    };
    for (const Case& c : cases) {
        const GroupCheck got = checkGroups(7, range, c.groups);
        EXPECT_EQ(int(got.fault), int(c.fault)) << c.groups.front().name << " " << int(c.fault);
        EXPECT_EQ(got.group, c.group);
        EXPECT_EQ(got.attribute, c.attribute);
    }
}

} // namespace
} // namespace brevold
