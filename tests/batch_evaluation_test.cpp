// The batch tool's scaling, rule, protocol and stratified dealing as a user meets them: the
// document's settings and counts, the refusals, and a stratified split saved and reused.
#include "batchrun.h"
#include "classifier/rules.h"
#include "crossval/assembly.h"
#include "data/anydatafile.h"
#include "data/foldsplit.h"
#include "data/splitfile.h"
#include "search/searchengine.h"
#include "testutil.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using brevold::test::runBatch;
using brevold::test::slurp;

// Gives each test its own scratch folder holding a copy of the example data as heart.tab, so that
// a split saved by one test is never seen by another. Tests go through runJson when they expect a
// document and call runBatch directly when they expect a refusal.
class BatchEvaluation : public ::testing::Test {
protected:
    void SetUp() override { dir_.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab")); }
    // Takes options only: the format goes in front and the data file at the end. A non-zero status
    // is recorded without ending the test, and the parse then throws on output that is not JSON,
    // which fails the test as well.
    json runJson(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--format", "json"});
        args.push_back("heart.tab");
        const auto r = runBatch(args, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
    brevold::test::TempDir dir_;
};

// The 270 objects in 3 folds of 90 fix the counts in the table. With reference-fold one fold is
// the reference and 180 objects are queried; kfold turns this round. With loo each object is
// queried against the other 269, in a single fold although --folds says 3.
TEST_F(BatchEvaluation, DocumentNamesTheSettingsAndTheProtocolsCounts)
{
    EXPECT_FALSE(runJson({"--seed", "3", "--folds", "3"})["run"].contains("rule")) << "a default run stays as it was";
    const struct {
        std::vector<std::string> args;
        const char *scale, *rule, *protocol;
        // The expected length of the folds array, then the object counts that each of its entries
        // must show.
        int folds, reference, query;
    } cases[] = {
        {{"--rule", "vote"}, "none", "vote", "reference-fold", 3, 90, 180},
        {{"--protocol", "kfold", "--scale", "zscore"}, "zscore", "sum", "kfold", 3, 180, 90},
        {{"--protocol", "loo", "--rule", "weighted", "--scale", "minmax"}, "minmax", "weighted", "loo", 1, 269, 270},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seed", "3", "--folds", "3", "--confusion"});
        const json run = runJson(args)["run"];
        EXPECT_EQ(run["scale"], c.scale);
        EXPECT_EQ(run["rule"], c.rule);
        EXPECT_EQ(run["protocol"], c.protocol);
        EXPECT_EQ(run["stratified"], false);
        ASSERT_EQ(int(run["folds"].size()), c.folds) << c.protocol;
        // The plain mean of the fold accuracies equals the accuracy over the pooled objects only
        // because each fold queries the same number of them.
        double sum = 0.0;
        for (const json& f : run["folds"]) {
            EXPECT_EQ(f["referenceObjects"], c.reference);
            EXPECT_EQ(f["queryObjects"], c.query);
            sum += f["best"]["accuracy"].get<double>();
        }
        // The summed matrix counts every query object once and agrees with the accuracies.
        int total = 0, correct = 0;
        for (std::size_t a = 0; a < run["confusion"].size(); ++a)
            for (std::size_t p = 0; p < run["confusion"][a].size(); ++p) {
                // The diagonal, where row and column are the same class, holds the correct
                // decisions.
                total += run["confusion"][a][p].get<int>();
                correct += a == p ? run["confusion"][a][p].get<int>() : 0;
            }
        // 3 * 180 = 540 with reference-fold, where each object is queried in two of the folds, and
        // 270 with kfold and loo.
        EXPECT_EQ(total, c.folds * c.query);
        EXPECT_NEAR(double(correct) / total, sum / c.folds, 1e-12);
    }
}

TEST_F(BatchEvaluation, StratifiedSplitSpreadsClassesAndIsReusedFromItsFile)
{
    const json dealt = runJson({"--stratify", "--seed", "9", "--folds", "4", "--k", "3", "--save-split", "s.txt"});
    EXPECT_EQ(dealt["run"]["stratified"], true);
    // Labels from the data file's last column.
    std::vector<int> labels;
    // Reads the label as the last character of a line, which needs one-digit classes and no blank
    // after them.
    std::istringstream data(slurp(dir_.path() / "heart.tab"));
    for (std::string line; std::getline(data, line);)
        labels.push_back(line.back() - '0');
    std::map<int, std::vector<int>> perClass; // class -> count per fold
    const json& folds = dealt["split"]["objects"];
    for (std::size_t f = 0; f < folds.size(); ++f)
        for (const json& o : folds[f]) {
            // The document numbers objects from 1, the labels are indexed from 0.
            auto& counts = perClass[labels[o.get<std::size_t>() - 1]];
            // Fills up with zeros, so a fold without any object of the class counts as 0 in the
            // spread below instead of being left out.
            counts.resize(folds.size());
            ++counts[f];
        }
    // Dealt evenly, a class of 10 objects gives 3, 3, 2 and 2 over four folds. A difference of 2
    // between any two folds means the dealing ignored the class.
    for (const auto& [c, counts] : perClass)
        EXPECT_LE(*std::max_element(counts.begin(), counts.end()) - *std::min_element(counts.begin(), counts.end()), 1)
            << "class " << c;
    // Neither the seed nor the fold count is given again: the four folds have to come from the
    // file alone.
    const json reused = runJson({"--split", "s.txt", "--k", "3"});
    EXPECT_EQ(reused["split"]["objects"], folds);
    EXPECT_EQ(reused["run"]["folds"], dealt["run"]["folds"]);
}

TEST_F(BatchEvaluation, CombinationsThatCannotRunAreRefused)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--protocol", "loo", "--search", "every"}, "--protocol: the search works on the reference-fold sets only"},
        {{"--stratify", "--split", "s.txt"}, "--stratify: has no effect with --split"},
        {{"--stratify", "--protocol", "loo"}, "--stratify: has no effect with --protocol loo"},
        {{"--repeat", "3", "--protocol", "loo"}, "--repeat: has no effect with --protocol loo"},
        {{"--folds", "9"}, "--folds: expected a whole number from 2 to 6, got \"9\""},
        {{"--folds", "8", "--protocol", "loo"}, "--folds: expected a whole number from 2 to 6, got \"8\""},
        {{"--folds", "10", "--protocol", "kfold", "--save-split", "t.txt"}, "--save-split: a split of more than 6 folds"},
        {{"--scale", "unit"}, "--scale: expected none|minmax|zscore"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("heart.tab");
        const auto r = runBatch(args, dir_.path());
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Ten folds with kfold run.
    EXPECT_EQ(runJson({"--folds", "10", "--protocol", "kfold", "--seed", "1"})["run"]["folds"].size(), 10u);
}

// Forty objects whose first attribute leaves the double range in every distance (around 1e200,
// every square overflows) or in every z-score (around 1.7e308, the mean overflows), the second
// ordinary: every rule refuses the first with the sum rule's message, on every protocol, in
// the run and in the search.
TEST_F(BatchEvaluation, EveryRuleRefusesDistancesThatLeaveTheDoubleRange)
{
    std::ostringstream overflow, invalid;
    overflow << std::setprecision(17) << "a,b,class\n";
    invalid << std::setprecision(17) << "a,b,class\n";
    for (int i = 0; i < 40; ++i) {
        overflow << 1e200 * (1.0 + i / 40.0) << ',' << i % 5 << ',' << "xy"[i % 2] << '\n';
        invalid << 1.7e308 - i * 1e305 << ',' << i % 5 << ',' << "xy"[i % 2] << '\n';
    }
    dir_.write("overflow.csv", overflow.str());
    dir_.write("invalid.csv", invalid.str());
    const struct {
        std::vector<std::string> args;
        const char* message;
    } faults[] = {
        {{"overflow.csv"}, "Floating point overflow."},
        {{"--scale", "zscore", "invalid.csv"}, "Invalid floating point operation."},
    };
    std::vector<std::vector<std::string>> runs;
    for (const char* rule : {"sum", "vote", "weighted"}) {
        for (const char* protocol : {"reference-fold", "kfold", "loo"}) {
            runs.push_back({"--rule", rule, "--protocol", protocol, "--mask", "10"});
            runs.push_back({"--rule", rule, "--protocol", protocol, "--mask", "10", "--sweep"});
        }
        // The run on the ordinary attribute passes; the search meets the other.
        for (const char* kind : {"fixed", "every"})
            runs.push_back({"--rule", rule, "--mask", "01", "--search", kind, "--min-attrs", "1"});
    }
    for (const auto& f : faults)
        for (const std::vector<std::string>& run : runs) {
            std::vector<std::string> args = run;
            args.insert(args.end(), {"--seed", "1", "--folds", "2"});
            args.insert(args.end(), f.args.begin(), f.args.end());
            std::string what;
            for (const std::string& a : args)
                what += a + ' ';
            const auto r = runBatch(args, dir_.path());
            EXPECT_EQ(r.status, 1) << what << r.err;
            EXPECT_NE(r.err.find(std::string(": ") + f.message), std::string::npos) << what << r.err;
        }
}

TEST_F(BatchEvaluation, SearchWithTheVoteRuleFindsTheLiteralBestSubset)
{
    const json doc = runJson({"--seed", "5", "--folds", "3", "--k", "5", "--search", "fixed", "--rule", "vote",
                              "--threads", "2", "--no-log", "--save-split", "s.txt"});
    ASSERT_TRUE(doc["search"].is_object());
    // The sets the search walked: the run's split with the last fold as the reference set.
    auto owned = std::make_unique<brevold::Workspace>(); // too large for the stack
    brevold::Workspace& ws = *owned;
    std::mt19937 rng(0);
    const auto load = brevold::loadAnyDataFile(ws, (dir_.path() / "heart.tab").string(), 3, rng);
    ASSERT_TRUE(load.ok());
    brevold::applySplit(ws, brevold::readSplitFile((dir_.path() / "s.txt").string(), load.stats.objects));
    brevold::AssembleFold(ws, 3, 3);
    const int bits = std::countr_zero(doc["search"]["slots"].get<unsigned>());
    brevold::RankedMask best{-1.0, 0, ""};
    for (std::uint32_t c = 0; c < (1u << ws.FAttrCount); ++c) {
        const std::string mask = brevold::searchMask("", c, ws.FAttrCount);
        const brevold::RankedMask m{
            brevold::evaluateByRule(ws, brevold::Measure::Cartesian, brevold::Rule::Vote, 5, mask), 5, mask};
        if (best.K == 0 || brevold::rankedBefore(m, best, bits))
            best = m;
    }
    EXPECT_EQ(doc["search"]["best"]["mask"], best.mask);
    EXPECT_EQ(doc["search"]["best"]["accuracy"].get<double>(), best.acc);
    EXPECT_EQ(doc["search"]["best"]["K"], 5);
}

} // namespace
