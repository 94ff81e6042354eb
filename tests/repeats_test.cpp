// Repeated cross-validation: the spread of the repeats against values worked out by hand, and
// the batch tool's repeats, each the single run of its seed, in the report, JSON and CSV.
#include "batchrun.h"

#include "crossval/repeatstats.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

namespace {

using nlohmann::json;
using brevold::test::runBatch;
using brevold::test::slurp;

// A list of repeat results with the mean, the sample deviation and the two-sided 95% t factor
// expected for it.
struct SpreadCase {
    std::vector<double> values;
    double mean, deviation, t;
};

TEST(RepeatSpread, HandWorkedTable)
{
    // The closed forms use p = 0.975, so p - 1/2 is 0.475, 2p - 1 is 0.95 and 4p(1 - p) is 0.0975.
    // The deviation divides by n - 1: for 0.5 and 0.7 it is the root of 0.02 / 1, which is 0.1
    // times the root of 2.
    const double pi = std::acos(-1.0);
    // t with 1 and 2 degrees of freedom in closed form: tan(pi (p - 1/2)) and
    // (2p - 1) sqrt(2 / (4 p (1 - p))); the others from a printed table.
    const std::vector<SpreadCase> cases = {
        {{0.5, 0.7}, 0.6, 0.1 * std::sqrt(2.0), std::tan(pi * 0.475)},
        {{0.7, 0.8, 0.9}, 0.8, 0.1, 0.95 * std::sqrt(2.0 / 0.0975)},
        {{0.8, 0.8, 0.8, 0.8}, 0.8, 0.0, 3.182446305},
        {{0.9, 0.7, 0.8, 0.6, 1.0}, 0.8, std::sqrt(0.025), 2.776445105},
        {{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, 0.5, std::sqrt(2.5 / 9), 2.262157163},
    };
    for (const SpreadCase& c : cases) {
        const brevold::RepeatSpread s = brevold::repeatSpread(c.values);
        const std::string what = std::to_string(c.values.size()) + " values";
        EXPECT_NEAR(s.mean, c.mean, 1e-15) << what;
        EXPECT_NEAR(s.deviation, c.deviation, 1e-15) << what;
        // Looser than the bounds above, since the printed values of t have only nine decimals.
        EXPECT_NEAR(s.t, c.t, 1e-9) << what;
        // For 0.7, 0.8 and 0.9 this is about 4.303 * 0.1 / 1.732 = 0.248. The expected upper end
        // is then 1.048, so the interval is not cut off at an accuracy of 1.
        const double half = c.t * c.deviation / std::sqrt(double(c.values.size()));
        EXPECT_NEAR(s.low, c.mean - half, 1e-9) << what;
        EXPECT_NEAR(s.high, c.mean + half, 1e-9) << what;
    }
}

TEST(RepeatSpread, CurveBestTakesTheSmallestOfEqualHighs)
{
    EXPECT_EQ(brevold::curveBest({{1, 0.5}, {2, 0.7}, {3, 0.7}, {4, 0.6}}), (std::pair<int, double>{2, 0.7}));
    // The outer list holds one curve per repeat and the spread is taken per K across them. K 1 has
    // 0.5 and 0.7, and K 2 has 0.7 twice, hence its deviation of exactly 0.
    const auto spread = brevold::curveSpread({{{1, 0.5}, {2, 0.7}}, {{1, 0.7}, {2, 0.7}}});
    ASSERT_EQ(spread.size(), 2u);
    EXPECT_EQ(spread[0].first, 1);
    EXPECT_NEAR(spread[0].second.mean, 0.6, 1e-15);
    EXPECT_NEAR(spread[0].second.deviation, 0.1 * std::sqrt(2.0), 1e-15);
    EXPECT_EQ(spread[1].second.deviation, 0.0);
}

class Repeats : public ::testing::Test {
protected:
    // Each test gets its own copy of the data, so the argument lists can name the file without a
    // path.
    void SetUp() override { dir_.write("thyroid.tab", slurp(BREVOLD_EXAMPLES_DIR "/thyroid.tab")); }
    // A nonzero exit status is recorded as a failure together with the error output, but the text
    // is still returned and the test goes on.
    std::string run(const std::vector<std::string>& args)
    {
        const auto r = runBatch(args, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    brevold::test::TempDir dir_;
};

// The text without the duration lines, which differ from run to run.
std::string withoutTimes(std::string s)
{
    // Only the text up to the line break is removed. The break stays, so the line structure still
    // takes part in the comparison, and the search goes on behind it.
    for (std::size_t at = s.find("Czas pracy: "); at != std::string::npos; at = s.find("Czas pracy: ", at + 1))
        s.erase(at, s.find('\n', at) - at);
    return s;
}

TEST_F(Repeats, OneRepeatIsTheRunOfToday)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--confusion", "--k", "3", "--seed", "5", "thyroid.tab"},
          {"--sweep", "--seed", "5", "thyroid.tab"},
          {"--format", "csv", "--sweep", "--seed", "5", "thyroid.tab"}}) {
        std::vector<std::string> once = args;
        // The option goes to the front, which leaves the rest of the command line identical in
        // both runs.
        once.insert(once.begin(), {"--repeat", "1"});
        EXPECT_EQ(withoutTimes(run(once)), withoutTimes(run(args))) << args[0];
    }
    // The document records the setting, and holds nothing else new.
    json today = json::parse(run({"--format", "json", "--seed", "5", "thyroid.tab"}));
    json once = json::parse(run({"--repeat", "1", "--format", "json", "--seed", "5", "thyroid.tab"}));
    EXPECT_EQ(once["run"]["repeat"], 1);
    // The repeat setting and the running time are taken out, and whatever else differs makes the
    // comparison of the whole documents fail.
    once["run"].erase("repeat");
    for (json* doc : {&today, &once}) {
        (*doc)["run"].erase("seconds");
    }
    EXPECT_EQ(once, today);
}

// Each repeat's block is the single run of its seed, line for line, and so are its numbers.
TEST_F(Repeats, EachRepeatIsTheSingleRunOfItsSeed)
{
    const std::vector<std::string> base = {"--confusion", "--k", "3", "--folds", "3", "thyroid.tab"};
    std::vector<std::string> args = base;
    // The largest 32-bit seed makes the second repeat wrap around to 0.
    args.insert(args.begin(), {"--repeat", "3", "--seed", "4294967295"});
    const std::string text = withoutTimes(run(args));
    args.insert(args.begin(), {"--format", "json"});
    const json doc = json::parse(run(args));
    const json& repeats = doc["repeats"];
    ASSERT_EQ(repeats["runs"].size(), 3u);
    const std::uint32_t seeds[] = {4294967295u, 0u, 1u}; // s, s + 1, ... wrap at 2^32
    // Moves past each block once it is compared, so the headings must follow in order and the
    // summary has to come after the last repeat.
    std::size_t from = 0;
    std::vector<double> means;
    for (int i = 0; i < 3; ++i) {
        const std::string seed = std::to_string(seeds[i]);
        const std::string head = "Powtórzenie " + std::to_string(i + 1) + " z 3, ziarno " + seed + ":\n";
        const std::size_t at = text.find(head, from);
        ASSERT_NE(at, std::string::npos) << head;
        std::vector<std::string> single = base;
        single.insert(single.begin(), {"--seed", seed});
        const std::string expected = withoutTimes(run(single));
        // Cutting the text to the length of the single run's output checks every character of the
        // block, not just parts of it.
        EXPECT_EQ(text.substr(at + head.size(), expected.size()), expected) << "repeat " << i + 1;
        from = at + head.size() + expected.size();

        single.insert(single.begin(), {"--format", "json"});
        // The same single run is done again as JSON, because its numbers there carry full
        // precision.
        const json one = json::parse(run(single));
        const json& entry = repeats["runs"][std::size_t(i)];
        EXPECT_EQ(entry["seed"], seeds[i]);
        EXPECT_EQ(entry["split"], one["split"]);
        EXPECT_EQ(entry["run"]["folds"], one["run"]["folds"]);
        EXPECT_EQ(entry["run"]["kappa"], one["run"]["kappa"]);
        EXPECT_EQ(entry["meanAccuracy"], one["run"]["summary"]["meanAccuracy"]);
        means.push_back(entry["meanAccuracy"]);
    }
    EXPECT_EQ(doc["run"]["repeat"], 3);
    // With repeats, the document's own split is that of the first one.
    EXPECT_EQ(doc["split"], repeats["runs"][0]["split"]);
    const brevold::RepeatSpread s = brevold::repeatSpread(means);
    // Exact equality holds because the numbers survive the JSON text unchanged and the expected
    // spread is computed from the same means in the same order.
    EXPECT_EQ(repeats["meanAccuracy"], s.mean);
    EXPECT_EQ(repeats["standardDeviation"], s.deviation);
    EXPECT_EQ(repeats["interval95"]["low"], s.low);
    EXPECT_EQ(repeats["deviation"], "sample");
    // The summary block closes the report.
    EXPECT_NE(text.find("\nPowtórzenia: 3\n", from), std::string::npos);
}

TEST_F(Repeats, SweepCurvesAndCsvRows)
{
    const std::vector<std::string> args = {"--repeat", "2", "--sweep", "--folds", "2", "--seed", "9", "thyroid.tab"};
    std::vector<std::string> jsonArgs = args;
    jsonArgs.insert(jsonArgs.begin(), {"--format", "json"});
    const json repeats = json::parse(run(jsonArgs))["repeats"];
    // The sweep tries every K from 1 to this size, so it is also the length of each curve and the
    // number of CSV rows per fold.
    const int smallest = 30; // thyroid's smallest class
    ASSERT_EQ(repeats["meanCurve"].size(), std::size_t(smallest));
    for (int K = 1; K <= smallest; ++K) {
        double mean = 0.0;
        for (const json& r : repeats["runs"]) {
            const json& folds = r["run"]["folds"];
            // A repeat's curve is the mean of its two folds at each K, with K 1 at index 0.
            const double curve = (folds[0]["accuracies"][K - 1]["accuracy"].get<double>() +
                                  folds[1]["accuracies"][K - 1]["accuracy"].get<double>()) / 2;
            EXPECT_EQ(r["meanCurve"][K - 1]["accuracy"], curve) << "K=" << K;
            mean += curve / 2;
        }
        // Summing halves may round differently from the tool's own mean over the repeats, hence a
        // tolerance here but not above.
        EXPECT_NEAR(repeats["meanCurve"][K - 1]["accuracy"].get<double>(), mean, 1e-15) << "K=" << K;
    }
    std::vector<std::string> csvArgs = args;
    csvArgs.insert(csvArgs.begin(), {"--format", "csv"});
    std::istringstream csv(run(csvArgs));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "repeat,fold,K,accuracy");
    int rows = 0;
    while (std::getline(csv, line)) {
        // K changes fastest, then the fold, then the repeat. Row 75, counted from 0, is repeat 1 +
        // 75 / 60 = 2, fold 1 + 2 % 2 = 1 and K 1 + 75 % 30 = 16.
        const std::string want = std::to_string(1 + rows / (2 * smallest)) + "," +
                                 std::to_string(1 + rows / smallest % 2) + "," + std::to_string(1 + rows % smallest) + ",";
        EXPECT_EQ(line.substr(0, want.size()), want);
        ++rows;
    }
    // 2 repeats of 2 folds with 30 values of K make 120 rows. Without this check, output cut short
    // after the header would pass.
    EXPECT_EQ(rows, 2 * 2 * smallest);
}

} // namespace
