// The one integer rule and every place that reads integers by it: the K box, class labels
// and split files each take exactly the texts the rule takes.
#include "crossval/runs.h"
#include "report/ktext.h"
#include "data/datafile.h"
#include "data/integer.h"
#include "data/splitfile.h"
#include "testutil.h"

#include <climits>
#include <memory>

namespace brevold {
namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int64_t> value; // as a 32-bit integer; nothing when the rule refuses it
};

const IntegerCase kIntegerCases[] = {
    {"3", 3},
    {"+3", 3},
    {"-3", -3},
    {"007", 7},
    {"-0", 0},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999999", std::nullopt},
    {"+-3", std::nullopt},
    {"-+3", std::nullopt},
    {"--3", std::nullopt},
    {"++3", std::nullopt},
    {" 3", std::nullopt},
    {"3 ", std::nullopt},
    {"\t3", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"3a", std::nullopt},
    {"0x3", std::nullopt},
    {"3.0", std::nullopt},
    {"1e2", std::nullopt},
    {"3-", std::nullopt},
};

class IntegerRule : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRule, RuleAndItsUsersAgree)
{
    const IntegerCase& c = GetParam();
    EXPECT_EQ(parseInteger(c.text, INT32_MIN, INT32_MAX), c.value);

    // The K box: a refused text gives 5, then the value is clamped to 1..smallest class.
    const int smallest = 6;
    const std::int64_t k = std::clamp<std::int64_t>(c.value.value_or(5), 1, smallest);
    EXPECT_EQ(normaliseK(c.text, smallest), k);

    // A class label: a refused text is "Invalid numeric input."; texts with blanks split
    // into two tokens and are left to the other users.
    const std::string text = c.text;
    if (!text.empty() && text.find_first_of(" \t") == std::string::npos) {
        test::TempDir dir;
        const std::string path = dir.write("d.tab", "0.5 " + text + "\n");
        auto ws = std::make_unique<Workspace>();
        std::mt19937 rng(1);
        const LoadResult r = loadDataFile(*ws, path, 2, rng);
        if (!c.value) {
            EXPECT_EQ(r.message, "Invalid numeric input.");
            EXPECT_EQ(r.token, text);
        } else if (*c.value == 1) {
            EXPECT_TRUE(r.ok()) << r.message;
        } else {
            EXPECT_EQ(r.message, "Etykiety klas muszą być liczbami od 1 do liczby klas (1), napotkano: " +
                                     std::to_string(*c.value));
        }

        // An object number in a split file: the rule, then the range of objects 1..4; the
        // other places hold 2, 3 and 4.
        try {
            const FoldSplit split = parseSplit(text + " 2\n3 4\n", 4);
            EXPECT_EQ(c.value, 1);
            EXPECT_EQ(split, (FoldSplit{{1, 2}, {3, 4}}));
        } catch (const SplitError& e) {
            if (c.value && *c.value >= 2 && *c.value <= 4) {
                EXPECT_EQ(e.line, *c.value == 2 ? 1 : 2); // where it comes the second time
                EXPECT_STREQ(e.what(), ("Object " + std::to_string(*c.value) + " appears twice.").c_str());
            } else {
                EXPECT_EQ(e.line, 1);
                EXPECT_STREQ(e.what(), "Not an object number from 1 to 4.");
                EXPECT_EQ(e.token, text);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, IntegerRule, ::testing::ValuesIn(kIntegerCases));

TEST(IntegerRule, RangeIsInclusive)
{
    EXPECT_EQ(parseInteger("2", 2, 6), 2);
    EXPECT_EQ(parseInteger("6", 2, 6), 6);
    EXPECT_EQ(parseInteger("1", 2, 6), std::nullopt);
    EXPECT_EQ(parseInteger("7", 2, 6), std::nullopt);
    EXPECT_EQ(parseInteger("4294967295", 0, 0xFFFFFFFF), 4294967295);
}

} // namespace
} // namespace brevold
