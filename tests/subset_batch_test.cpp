// The ranked subset search as the batch tool's user meets it: its options refused before any
// work with the status that says whose fault it is, and its results in the report, the JSON
// document and the CSV table, each agreeing with the others.
#include "batchrun.h"
#include "testutil.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using brevold::test::Result;
using brevold::test::runBatch;
using brevold::test::f4;
using brevold::test::slurp;
using nlohmann::json;

// The sample, a CSV copy of it with a header, and sets of 40 and 100 attributes, in a scratch
// folder.
class SubsetBatch : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own folder with fresh
    // copies of these files.
    void SetUp() override
    {
        const std::string heart = slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab");
        // An example that could not be read would otherwise surface later as puzzling failures of
        // the tool.
        ASSERT_FALSE(heart.empty());
        dir.write("heart.tab", heart);
        std::string csv = "age,sex,cp,trestbps,chol,fbs,restecg,thalach,exang,oldpeak,slope,ca,thal,class\n";
        std::istringstream in(heart);
        // Splits each line on white space and joins the values with commas, so both files carry
        // the same data and differ in the header. That lets the tests name attributes in one and
        // show the refusal of names in the other.
        for (std::string line; std::getline(in, line);) {
            std::istringstream values(line);
            std::string row;
            for (std::string v; values >> v;)
                row += (row.empty() ? "" : ",") + v;
            csv += row + "\n";
        }
        dir.write("heart.csv", csv);
        // Value (o * po + a * pa) % m of object o's attribute a, and two classes in turn.
        const auto grid = [](int objects, int attrs, int po, int pa, int m) {
            std::string text;
            for (int o = 0; o < objects; ++o) {
                for (int a = 0; a < attrs; ++a)
                    text += std::to_string((o * po + a * pa) % m) + " ";
                text += std::to_string(1 + o % 2) + "\n";
            }
            return text;
        };
        dir.write("wide.tab", grid(20, 40, 7, 3, 11));
        dir.write("hundred.tab", grid(12, 100, 5, 7, 13));
        dir.write("vast.tab", grid(20, 100, 5, 3, 7)); // a range past what 64 bits count
    }
    // Runs the tool in the scratch folder, which is why the tests give bare file names.
    Result run(std::vector<std::string> args) { return runBatch(args, dir.path()); }

    brevold::test::TempDir dir;
};

TEST_F(SubsetBatch, RefusalsComeBeforeAnyWorkWithTheirStatus)
{
    // Each row holds the arguments, the exit status and the message. Status 2 goes with options
    // that are wrong whatever the data, status 1 with those that fail against the file, whose name
    // then opens the message. The count for wide.tab is the number of subsets of 1 to 20 out of 40
    // attributes: 2^39 plus half of C(40,20), less the empty one, is 618679078297.
    brevold::test::expectRefusals({
        {{"--top", "3", "heart.tab"}, 2, "--top: has no effect without --search"},
        {{"--min-attrs", "2", "heart.tab"}, 2, "--min-attrs: has no effect without --search"},
        {{"--search", "fixed", "--min-attrs", "5", "--max-attrs", "3", "heart.tab"}, 2,
         "--min-attrs 5 is above --max-attrs 3: no subset has such a size"},
        {{"--search", "fixed", "--require", "2,4", "--exclude", "1,2", "heart.tab"}, 2,
         "--exclude: attribute 2 is also required (--require)"},
        {{"--search", "every", "--require", "1,2,3", "--max-attrs", "2", "heart.tab"}, 2,
         "--require: 3 attributes required, but no subset has more than 2 (--max-attrs)"},
        {{"--search", "fixed", "--require", "0", "heart.tab"}, 2,
         "--require: expected an attribute number from 1 to 16777216, got \"0\""},
        {{"--search", "fixed", "--exclude", "1,,2", "heart.tab"}, 2, "--exclude: expected attribute numbers from 1"},
        {{"--search", "fixed", "--max-attrs", "16777217", "heart.tab"}, 2,
         "--max-attrs: expected a whole number from 0 to 16777216, got \"16777217\""},
        {{"--search", "fixed", "--top", "0", "heart.tab"}, 2, "--top: expected a whole number from 1 to 10000"},
        {{"--search", "fixed", "--require", "weight", "heart.csv"}, 1,
         "heart.csv: --require: no attribute named \"weight\" in the data"},
        {{"--search", "fixed", "--require", "age", "heart.tab"}, 1,
         "heart.tab: --require: no attribute named \"age\" in the data (its file names none: give numbers from 1)"},
        {{"--search", "fixed", "--exclude", "14", "heart.tab"}, 1,
         "heart.tab: --exclude: attribute 14, but the data has 13 attributes"},
        {{"--search", "fixed", "--require", "age", "--exclude", "1", "heart.csv"}, 1,
         "heart.csv: --exclude: attribute 1 (\"age\") is also required (--require)"},
        {{"--search", "fixed", "--min-attrs", "14", "heart.tab"}, 1,
         "heart.tab: --min-attrs: no subset has 14 attributes: the data has 13"},
        {{"--search", "fixed", "--min-attrs", "12", "--exclude", "chol,sex", "heart.csv"}, 1,
         "heart.csv: --min-attrs: no subset has 12 attributes: the data has 13, 11 of them not excluded"},
        {{"--search", "fixed", "--max-attrs", "20", "wide.tab"}, 1,
         "wide.tab: The search would take 618679078297 subsets, more than the limit of 2147483648: about "},
        {{"--search", "fixed", "--max-attrs", "50", "vast.tab"}, 1,
         "vast.tab: The search would take about 6.8e29 subsets, more than the limit of 2147483648: about "},
        {{"--search", "fixed", "--top", "5", "wide.tab"}, 1,
         "wide.tab: Maksymalna liczba atrybutow dla przeszukiwania wynosi: 31. A narrower range takes any number "
         "of attributes: narrow it with --max-attrs, --require or --exclude.\n"},
    }, dir.path());
}


TEST_F(SubsetBatch, RankedResultsAgreeInReportJsonAndCsv)
{
    const std::vector<std::string> args = {"--seed", "5", "--folds", "3", "--no-log", "--search", "fixed",
                                           "--max-attrs", "2", "--exclude", "chol", "--top", "6", "heart.csv"};
    std::vector<std::string> jsonArgs = args, csvArgs = args;
    // The format goes in front so that the file name stays the last argument. Apart from the
    // format the three runs are identical, which is what makes their results comparable.
    jsonArgs.insert(jsonArgs.begin(), {"--format", "json"});
    csvArgs.insert(csvArgs.begin(), {"--format", "csv"});
    const Result text = run(args), doc = run(jsonArgs), table = run(csvArgs);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(doc.status, 0) << doc.err;
    ASSERT_EQ(table.status, 0) << table.err;
    const json s = json::parse(doc.out).at("search");

    // Without chol 12 attributes remain: 12 subsets of one and 12 * 11 / 2 = 66 of two, 78 in all.
    EXPECT_EQ(s.at("subsets"), 12 + 66);
    const json& top = s.at("top");
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(top[0].at("accuracy"), s.at("best").at("accuracy"));
    EXPECT_EQ(top[0].at("mask"), s.at("best").at("mask"));
    // The expected table is rebuilt from the JSON document, so the two outputs are held to the
    // same digits as well as the same ranking.
    std::string csv = "rank,accuracy,K,size,mask,attributes\n";
    for (std::size_t i = 0; i < top.size(); ++i) {
        const json& e = top[i];
        const std::string mask = e.at("mask");
        // chol is the fifth attribute, at index 4 of the mask.
        EXPECT_EQ(mask[4], '0') << "chol is excluded";
        EXPECT_LE(e.at("size").get<int>(), 2);
        EXPECT_EQ(e.at("attributes").size(), e.at("size").get<std::size_t>());
        if (i > 0) {
            EXPECT_LE(e.at("accuracy").get<double>(), top[i - 1].at("accuracy").get<double>());
        }
        std::string names;
        for (const json& n : e.at("attributes"))
            names += (names.empty() ? "" : ";") + n.get<std::string>();
        csv += std::to_string(i + 1) + "," + e.at("accuracy").dump() + "," + e.at("K").dump() + "," +
               e.at("size").dump() + "," + mask + ",\"" + names + "\"\n";
        // The report separates names with a comma and a space, the CSV with a semicolon inside
        // quotes, so each needs its own list.
        std::string list;
        for (const json& n : e.at("attributes"))
            list += (list.empty() ? "" : ", ") + n.get<std::string>();
        const std::string line = std::to_string(i + 1) + ". Total accuracy=" + f4(e.at("accuracy")) +
                                 "   K=5   Rozmiar=" + e.at("size").dump() + "   Atrybuty=" + mask + " (" + list + ")";
        // The line breaks on both sides make this match a whole line, so a longer line that merely
        // contains the text does not count.
        EXPECT_NE(text.out.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(table.out, csv);
    EXPECT_NE(text.out.find("\nLiczba podzbiorów atrybutów: 78\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nNajlepsze podzbiory: 6\n"), std::string::npos);

    const json& ranking = s.at("attributeRanking");
    // All 13 attributes are ranked, the excluded one included. As chol can be in no listed subset,
    // the last count has to be 0.
    ASSERT_EQ(ranking.size(), 13u);
    for (std::size_t i = 1; i < ranking.size(); ++i)
        EXPECT_GE(ranking[i - 1].at("count").get<int>(), ranking[i].at("count").get<int>());
    EXPECT_EQ(ranking.back().at("count"), 0);

    const json& pick = s.at("parsimonious");
    ASSERT_TRUE(pick.is_object());
    // The parsimonious pick may be less accurate than the best, but by no more than one standard
    // error, and it may not be larger. With a best of 0.85 and an error of 0.02, a smaller subset
    // at 0.84 qualifies.
    EXPECT_LE(pick.at("size").get<int>(), top[0].at("size").get<int>());
    const double best = top[0].at("accuracy");
    EXPECT_LE(best - pick.at("accuracy").get<double>(), s.at("standardError").get<double>());

    // The last fold is the searched one: its check is the search's own result, bit for bit.
    for (const char* which : {"best", "parsimonious"}) {
        const json& check = s.at("otherFolds").at(which);
        ASSERT_EQ(check.at("folds").size(), 3u) << which;
        // Comparing with a std::string compares the text; two char pointers would compare
        // addresses.
        const json& mine = which == std::string("best") ? top[0] : pick;
        EXPECT_EQ(check.at("mask"), mine.at("mask"));
        EXPECT_EQ(check.at("folds")[2].at("accuracy"), mine.at("accuracy")) << which;
        double sum = 0;
        for (const json& f : check.at("folds"))
            sum += f.at("accuracy").get<double>();
        // Exact equality of doubles holds here only if the tool adds the folds in the same order
        // and divides once at the end.
        EXPECT_EQ(check.at("meanAccuracy").get<double>(), sum / 3) << which;
    }
}

// The exhaustive search of groups ranks as the walk of every mask does once the masks that
// split a group are left out, and counts its subsets so; one-hot indicators form groups of
// their own.
TEST_F(SubsetBatch, GroupsRankAsTheWalkOfEveryMaskLeftWithWholeGroups)
{
    const std::vector<std::string> common = {"--format", "json", "--seed", "5", "--no-log", "--search", "fixed",
                                             "--k", "3"};
    // Returns a null document when the run fails. GoogleTest's ASSERT macros need a function
    // returning void, so the failure is recorded with EXPECT and the callers test for null.
    const auto search = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? json::parse(r.out).at("search") : json();
    };
    // One group is given by names and the other by numbers: cp and trestbps are attributes 3 and
    // 4, the other group is 6, 7 and 8. With the eight single attributes that makes 10 units.
    const json grouped = search({"--group", "chest=cp,trestbps", "--group", "g=6,7,8", "--top", "40", "heart.csv"});
    // 8191 is 2^13 - 1, so this list holds every non-empty subset of the 13 attributes and nothing
    // the filter below needs is cut off.
    const json all = search({"--min-attrs", "1", "--top", "8191", "heart.csv"});
    ASSERT_FALSE(grouped.is_null() || all.is_null());
    EXPECT_EQ(grouped.at("subsets"), (1 << 10) - 1); // 10 units, the empty subset left out
    std::vector<json> want;
    for (const json& e : all.at("top")) {
        const std::string m = e.at("mask");
        // Keeps masks in which each group is all in or all out. One with cp but not trestbps, for
        // instance, is dropped. The order of the full list carries over, so places can be compared
        // one by one.
        if (m[2] == m[3] && m[5] == m[6] && m[6] == m[7] && want.size() < 40)
            want.push_back(e);
    }
    ASSERT_EQ(grouped.at("top").size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(grouped.at("top")[i].at("mask"), want[i].at("mask")) << "place " << i;
        EXPECT_EQ(grouped.at("top")[i].at("accuracy"), want[i].at("accuracy")) << "place " << i;
        EXPECT_EQ(grouped.at("top")[i].at("K"), want[i].at("K")) << "place " << i;
    }

    std::string nominal = "x,y,colour,class\n";
    const char* colours[] = {"red", "green", "blue"};
    // Class 2 goes to the red objects and to those with x equal to 1: object 1 is "1,1,green,2"
    // and object 2 is "2,2,blue,1".
    for (int o = 0; o < 30; ++o)
        nominal += std::to_string(o % 7) + "," + std::to_string(o % 4) + "," + colours[o % 3] + "," +
                   std::to_string(1 + (o % 3 == 0 || o % 7 == 1)) + "\n";
    dir.write("nominal.csv", nominal);
    const json onehot = search({"--nominal", "onehot", "--top", "7", "nominal.csv"});
    ASSERT_FALSE(onehot.is_null());
    EXPECT_EQ(onehot.at("subsets"), 7); // x, y and the colour's three indicators as one
    // Seven entries were asked for and seven subsets exist, so the loop checks every one of them.
    ASSERT_EQ(onehot.at("top").size(), 7u);
    for (const json& e : onehot.at("top")) {
        const std::string m = e.at("mask");
        // The indicators take places 3 to 5 of the mask, after x and y, and must be switched
        // together.
        EXPECT_TRUE(m[2] == m[3] && m[3] == m[4]) << m;
    }
}

TEST_F(SubsetBatch, EveryKRanksDistinctSubsetsEachAtItsBestK)
{
    const Result doc = run({"--format", "json", "--seed", "3", "--search", "every", "--max-attrs", "4", "--top", "20",
                            "heart.tab"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    const json s = json::parse(doc.out).at("search");
    const json& top = s.at("top");
    ASSERT_EQ(top.size(), 20u);
    std::set<std::string> masks;
    // insert() reports false for a mask already in the set. A subset has an accuracy at each K, so
    // without keeping just its best K it could fill several places.
    for (const json& e : top)
        EXPECT_TRUE(masks.insert(e.at("mask").get<std::string>()).second) << e.dump() << " listed twice";
    // Each count of the ranking is of subsets: at most the 20 listed.
    for (const json& c : s.at("attributeRanking"))
        EXPECT_LE(c.at("count").get<int>(), 20) << c.dump();
    EXPECT_EQ(top[0].at("mask"), s.at("best").at("mask"));
    EXPECT_EQ(top[0].at("K"), s.at("best").at("K"));
}

TEST_F(SubsetBatch, TheEmptySubsetIsRankedOnlyWithMinAttrsZero)
{
    // The expected counts follow from the sizes allowed: 13 single attributes, 2^13 - 1 = 8191
    // non-empty subsets, and 100 + 4950 + 161700 = 166750 subsets of one to three out of 100. A
    // minimum of 0 adds exactly one. Rows without --top list a single subset, the best, so the
    // empty one can be the pick without being listed.
    const struct {
        std::vector<std::string> args;
        int subsets;
        int listed;
        bool listedEmpty; // the empty subset among the listed
        bool pickedEmpty; // the empty subset the parsimonious pick
    } cases[] = {
        {{"--max-attrs", "1", "--top", "20", "heart.tab"}, 13, 13, false, false},
        {{"--min-attrs", "0", "--max-attrs", "1", "--top", "20", "heart.tab"}, 14, 14, true, false},
        // The whole walk, keeping all but the empty subset.
        {{"--top", "10000", "heart.tab"}, 8191, 8191, false, false},
        {{"--min-attrs", "0", "--top", "10000", "heart.tab"}, 8192, 8192, true, false},
        // As the README counts: all subsets of at most 3 of 100 attributes. On these sets the
        // empty subset lies within a standard error of the best.
        {{"--max-attrs", "3", "hundred.tab"}, 166750, 1, false, false},
        {{"--min-attrs", "0", "--max-attrs", "3", "hundred.tab"}, 166751, 1, false, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--format", "json", "--seed", "2", "--search", "fixed"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The whole command goes into each failure message, as the rows share one loop.
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << line << r.err;
        const json s = json::parse(r.out).at("search");
        EXPECT_EQ(s.at("subsets"), c.subsets) << line;
        // Stops the test when the length is wrong, before the entries are examined.
        ASSERT_EQ(s.at("top").size(), std::size_t(c.listed)) << line;
        bool listedEmpty = false;
        for (const json& e : s.at("top"))
            listedEmpty = listedEmpty || e.at("size") == 0;
        EXPECT_EQ(listedEmpty, c.listedEmpty) << line;
        EXPECT_EQ(s.at("parsimonious").at("size") == 0, c.pickedEmpty) << line;
        // Even where the empty subset takes part, the best one must hold at least one attribute on
        // these sets.
        EXPECT_NE(s.at("best").at("mask").get<std::string>().find('1'), std::string::npos) << line;
    }
}

TEST_F(SubsetBatch, WithoutItsOptionsTheSearchKeepsItsOutput)
{
    // A fixed-K search: a sanitizer build runs an every-K search of every subset past the
    // batch runner's 30 s.
    const Result doc = run({"--format", "json", "--seed", "5", "--search", "fixed", "--slots", "2", "heart.tab"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    // ordered_json keeps the keys in the order of the document, where plain json would sort them,
    // so the order is checked too.
    const nlohmann::ordered_json search = nlohmann::ordered_json::parse(doc.out).at("search");
    std::vector<std::string> keys;
    for (const auto& item : search.items())
        keys.push_back(item.key());
    // An exact list: keys such as "subsets", "top" or "parsimonious" must not appear when none of
    // the ranking options is given.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "slots", "K", "best", "seconds"}));
    const Result text = run({"--seed", "5", "--no-log", "--search", "fixed", "heart.tab"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The same holds for the report, where the subset count and the list of best subsets stay out.
    EXPECT_EQ(text.out.find("Liczba podzbiorów"), std::string::npos);
    EXPECT_EQ(text.out.find("Najlepsze podzbiory"), std::string::npos);
}

TEST_F(SubsetBatch, RankedListWithoutSlotsIsTheSameForEveryThreadCount)
{
    // Small whole values: many subsets tie, also across the slots of a slot count that
    // followed the threads.
    std::string tied;
    for (int o = 0; o < 30; ++o) {
        // The third value also gains o % 3, which follows the class, so it tells something about
        // it. For object 1 it is (7 + 6 + 2) % 4 + 1 = 4; the other values lie between 0 and 3.
        for (int a = 0; a < 8; ++a)
            tied += std::to_string((o * 7 + a * 3 + o * a) % 4 + (a == 2 ? o % 3 : 0)) + " ";
        tied += std::to_string(1 + o % 3) + "\n";
    }
    dir.write("tied.tab", tied);
    for (const char* kind : {"fixed", "every"}) {
        // Set by the one-thread run of each kind; the runs with 2 and 4 threads are held against
        // it.
        std::string first;
        for (const char* threads : {"1", "2", "4"}) {
            const Result r = run({"--seed", "3", "--no-log", "--search", kind, "--top", "12", "--threads", threads,
                                  "--format", "json", "tied.tab"});
            ASSERT_EQ(r.status, 0) << r.err;
            json search = json::parse(r.out).at("search");
            // The elapsed time differs from run to run. Everything else in the section must be
            // equal, the order of tied subsets included.
            search.erase("seconds");
            if (first.empty())
                first = search.dump();
            EXPECT_EQ(search.dump(), first) << kind << ", " << threads << " threads";
        }
    }
}

} // namespace
