// The sequential strategies as the batch tool's user meets them: refused before any work where
// they do not fit, and their path the same in the report, the JSON document and the CSV table,
// on every thread count.
#include "batchrun.h"
#include "testutil.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

using brevold::test::Result;
using brevold::test::runBatch;
using brevold::test::f4;
using brevold::test::slurp;
using nlohmann::json;

// Each test gets its own temporary directory holding two data files, which the argument lists name
// without a path. The tests write further files there through dir, so a later run in the same test
// can read what an earlier run led to.
class SequentialBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string heart = slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab");
        // A fatal failure in SetUp keeps the test body from running, so a missing example file
        // shows up here and not as a row of unrelated mismatches.
        ASSERT_FALSE(heart.empty());
        dir.write("heart.tab", heart);
        // 40 attributes, past the full walk's 31: value (o * 7 + a * 3) % 11, two classes in turn.
        std::string wide;
        // Only attributes 1, 6, 11 and so on up to 36 carry the class term o % 2. Without it, rows
        // o and o + 11 hold equal values but opposite classes, since 7 * 11 is a multiple of 11.
        // For attribute 6, o = 1 gives (7 + 15 + 1) % 11 = 1, while o = 12 gives (84 + 15 + 0) %
        // 11 = 0.
        for (int o = 0; o < 30; ++o) {
            for (int a = 0; a < 40; ++a)
                wide += std::to_string((o * 7 + a * 3 + (a % 5 == 0 ? o % 2 : 0)) % 11) + " ";
            // The label closes the row as 1 or 2, which leaves 15 objects in each class.
            wide += std::to_string(1 + o % 2) + "\n";
        }
        dir.write("wide.tab", wide);
    }
    Result run(std::vector<std::string> args) { return runBatch(args, dir.path()); }

    brevold::test::TempDir dir;
};

// Each entry gives the arguments, the exit status and the message. Status 2 goes with what the
// command line alone shows to be wrong; status 1 goes with what can be judged only against the
// data, and there the message starts with the data file's name.
TEST_F(SequentialBatch, RefusalsComeBeforeAnyWorkWithTheirStatus)
{
    // Some entries differ in one detail that decides the message: --tol x fails as a number, while
    // --tol -0.1 lies within -1 to 1 and is refused because the strategy runs forward. Group
    // g=1,14 parses, and fails only because the data stops at attribute 13.
    brevold::test::expectRefusals({
        {{"--search", "fixed", "--strategy", "greedy", "heart.tab"}, 2,
         "--strategy: expected exhaustive|forward|backward|floating-forward|floating-backward, got \"greedy\""},
        {{"--strategy", "forward", "heart.tab"}, 2, "--strategy: has no effect without --search"},
        {{"--search", "fixed", "--tol", "0.01", "heart.tab"}, 2, "--tol: only with a sequential --strategy"},
        {{"--search", "fixed", "--strategy", "exhaustive", "--tol", "0.01", "heart.tab"}, 2,
         "--tol: only with a sequential --strategy"},
        {{"--search", "fixed", "--strategy", "forward", "--tol", "x", "heart.tab"}, 2,
         "--tol: expected a number from -1 to 1, got \"x\""},
        {{"--search", "fixed", "--strategy", "floating-forward", "--tol", "-0.1", "heart.tab"}, 2,
         "--tol: a negative T only with a backward strategy"},
        {{"--search", "fixed", "--strategy", "forward", "--checkpoint", "c.ckpt", "heart.tab"}, 2,
         "--checkpoint: only the exhaustive search is checkpointed"},
        {{"--search", "fixed", "--strategy", "backward", "--slots", "4", "heart.tab"}, 2,
         "--slots: has no effect with a sequential --strategy"},
        {{"--search", "fixed", "--group", "g=1,2", "--exclude", "2", "heart.tab"}, 1,
         "heart.tab: --group g: attribute 2 is excluded (--exclude), but not the whole group"},
        {{"--search", "fixed", "--group", "g=1,2,3", "--max-attrs", "2", "heart.tab"}, 1,
         "heart.tab: --group g: 3 attributes, but no subset has more than 2 (--max-attrs)"},
        {{"--search", "fixed", "--strategy", "forward", "--group", "1,2", "heart.tab"}, 2,
         "--group: expected NAME=LIST, got \"1,2\""},
        {{"--search", "fixed", "--strategy", "forward", "--group", "g=1,2", "--group", "h=3,2", "heart.tab"}, 1,
         "heart.tab: --group h: attribute 2 is also in an earlier group"},
        {{"--search", "fixed", "--strategy", "forward", "--group", "g=1,2", "--group", "g=3", "heart.tab"}, 1,
         "heart.tab: --group: two groups are named \"g\""},
        {{"--search", "fixed", "--strategy", "forward", "--group", "g=1,14", "heart.tab"}, 1,
         "heart.tab: --group g: attribute 14, but the data has 13 attributes"},
        {{"--search", "fixed", "--strategy", "backward", "--group", "g=1,2,3", "--max-attrs", "2", "heart.tab"}, 1,
         "heart.tab: --group g: 3 attributes, but no subset has more than 2 (--max-attrs)"},
        {{"--search", "fixed", "--strategy", "forward", "--group", "g=1,2", "--require", "2", "heart.tab"}, 1,
         "heart.tab: --group g: attribute 2 is required (--require), but not the whole group"},
        {{"--search", "fixed", "--strategy", "forward", "--group", "g=4,5", "--exclude", "5", "heart.tab"}, 1,
         "heart.tab: --group g: attribute 5 is excluded (--exclude), but not the whole group"},
        {{"--nested", "3", "heart.tab"}, 2, "--nested: has no effect without --search"},
        {{"--search", "fixed", "--nested", "11", "heart.tab"}, 2, "--nested: expected a whole number from 2 to 10"},
        {{"--search", "fixed", "--nested", "3", "--split", "s.txt", "heart.tab"}, 2,
         "--nested: deals its outer folds from --seed, not with --split"},
        {{"--sizes", "heart.tab"}, 2, "--sizes: has no effect without --search"},
        {{"--search", "fixed", "--strategy", "forward", "--sizes", "heart.tab"}, 2, "--sizes: a table of --format csv"},
        {{"--format", "json", "--search", "fixed", "--sizes", "heart.tab"}, 2, "--sizes: a table of --format csv"},
    }, dir.path());
}


// The JSON document's search, its seconds taken out.
json searchOf(const Result& r)
{
    // Both parse() and at() throw when the output is no JSON or has no search, so callers assert
    // the exit status first and get the tool's error text instead of an exception.
    json s = json::parse(r.out).at("search");
    // The time taken differs from run to run and would break the comparison of whole documents.
    s.erase("seconds");
    return s;
}

// The JSON path serves as the reference: the expected CSV table and report lines are rebuilt from
// it step by step and compared with the other two outputs. Its own consistency is checked in the
// same loop.
TEST_F(SequentialBatch, PathAgreesInReportJsonAndCsvOnEveryThreadCount)
{
    const std::vector<std::string> args = {"--seed", "8", "--no-log", "--search", "fixed", "--k", "3",
                                           "--strategy", "floating-forward", "--max-attrs", "6", "--require", "40",
                                           "--group", "pair=2,3", "--top", "4", "wide.tab"};
    // The copies share everything but format and thread count. The extra options go in at the
    // front, so the data file stays the last argument.
    std::vector<std::string> jsonArgs = args, csvArgs = args, oneThread = args;
    jsonArgs.insert(jsonArgs.begin(), {"--format", "json"});
    csvArgs.insert(csvArgs.begin(), {"--format", "csv"});
    oneThread.insert(oneThread.begin(), {"--format", "json", "--threads", "1"});
    // Five threads here against one in oneThread; the text and CSV runs name no thread count and
    // so use the default.
    jsonArgs.insert(jsonArgs.begin(), {"--threads", "5"});
    const Result text = run(args), doc = run(jsonArgs), table = run(csvArgs), single = run(oneThread);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(doc.status, 0) << doc.err;
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(single.status, 0) << single.err;
    const json s = searchOf(doc);
    // Whole documents are compared, so a score, a rank or a step that depended on thread timing
    // would show up here.
    EXPECT_EQ(s, searchOf(single));
    EXPECT_EQ(s.at("strategy"), "floating-forward");
    EXPECT_FALSE(s.contains("slots"));

    const json& path = s.at("path");
    // The start and at least five steps; the checks on single steps would prove little on a
    // shorter path.
    ASSERT_GE(path.size(), 6u);
    EXPECT_EQ(path[0].at("action"), "start");
    // A forward search starts from the required attributes alone. Attribute 40 is the last of 40,
    // hence 39 zeros and a one.
    EXPECT_EQ(path[0].at("mask"), std::string(39, '0') + "1");
    // Numbers are added to this text with dump() from the parsed document, so the table must print
    // them with the same digits as the JSON output.
    std::string csv = "step,action,attribute,group,size,accuracy,K,sd,mask\n";
    std::string mask;
    double best = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const json& p = path[i];
        const std::string m = p.at("mask");
        const std::string action = p.at("action");
        // The start changes no attribute, and the previous mask is still empty then, so indexing
        // it would run out of range.
        if (i > 0) {
            // One unit in or out: the attribute named, and with it the rest of its group.
            const int a = p.at("attribute");
            const char now = action == "add" ? '1' : '0';
            // Attributes count from 1 and mask characters from 0, so attribute a is at a - 1. The
            // new mask must show the state the action leads to, and the mask of the step before
            // must show the opposite.
            EXPECT_EQ(m[std::size_t(a - 1)], now) << i;
            EXPECT_NE(mask[std::size_t(a - 1)], now) << i;
            // The group of 2 and 3 moves as one unit, and the step names it by attribute 2. A step
            // naming any other attribute must carry no group.
            EXPECT_EQ(p.contains("group"), a == 2) << i;
            if (a == 2) {
                // Index 2 is attribute 3, the other member, which must have moved together with
                // attribute 2.
                EXPECT_EQ(m[2], now) << i;
            }
        }
        EXPECT_EQ(p.at("size").get<std::size_t>(), std::size_t(std::count(m.begin(), m.end(), '1')));
        // The limit of --max-attrs holds at each step of the path, not just at its end.
        EXPECT_LE(p.at("size").get<int>(), 6);
        EXPECT_EQ(m.back(), '1') << "attribute 40 is required";
        // This run sets no cross-validation, so there is no deviation to report; the CSV row below
        // leaves that column empty, which gives the two commas after K.
        EXPECT_FALSE(p.contains("sd"));
        best = std::max(best, p.at("accuracy").get<double>());
        const std::string attribute = i == 0 ? "" : p.at("attribute").dump();
        csv += std::to_string(i) + "," + action + "," + attribute + "," + (p.contains("group") ? "\"pair\"" : "") + "," +
               p.at("size").dump() + "," + p.at("accuracy").dump() + "," + p.at("K").dump() + ",," + m + "\n";
        // The report words a step in one of three ways: the start, a group by its name, or a
        // single attribute by number and name. If the pair were added first, the line would begin
        // "1. dodana grupa pair   Rozmiar=3", from one required attribute plus two.
        std::string what = "początek";
        if (i > 0 && p.contains("group"))
            what = action == "add" ? "dodana grupa pair" : "usunięta grupa pair";
        else if (i > 0)
            what = (action == "add" ? "dodany " : "usunięty ") + attribute + " (Atrybut " + attribute + ")";
        const std::string line = std::to_string(i) + ". " + what + "   Rozmiar=" + p.at("size").dump() +
                                 "   Atrybuty=" + m + "   K=3   Total accuracy=" + f4(p.at("accuracy"));
        // The line breaks on both sides make this a match of the whole line, so extra text before
        // or after it also fails.
        EXPECT_NE(text.out.find("\n" + line + "\n"), std::string::npos) << line;
        mask = m;
    }
    // Without a removal in the path, the checks and wordings for "remove" above would pass without
    // having been used.
    EXPECT_TRUE(std::any_of(path.begin(), path.end(), [](const json& p) { return p.at("action") == "remove"; }))
        << "the fixture exercises the floating removal";
    EXPECT_EQ(table.out, csv);
    // The best result must be the highest accuracy met along the path, which need not be the last
    // step's. Both numbers come from the same document, so exact equality is right.
    EXPECT_EQ(s.at("best").at("accuracy").get<double>(), best);
    EXPECT_EQ(s.at("top").size(), 4u);
    EXPECT_EQ(s.at("top")[0].at("mask"), s.at("best").at("mask"));
    EXPECT_NE(text.out.find("\nStrategia: pływająca selekcja w przód\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nLiczba ocenionych podzbiorów: " + s.at("subsets").dump() + "\n"), std::string::npos);
    for (const char* key : {"attributeRanking", "parsimonious", "otherFolds"})
        EXPECT_TRUE(s.contains(key)) << key;
}

// The sizes table against the ranked list of every subset scored: a row per size met, the first
// of its size in the tie order. A plain backward path meets each size at one step only, so its
// best of a size is the step's subset, whose sd the path shows.
TEST_F(SequentialBatch, SizesTableHoldsTheBestOfEachSizeScored)
{
    // An exhaustive search, a floating path and a plain backward path. Only the last is
    // cross-validated, so only there may the sd column be filled.
    const struct {
        std::vector<std::string> search;
        bool crossValidated;
    } cases[] = {
        {{"--search", "every", "--max-attrs", "4"}, false},
        {{"--search", "fixed", "--k", "3", "--strategy", "floating-forward", "--max-attrs", "6"}, false},
        {{"--search", "fixed", "--k", "3", "--strategy", "backward", "--protocol", "kfold", "--folds", "3",
          "--stratify"}, true},
    };
    for (const auto& c : cases) {
        // The list must be long enough to hold each subset scored, or a size could lose its best
        // entry. Up to 4 of 13 attributes give 13 + 78 + 286 + 715 = 1092 subsets, well below
        // 10000.
        std::vector<std::string> args = {"--seed", "5", "--no-log", "--top", "10000"};
        args.insert(args.end(), c.search.begin(), c.search.end());
        args.push_back("heart.tab");
        std::vector<std::string> jsonArgs = args, csvArgs = args;
        jsonArgs.insert(jsonArgs.begin(), {"--format", "json"});
        csvArgs.insert(csvArgs.begin(), {"--format", "csv", "--sizes"});
        const Result doc = run(jsonArgs), table = run(csvArgs);
        ASSERT_EQ(doc.status, 0) << doc.err;
        ASSERT_EQ(table.status, 0) << table.err;
        const json s = searchOf(doc);
        std::map<int, json> firstOfSize;
        // emplace() leaves an existing key alone, so the first entry of a size stays. As the list
        // is ranked, that is the best one, with ties already settled by the list's order.
        for (const json& m : s.at("top"))
            firstOfSize.emplace(m.at("size").get<int>(), m);
        // The ranked list is not the source of the deviation here: it is taken from the path and
        // looked up by mask. The exhaustive search may have no path at all, hence the test for the
        // key.
        std::map<std::string, json> pathSd;
        if (s.contains("path"))
            for (const json& p : s.at("path"))
                if (p.contains("sd"))
                    pathSd[p.at("mask")] = p.at("sd");
        // Guards the lookup below: a path that lost its deviations would otherwise just produce
        // empty columns.
        EXPECT_EQ(pathSd.empty(), !c.crossValidated);
        ASSERT_GE(firstOfSize.size(), 4u);
        std::string csv = "size,accuracy,sd,K,mask\n";
        // The map runs through its keys in ascending order, so the rows are expected from the
        // smallest size to the largest.
        for (const auto& [size, m] : firstOfSize) {
            const auto sd = pathSd.find(m.at("mask"));
            EXPECT_EQ(sd != pathSd.end(), c.crossValidated) << size;
            csv += std::to_string(size) + "," + m.at("accuracy").dump() + "," +
                   (sd != pathSd.end() ? sd->second.dump() : "") + "," + m.at("K").dump() + "," +
                   m.at("mask").get<std::string>() + "\n";
        }
        EXPECT_EQ(table.out, csv) << c.search[1];
    }
}

// The path's scores against the run's own: each subset's score is the mean accuracy the run
// gives its mask under the same protocol and scaling (every K: the best of the folds' mean
// curve), and its sd the deviation over the steps.
TEST_F(SequentialBatch, CrossValidatedScoreIsTheRunsMeanOverTheSteps)
{
    // everyK marks the case where the search also chooses K, so the check has to sweep all K and
    // find the best mean itself.
    const struct {
        std::vector<std::string> evaluation;
        bool everyK;
    } cases[] = {
        {{"--protocol", "kfold", "--folds", "4", "--stratify"}, false},
        {{"--protocol", "kfold", "--folds", "3", "--scale", "minmax", "--rule", "vote"}, true},
        {{"--protocol", "loo", "--scale", "zscore"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--seed", "6", "--format", "json"};
        args.insert(args.end(), c.evaluation.begin(), c.evaluation.end());
        std::vector<std::string> search = args;
        search.insert(search.end(), {"--search", c.everyK ? "every" : "fixed", "--k", "3", "--strategy", "backward",
                                     "--threads", "3",
                                     "--min-attrs", "9", "heart.tab"});
        const Result r = run(search);
        ASSERT_EQ(r.status, 0) << r.err;
        const json path = json::parse(r.out).at("search").at("path");
        // Backward from 13 attributes down to --min-attrs 9 meets the sizes 13, 12, 11, 10 and 9,
        // one step each.
        ASSERT_EQ(path.size(), 5u);
        const bool loo = c.evaluation[1] == "loo";
        for (const json& step : path) {
            // The same seed, protocol, scaling and rule as in the search, so that the single run
            // deals the same folds and its accuracies can be compared exactly.
            std::vector<std::string> one = args;
            one.insert(one.end(), {"--mask", step.at("mask").get<std::string>(), "heart.tab"});
            if (c.everyK)
                one.push_back("--sweep");
            else
                one.insert(one.end(), {"--k", "3"});
            const Result check = run(one);
            ASSERT_EQ(check.status, 0) << check.err;
            const json run = json::parse(check.out).at("run");
            // The folds' accuracies at each K in fold order, their mean and deviation at the best.
            const json& folds = run.at("folds");
            // A start of -1 lies below any accuracy, so the first K is taken in any case. The
            // strict comparison further down then keeps the earlier K in the list when two means
            // tie.
            double bestMean = -1, bestSd = 0;
            int bestK = 0;
            for (std::size_t k = 0; k < folds[0].at("accuracies").size(); ++k) {
                // Summed in fold order, because a floating-point sum can depend on the order and
                // the results are compared without tolerance. Folds count equally, whatever their
                // size.
                double sum = 0;
                for (const json& f : folds)
                    sum += f.at("accuracies")[k].at("accuracy").get<double>();
                const double mean = sum / double(folds.size());
                double squares = 0;
                for (const json& f : folds) {
                    const double d = f.at("accuracies")[k].at("accuracy").get<double>() - mean;
                    squares += d * d;
                }
                if (mean > bestMean) {
                    bestMean = mean;
                    bestK = folds[0].at("accuracies")[k].at("K");
                    // The deviation divides by the number of folds: 0.7, 0.8 and 0.9 have mean 0.8
                    // and squares 0.02, so the sd is about 0.082. Under leave-one-out a step
                    // classifies one object and scores 0 or 1, so the deviation follows from the
                    // mean alone: a mean of 0.8 gives 0.4.
                    bestSd = loo ? std::sqrt(mean * (1 - mean)) : std::sqrt(squares / double(folds.size()));
                }
            }
            // With a fixed K the run's summary has the same mean, which checks the recomputation
            // above as well as the search.
            if (!c.everyK) {
                EXPECT_EQ(step.at("accuracy").get<double>(), run.at("summary").at("meanAccuracy").get<double>());
            }
            EXPECT_EQ(step.at("accuracy").get<double>(), bestMean) << step.at("mask");
            EXPECT_EQ(step.at("K").get<int>(), bestK) << step.at("mask");
            EXPECT_EQ(step.at("sd").get<double>(), bestSd) << step.at("mask");
        }
    }
}

// The outer loop written out around the batch tool itself: each outer training part as a data
// file of its own searched with the same options, its choice then run with the outer split as
// a k-fold split.
TEST_F(SequentialBatch, NestedIsTheSearchOnEachTrainingPartScoredOnItsOuterFold)
{
    // The data lines with blank ones left out, so that object o is rows[o - 1].
    std::vector<std::string> rows;
    {
        std::istringstream in(slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                rows.push_back(line);
    }
    // The three cases vary the search, the inner evaluation and the number of outer folds; scaling
    // is set only in the first.
    const struct {
        std::vector<std::string> search;
        int outerFolds;
    } cases[] = {
        {{"--search", "fixed", "--k", "3", "--strategy", "floating-forward", "--max-attrs", "4", "--scale", "zscore"}, 3},
        {{"--search", "every", "--max-attrs", "2", "--top", "3", "--stratify", "--folds", "3"}, 4},
        {{"--search", "fixed", "--strategy", "backward", "--min-attrs", "10", "--protocol", "kfold", "--folds", "3"},
         3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--seed", "9", "--format", "json"};
        args.insert(args.end(), c.search.begin(), c.search.end());
        std::vector<std::string> nested = args;
        // The list ends with a bare --threads on purpose: it is copied to single in this state,
        // and each copy then gets its own count.
        nested.insert(nested.end(), {"--nested", std::to_string(c.outerFolds), "--threads"});
        std::vector<std::string> single = nested;
        nested.insert(nested.end(), {"3", "heart.tab"});
        single.insert(single.end(), {"1", "heart.tab"});
        const Result r = run(nested), one = run(single);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(one.status, 0) << one.err;
        const json n = json::parse(r.out).at("nested");
        EXPECT_EQ(n, json::parse(one.out).at("nested")) << "the same on every thread count";
        // One list of object numbers per outer fold, counted from 1 in the data file's order.
        const json& split = n.at("split").at("objects");
        ASSERT_EQ(split.size(), std::size_t(c.outerFolds));
        std::string splitText;
        for (const json& fold : split) {
            for (const json& o : fold)
                splitText += o.dump() + " ";
            splitText += "\n";
        }
        // One line per fold with its object numbers, so fold f of the later k-fold runs is outer
        // fold f of the nested run.
        dir.write("outer.split", splitText);
        std::vector<int> selected(13, 0);
        double outerSum = 0, innerSum = 0;
        for (int f = 0; f < c.outerFolds; ++f) {
            // The objects of all outer folds but f; fold f itself must not reach the search that
            // makes the choice.
            std::vector<int> training;
            for (int g = 0; g < c.outerFolds; ++g)
                if (g != f)
                    for (const json& o : split[std::size_t(g)])
                        training.push_back(o.get<int>());
            // Puts the rows back in the order of the whole data file. Their position in part.tab
            // becomes their object number there, so taking them fold by fold would give the search
            // differently ordered data.
            std::sort(training.begin(), training.end());
            std::string part;
            for (int o : training)
                part += rows[std::size_t(o - 1)] + "\n";
            dir.write("part.tab", part);
            // Starts from args, which has the search options and the seed but neither --nested nor
            // --threads.
            std::vector<std::string> inner = args;
            inner.push_back("part.tab");
            const Result searched = run(inner);
            ASSERT_EQ(searched.status, 0) << searched.err;
            const json s = json::parse(searched.out).at("search");
            const json& mine = n.at("outer")[std::size_t(f)];
            SCOPED_TRACE("outer fold " + std::to_string(f + 1));
            EXPECT_EQ(mine.at("mask"), s.at("best").at("mask"));
            EXPECT_EQ(mine.at("K"), s.at("best").at("K"));
            EXPECT_EQ(mine.at("innerAccuracy").get<double>(), s.at("best").at("accuracy").get<double>());
            // The nested document writes null where the plain search leaves the key out, so the
            // two must agree on whether there is such a choice.
            EXPECT_EQ(mine.at("parsimonious").is_null(), !s.contains("parsimonious"));
            if (s.contains("parsimonious")) {
                EXPECT_EQ(mine.at("parsimonious").at("mask"), s.at("parsimonious").at("mask"));
                EXPECT_EQ(mine.at("parsimonious").at("innerAccuracy").get<double>(),
                          s.at("parsimonious").at("accuracy").get<double>());
            }
            // The choice with the outer fold classified against the others, as --protocol kfold runs it.
            const auto outerOf = [&](const json& choice) {
                std::vector<std::string> check = {"--split", "outer.split", "--protocol", "kfold", "--format", "json",
                                                  "--mask", choice.at("mask").get<std::string>(), "--k",
                                                  choice.at("K").dump()};
                // Of the search options only the scaling affects how the chosen mask classifies
                // the outer fold. The inner protocol and folds are replaced by the outer split,
                // and the mask and K are already settled.
                for (std::size_t i = 0; i < c.search.size(); ++i)
                    if (c.search[i] == "--scale")
                        check.insert(check.end(), {"--scale", c.search[i + 1]});
                check.push_back("heart.tab");
                const Result checked = run(check);
                EXPECT_EQ(checked.status, 0) << checked.err;
                // Only the entry of fold f is read: there the outer fold is classified against the
                // rest, the same objects the choice was made on. With one K given, the first
                // accuracy is the one wanted.
                return json::parse(checked.out).at("run").at("folds")[std::size_t(f)].at("accuracies")[0].at("accuracy").get<double>();
            };
            EXPECT_EQ(mine.at("outerAccuracy").get<double>(), outerOf(mine));
            if (!mine.at("parsimonious").is_null()) {
                EXPECT_EQ(mine.at("parsimonious").at("outerAccuracy").get<double>(), outerOf(mine.at("parsimonious")));
            }
            const std::string mask = mine.at("mask");
            // Counts in how many outer folds each attribute was chosen. Only the main choice
            // counts, not the parsimonious one.
            for (std::size_t a = 0; a < mask.size(); ++a)
                selected[a] += mask[a] == '1';
            outerSum += mine.at("outerAccuracy").get<double>();
            innerSum += mine.at("innerAccuracy").get<double>();
        }
        for (std::size_t a = 0; a < 13; ++a)
            EXPECT_EQ(n.at("selected")[a].at("count").get<int>(), selected[a]) << "attribute " << a + 1;
        // Plain means over the outer folds, not weighted by fold size, summed in fold order so
        // that exact comparison holds.
        EXPECT_EQ(n.at("meanOuter").get<double>(), outerSum / c.outerFolds);
        EXPECT_EQ(n.at("meanInner").get<double>(), innerSum / c.outerFolds);
    }
}

} // namespace
