// The ranked search's computations and report lines on hand-made ranked lists, and the subset
// options resolved against a data file's attributes.
#include "batch/subsetoptions.h"
#include "batch/topreport.h"
#include "testutil.h"

#include <cmath>

namespace brevold {
namespace {

// The mask has one character per attribute, read from the left, with '1' for a chosen one, so
// "0110" picks attributes 2 and 3.
RankedMask ranked(double acc, int K, const std::string& mask) { return {acc, K, mask}; }

TEST(AttributeRanking, CountsEachAttributeMostFirstThenByNumber)
{
    // Attribute 2 is in all three masks and counts 3; attributes 1 and 4 come only from "1101" and
    // 3 only from "0110". These three tie at 1, so their number decides the order.
    const std::vector<RankedMask> top = {ranked(0.9, 3, "0110"), ranked(0.9, 1, "0100"), ranked(0.8, 2, "1101")};
    const std::vector<AttributeCount> got = attributeRanking(top, 4);
    const std::vector<std::pair<int, int>> want = {{2, 3}, {1, 1}, {3, 1}, {4, 1}};
    // Stops the test on a size mismatch, because the loop indexes got by the positions of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].attribute, want[i].first) << i;
        EXPECT_EQ(got[i].count, want[i].second) << i;
    }
    // No ranked mask: every attribute with 0, in number order.
    const std::vector<AttributeCount> none = attributeRanking({}, 3);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[2].attribute, 3);
    EXPECT_EQ(none[2].count, 0);
}

// The pick is the smallest size whose accuracy reaches the best accuracy minus its standard error.
// With 0.8 over 100 queries the bar is 0.76: 0.77 at one attribute passes, 0.759 does not and the
// best mask itself stays.
TEST(ParsimoniousPick, FewestAttributesWithinOneStandardErrorOfTheBest)
{
    // se of 0.8 over 100 queries: sqrt(0.8 * 0.2 / 100) = 0.04.
    const struct {
        const char* name;
        // The index is the number of attributes, starting with the empty subset at 0. An entry
        // with K 0 and an empty mask stands for a size without a result and must not be picked.
        std::vector<RankedMask> perSize;
        int queries;
        std::string want; // the mask, empty for none
    } cases[] = {
        {"SmallerWithin", {ranked(0.5, 1, "000"), ranked(0.77, 2, "100"), ranked(0.8, 1, "110"), ranked(0.79, 3, "111")},
         100, "100"},
        {"SmallerJustOutside", {ranked(0.5, 1, "000"), ranked(0.759, 2, "100"), ranked(0.8, 1, "110"), ranked(0.79, 3, "111")},
         100, "110"},
        {"SizeWithoutResultSkipped", {{0.0, 0, ""}, ranked(0.5, 4, "0100"), ranked(0.8, 1, "1100")}, 100, "1100"},
        // se of 0.5 over 1 query is 0.5: exactly one error away is within.
        {"WithinIncludesTheBoundary", {ranked(0.0, 1, "00"), ranked(0.5, 1, "10")}, 1, "00"},
        {"PerfectBestHasNoError", {ranked(0.99, 1, "10"), ranked(1.0, 1, "11")}, 1000, "11"},
        {"NoResult", {{0.0, 0, ""}, {0.0, 0, ""}}, 100, ""},
    };
    for (const auto& c : cases) {
        const std::optional<RankedMask> got = parsimoniousPick(c.perSize, c.queries);
        // A missing pick is turned into an empty string, so that the NoResult case can share this
        // comparison.
        EXPECT_EQ(got ? got->mask : "", c.want) << c.name;
    }
    // The comparison is exact, so the expected value is written as 1.0 - 0.8: in doubles that
    // differs slightly from the literal 0.2.
    EXPECT_EQ(standardError(0.8, 100), std::sqrt(0.8 * (1.0 - 0.8) / 100));
}

TEST(SubsetLimit, RefusesAboveTwoToTheThirtyFirstWithTheEstimate)
{
    // The limit itself is still allowed, and an empty string means no refusal.
    EXPECT_EQ(subsetLimitRefusal(kMaxSubsets, 1000, 2), "");
    // One subset over the limit: 2147483649 / 1000 per second is about 2147484 s, or 24.9 days,
    // shown as 25.
    EXPECT_EQ(subsetLimitRefusal(kMaxSubsets + 1, 1000, 1),
              "The search would take 2147483649 subsets, more than the limit of 2147483648: about 25 days on 1 "
              "thread at 1000 subsets/s each, measured on these sets. Narrow it with --max-attrs, --require or "
              "--exclude.");
    // No rate: no estimate.
    EXPECT_EQ(subsetLimitRefusal(std::uint64_t(1) << 40, 0, 2),
              "The search would take 1099511627776 subsets, more than the limit of 2147483648. Narrow it with "
              "--max-attrs, --require or --exclude.");
    // The window asks above an hour and refuses what the batch tool refuses.
    EXPECT_EQ(subsetVerdict(double(kMaxSubsets), 3600), SubsetVerdict::Start);
    EXPECT_EQ(subsetVerdict(double(kMaxSubsets), 3601), SubsetVerdict::Confirm);
    // A negative time does not lead to a question; the search starts as long as the count is
    // within the limit.
    EXPECT_EQ(subsetVerdict(double(kMaxSubsets), -1), SubsetVerdict::Start);
    // The count is decided before the time: one subset too many is refused even at an estimated
    // second.
    EXPECT_EQ(subsetVerdict(double(kMaxSubsets) + 1, 1), SubsetVerdict::Refuse);
    // Past what 64 bits count, and past what a double holds exactly: the count in scientific form.
    SubsetRange half;
    // Subsets of at most 50 out of 100 attributes are half of 2^100 plus half of the middle
    // binomial coefficient: about 6.34e29 + 0.50e29 = 6.84e29.
    half.maxAttrs = 50;
    EXPECT_EQ(subsetLimitRefusal(subsetCountReal(100, half), 0, 1),
              "The search would take about 6.8e29 subsets, more than the limit of 2147483648. Narrow it with "
              "--max-attrs, --require or --exclude.");
    // The switch to scientific form comes at 2^53 = 9007199254740992, from where doubles no longer
    // hold every integer. 9.96e29 checks the carry: its mantissa rounds to 10.0 and must appear as
    // 1.0e30.
    const struct {
        double count;
        const char* text;
    } counts[] = {{9007199254740991.0, "9007199254740991"}, {9007199254740992.0, "about 9.0e15"},
                  {9.96e29, "about 1.0e30"}, {std::ldexp(1.0, 100), "about 1.3e30"}};
    for (const auto& c : counts)
        EXPECT_EQ(subsetCountText(c.count), c.text) << c.count;
    // Times below a second show as 1 s, never 0 s. The unit changes at exactly 60 s, and a year
    // counts as 365.25 days.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0.2, "1 s"}, {59, "59 s"}, {60, "1.0 min"}, {5400, "1.5 h"}, {86400 * 12, "12 days"},
                     {365.25 * 86400 * 850, "850 years"}};
    for (const auto& d : durations)
        EXPECT_EQ(roughDuration(d.seconds), d.text) << d.seconds;
}

TEST(SubsetOptions, ResolvedOnTheDataOrRefusedNamingTheItem)
{
    // Attribute 3 has no name and is reached by number, "dup" is ambiguous, and "sex" is also the
    // start of "sex2", so names have to match whole: excluding "age" and "sex" leaves 5 of 7.
    const std::vector<std::string> names = {"age", "sex", "", "chol", "sex2", "dup", "dup"};
    const struct {
        const char* name;
        std::optional<int> minAttrs, maxAttrs;
        std::vector<std::string> required, excluded;
        // Numbers count from 1 and come out ascending without repeats: "chol", "1" and "age" give
        // {1, 4}, since "1" and "age" are the same attribute.
        std::vector<int> wantRequired, wantExcluded;
        // Without a maximum, or with one above the attribute count, this is the count, 7. The 0 in
        // refused cases is not compared.
        int wantMax;
        std::string refusal;
    } cases[] = {
        {"Defaults", {}, {}, {}, {}, {}, {}, 7, ""},
        {"NamesAndNumbersSortedOnce", 1, 3, {"chol", "1", "age"}, {"sex2", "3"}, {1, 4}, {3, 5}, 3, ""},
        {"MaxAboveTheCountIsTheCount", {}, 50, {}, {}, {}, {}, 7, ""},
        {"UnknownName", {}, {}, {"weight"}, {}, {}, {}, 0, "--require: no attribute named \"weight\" in the data"},
        {"NumberBeyondTheData", {}, {}, {}, {"8"}, {}, {}, 0,
         "--exclude: attribute 8, but the data has 7 attributes"},
        {"SharedName", {}, {}, {"dup"}, {}, {}, {}, 0, "--require: several attributes are named \"dup\"; give its number"},
        {"RequiredByNameAlsoExcluded", {}, {}, {"chol"}, {"4"}, {}, {}, 0,
         "--exclude: attribute 4 (\"chol\") is also required (--require)"},
        {"MoreRequiredThanMax", {}, 1, {"age", "sex"}, {}, {}, {}, 0,
         "--require: 2 attributes required, but no subset has more than 1 (--max-attrs)"},
        {"MinAboveWhatExclusionLeaves", 6, {}, {}, {"age", "sex"}, {}, {}, 0,
         "--min-attrs: no subset has 6 attributes: the data has 7, 5 of them not excluded"},
    };
    for (const auto& c : cases) {
        BatchOptions o;
        o.minAttrs = c.minAttrs;
        o.maxAttrs = c.maxAttrs;
        o.required = c.required;
        o.excluded = c.excluded;
        std::string refusal;
        const SubsetRange r = resolveSubsets(o, 7, names, refusal);
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // After a refusal only the message matters; the returned range is not checked.
        if (!c.refusal.empty())
            continue;
        EXPECT_EQ(r.required, c.wantRequired) << c.name;
        EXPECT_EQ(r.excluded, c.wantExcluded) << c.name;
        EXPECT_EQ(r.minAttrs, c.minAttrs.value_or(0)) << c.name;
        EXPECT_EQ(r.maxAttrs, c.wantMax) << c.name;
    }
}

TEST(TopReport, LinesAfterTheSearchInTheReportsNumberFormat)
{
    TopResults t;
    // The last name ends in a control character, which the report must print as the visible text
    // \x1B.
    t.names = {"age", "Atrybut 2", "chol\x1b"};
    t.top = {ranked(0.8, 3, "101"), ranked(0.75, 1, "001")};
    t.ranking = attributeRanking(t.top, 3);
    t.standardError = 0.04;
    // Set by hand, not computed: 0.75 is below 0.8 - 0.04, and the report still prints the mask it
    // is given.
    t.parsimonious = t.top[1];
    // K per fold, accuracy per fold, then the mean: (0.7 + 0.8) / 2 = 0.75.
    t.bestFolds = {{3, 3}, {0.7, 0.8}, 0.75};
    t.parsimoniousFolds = FoldCheck{{1, 1}, {0.6, 0.75}, 0.675};
    test::VectorSink sink;
    // The comma is the decimal separator, so 0.8 is printed as 0,8000.
    Report report(sink, ',');
    reportTop(report, t);
    const std::vector<std::string> want = {
        "",
        "Najlepsze podzbiory: 2",
        "1. Total accuracy=0,8000   K=3   Rozmiar=2   Atrybuty=101 (age, chol\\x1B)",
        "2. Total accuracy=0,7500   K=1   Rozmiar=1   Atrybuty=001 (chol\\x1B)",
        "",
        "Ranking atrybutów (w ilu z 2 najlepszych):",
        "3. chol\\x1B: 2",
        "1. age: 1",
        "2. Atrybut 2: 0",
        "",
        "Podzbiór oszczędny (najmniejszy w granicy błędu standardowego 0,0400 od najlepszej dokładności):",
        "Total accuracy=0,7500   K=1   Rozmiar=1   Atrybuty=001 (chol\\x1B)",
        "",
        "Sprawdzenie na każdym foldzie jako bazie wiedzy:",
        "Najlepszy:",
        "Fold: 1    K=3   Total accuracy=0,7000",
        "Fold: 2    K=3   Total accuracy=0,8000",
        "ACC sr.=0,7500",
        "Oszczędny:",
        "Fold: 1    K=1   Total accuracy=0,6000",
        "Fold: 2    K=1   Total accuracy=0,7500",
        "ACC sr.=0,6750",
    };
    // Compares the whole list, so blank lines and the order of the sections count too.
    EXPECT_EQ(sink.lines, want);
    // A chosen attribute with an empty name is called "Atrybut" and its number. The mask is longer
    // than the name list here, but its fourth position is not chosen.
    EXPECT_EQ(maskAttributes("0110", {"a", "", "c"}), (std::vector<std::string>{"Atrybut 2", "c"}));
}

} // namespace
} // namespace brevold
