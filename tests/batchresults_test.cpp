// The batch tool's machine-readable results against its own report: every number of the JSON
// document and of the CSV table must be the one the report text prints, and the confusion
// matrices must add up to the accuracies. Runs the built program on the sample data.
#include "batchrun.h"

#include "classifier/evaluationmethod.h"
#include "data/datafile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <utility>

namespace {

using nlohmann::json;
using brevold::test::runBatch;
using brevold::test::f4;
using brevold::test::slurp;


// A string comes back without its quotes, which dump() would add; a number comes back as JSON
// writes it, so 7 gives "7".
std::string str(const json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // rfind with position 0 can match only at the start of the line, so a prefix that occurs
    // further along does not count.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

using Matrix = std::vector<std::vector<int>>;

// The matrix under the line `title` of the confusion report: a header of class numbers, then
// one row per class, its number first.
Matrix matrixAfter(const std::string& text, const std::string& title, int classes)
{
    // The leading newline ties the match to the start of a line. The title is then looked for only
    // from here on, so a like line earlier in the output is not taken for it.
    const std::size_t report = text.find("\nMacierz pomyłek");
    EXPECT_NE(report, std::string::npos) << "no confusion report";
    const std::size_t at = text.find("\n" + title + "\n", report);
    EXPECT_NE(at, std::string::npos) << "no " << title;
    // The 2 skips the newline on each side of the title. A missing title gives an empty stream, so
    // the caller gets an empty matrix and a failed comparison instead of an exception from substr.
    std::istringstream in(at == std::string::npos ? "" : text.substr(at + title.size() + 2));
    std::string line;
    std::getline(in, line); // the predicted classes
    Matrix m;
    for (int a = 1; a <= classes && std::getline(in, line); ++a) {
        std::istringstream row(line);
        int label = 0;
        row >> label;
        EXPECT_EQ(label, a) << line;
        // Cells start at zero, so a row that is too short leaves zeros at its end instead of stray
        // values.
        std::vector<int> cells(static_cast<std::size_t>(classes));
        for (int& c : cells)
            row >> c;
        m.push_back(cells);
    }
    return m;
}

// A scratch folder with the two samples and one split of each, dealt once, so that every run
// of a test classifies the same folds.
class BatchResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
        dir_.write("thyroid.tab", slurp(BREVOLD_EXAMPLES_DIR "/thyroid.tab"));
        for (const char* data : {"heart", "thyroid"}) {
            const std::string split = std::string(data) + ".split";
            const json doc =
                runJson({"--seed", "11", "--folds", "3", "--save-split", split, std::string(data) + ".tab"});
            // A dealt split names its seed, and holds what the saved file holds.
            EXPECT_EQ(doc["split"]["seed"], 11);
            EXPECT_EQ(doc["split"]["objects"], splitFile(split));
        }
    }
    std::string run(std::vector<std::string> args)
    {
        const auto r = runBatch(args, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // Nothing but warnings: a sweep's best K can lie above a class's count in a fold.
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);)
            EXPECT_EQ(line.rfind("brevold-batch: warning: ", 0), 0u) << line;
        return r.out;
    }
    // The whole standard output must be one document: parse throws on anything else.
    json runJson(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--format", "json"});
        return json::parse(run(args));
    }
    json splitFile(const std::string& name) const
    {
        json folds = json::array();
        std::istringstream in(slurp(dir_.path() / name));
        for (std::string line; std::getline(in, line);) {
            json fold = json::array();
            std::istringstream nums(line);
            for (int o; nums >> o;)
                fold.push_back(o);
            folds.push_back(fold);
        }
        return folds;
    }
    brevold::test::TempDir dir_;
};

// Every report line that carries a number of the run, rebuilt from the document; a sweep's
// per-K lines only when `logged`.
void expectReportOf(const json& doc, const std::string& text, bool logged)
{
    const json& data = doc["data"];
    const std::pair<std::string, const char*> stats[] = {{"Liczba obiektów: ", "objects"},
                                                         {"Liczba atrybutów: ", "attributes"},
                                                         {"Liczba klas: ", "classes"},
                                                         {"Największa klasa: ", "largestClass"},
                                                         {"Najmniejsza klasa: ", "smallestClass"}};
    // The expected value is a vector of one line, so a line that is missing or printed twice fails
    // as well as a wrong number.
    for (const auto& [line, key] : stats)
        EXPECT_EQ(linesStarting(text, line), std::vector{line + str(data[key])});

    const json& run = doc["run"];
    const std::string mask = run["mask"];
    const bool sweep = run["kind"] == "sweep";
    std::vector<std::string> kLines, totals, processed, foldLines, summary, attrs;
    // Expected lines are gathered by their prefix, in the order the report must print them. Folds
    // are counted from 0 in the document and from 1 in the report.
    for (std::size_t i = 0; i < run["folds"].size(); ++i) {
        const json& fold = run["folds"][i];
        const std::string f = std::to_string(i + 1);
        const std::string bestK = str(fold["best"]["K"]);
        const std::string bestAcc = f4(fold["best"]["accuracy"]);
        // A sweep's lines name their K, while a fixed K's lines carry the accuracy alone. For an
        // unlogged sweep kLines stays empty, so the check below demands that no line at all starts
        // with "K=".
        for (const json& a : fold["accuracies"]) {
            if (sweep && logged)
                kLines.push_back("K=" + str(a["K"]) + "   Total accuracy=" + f4(a["accuracy"]));
            else if (!sweep)
                totals.push_back("Total accuracy=" + f4(a["accuracy"]));
        }
        // A sweep has a "Fold: " line for each fold ahead of the summary; a fixed K has an object
        // count and an attribute line instead. The spacing differs from the summary's and is
        // compared exactly.
        if (sweep) {
            foldLines.push_back("Fold: " + f + "    S=" + mask + "    K=" + bestK + "   Total accuracy=" + bestAcc);
        } else {
            processed.push_back("Liczba obiektów przetworzonych: " + str(fold["queryObjects"]));
            attrs.push_back("Atrybuty=" + mask);
        }
        summary.push_back("Fold: " + f + "      S=" + mask + "  K=" + bestK + "   ACC=" + bestAcc);
    }
    const json& best = run["summary"];
    // The summary closes with the best fold once more, so with three folds it has four lines.
    summary.push_back("Fold: " + str(best["bestFold"]) + "      S=" + mask + "  K=" + str(best["bestK"]) +
                      "   ACC=" + f4(best["bestAccuracy"]));
    // Both kinds of line start with "Fold: " and are found together, so they are joined in
    // printing order: for a sweep of three folds, three lines and then the four of the summary.
    foldLines.insert(foldLines.end(), summary.begin(), summary.end());
    EXPECT_EQ(linesStarting(text, "K="), kLines);
    EXPECT_EQ(linesStarting(text, "Total accuracy="), totals);
    EXPECT_EQ(linesStarting(text, "Liczba obiektów przetworzonych: "), processed);
    EXPECT_EQ(linesStarting(text, "Fold: "), foldLines);
    EXPECT_EQ(linesStarting(text, "ACC sr.="), std::vector{"ACC sr.=" + f4(best["meanAccuracy"])});
    EXPECT_EQ(linesStarting(text, "Liczba obiektów w bazie widzy: "),
              std::vector{"Liczba obiektów w bazie widzy: " + str(doc["split"]["foldSize"])});
    // The document and the text come from two separate runs whose times differ, so the time is
    // only checked for its sign.
    EXPECT_GE(run["seconds"].get<double>(), 0.0);

    // The search result shares the "Atrybuty=" prefix with the fixed-K fold lines and has to
    // follow them. After a sweep it is the only such line.
    if (!doc["search"].is_null()) {
        const json& s = doc["search"]["best"];
        attrs.push_back("Atrybuty=" + str(s["mask"]) + "   K=" + str(s["K"]) +
                        "   Total accuracy=" + f4(s["accuracy"]));
        EXPECT_GE(doc["search"]["seconds"].get<double>(), 0.0);
    }
    EXPECT_EQ(linesStarting(text, "Atrybuty="), attrs);
}

// `data` is a base name: the test adds ".split" and ".tab" to it.
struct ReportCase {
    const char* name;
    std::vector<std::string> args; // after the split and before the data file
    const char* data;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class BatchJson : public BatchResults, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(BatchJson, NumbersAreTheReportsNumbers)
{
    const ReportCase& c = GetParam();
    std::vector<std::string> args = {"--split", std::string(c.data) + ".split"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(std::string(c.data) + ".tab");
    const json doc = runJson(args);
    // Added only after the JSON run. expectReportOf wants the data counts in the text, and the
    // document has them without this option.
    args.insert(args.begin(), "--stats");
    const std::string text = run(args);
    ASSERT_EQ(doc["run"]["folds"].size(), 3u);
    EXPECT_EQ(doc["split"]["objects"], splitFile(std::string(c.data) + ".split"));
    EXPECT_EQ(doc["split"]["file"], std::string(c.data) + ".split");
    // A split read from a file names the file and has no seed, the reverse of the dealt one
    // checked in SetUp.
    EXPECT_TRUE(doc["split"]["seed"].is_null());
    expectReportOf(doc, text, std::find(args.begin(), args.end(), "--no-log") == args.end());
    // A sweep evaluates every K of every fold, whether its lines are logged or not.
    const std::size_t evaluated = doc["run"]["K"].is_null() ? doc["data"]["smallestClass"].get<std::size_t>() : 1;
    for (const json& fold : doc["run"]["folds"])
        EXPECT_EQ(fold["accuracies"].size(), evaluated);
}

const std::vector<ReportCase> kReportCases = {
    {"FixedK", {"--k", "7"}, "heart"},
    {"Sweep", {"--sweep", "--distance", "city"}, "heart"},
    {"SweepUnlogged", {"--sweep", "--no-log"}, "thyroid"},
    {"SearchFixedK", {"--k", "3", "--search", "fixed", "--no-log"}, "thyroid"},
    {"SearchEveryK", {"--sweep", "--no-log", "--search", "every", "--threads", "4"}, "thyroid"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, BatchJson, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchResults, CsvHoldsEveryAccuracyOfTheDocument)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--k", "4"}, {"--sweep"}}) {
        args.insert(args.end(), {"--split", "heart.split", "heart.tab"});
        const json doc = runJson(args);
        // runJson works on its own copy of the arguments, so no "--format json" is left here to
        // clash with this one.
        args.insert(args.begin(), {"--format", "csv"});
        std::istringstream csv(run(args));
        std::string line;
        std::getline(csv, line);
        EXPECT_EQ(line, "fold,K,accuracy");
        for (std::size_t f = 0; f < doc["run"]["folds"].size(); ++f) {
            for (const json& a : doc["run"]["folds"][f]["accuracies"]) {
                // Fatal, because after a failed read the checks below would compare a line that is
                // not a row of the table.
                ASSERT_TRUE(std::getline(csv, line));
                const std::string head = std::to_string(f + 1) + "," + str(a["K"]) + ",";
                ASSERT_EQ(line.substr(0, head.size()), head);
                // Compared as exact doubles, not to four decimals: the table must write enough
                // digits for the value to read back unchanged.
                EXPECT_EQ(std::strtod(line.c_str() + head.size(), nullptr), a["accuracy"].get<double>()) << line;
            }
        }
        EXPECT_FALSE(std::getline(csv, line)) << "a row beyond the document's: " << line;
    }
}

// Three classes, so that a matrix read the wrong way round or summed wrongly shows.
// The document names the measure by the word --distance took, each one its own.
TEST_F(BatchResults, DocumentNamesTheMeasureByItsWord)
{
    std::vector<double> accuracies;
    for (brevold::Measure m : brevold::kMeasures) {
        const std::string word(brevold::measureRow(m).word);
        const json doc = runJson({"--distance", word, "--k", "3", "--split", "heart.split", "heart.tab"});
        EXPECT_EQ(doc["run"]["distance"], word);
        accuracies.push_back(doc["run"]["folds"][0]["accuracies"][0]["accuracy"].get<double>());
    }
    // The word chose the measure the run used, not only the name written.
    EXPECT_NE(accuracies[0], accuracies[1]);
}

// Three classes, so that a matrix read the wrong way round or summed wrongly shows.
TEST_F(BatchResults, ConfusionMatricesAddUpToTheAccuracies)
{
    const std::vector<std::string> args = {"--confusion", "--k", "4", "--split", "thyroid.split", "thyroid.tab"};
    const json doc = runJson(args);
    const std::string text = run(args);
    auto ws = std::make_unique<brevold::Workspace>();
    std::mt19937 rng(1);
    // Only the class labels are used from this load. The folds come from the document's split, so
    // this generator's seed need not match the one that dealt them.
    ASSERT_TRUE(brevold::loadDataFile(*ws, (dir_.path() / "thyroid.tab").string(), 3, rng).ok());
    const json& split = doc["split"]["objects"];
    const int classes = doc["data"]["classes"];
    // Fatal, since the matrices and loops below are sized for three classes.
    ASSERT_EQ(classes, 3);

    Matrix sum(3, std::vector<int>(3, 0));
    const std::vector<std::string> totals = linesStarting(text, "Total accuracy=");
    ASSERT_EQ(totals.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        const json& fold = doc["run"]["folds"][f];
        const Matrix m = fold["confusion"];
        // Rows are the true classes and columns the predicted ones, in the text as in the
        // document.
        EXPECT_EQ(matrixAfter(text, "Fold " + std::to_string(f + 1) + ":", classes), m);
        // Each row holds the query objects of its class: every object of the other folds.
        std::vector<int> ofClass(3, 0);
        // A fold serves as the base while the other two are classified, so for f = 0 the objects
        // of folds 1 and 2 are counted. Object numbers index the labels directly; labels start at
        // 1, hence the - 1.
        for (std::size_t g = 0; g < 3; ++g)
            if (g != f)
                for (const int o : split[g])
                    ++ofClass[std::size_t(ws->FRawLabels[o] - 1)];
        int correct = 0, total = 0;
        for (std::size_t a = 0; a < 3; ++a) {
            int row = 0;
            for (std::size_t p = 0; p < 3; ++p) {
                row += m[a][p];
                sum[a][p] += m[a][p];
            }
            EXPECT_EQ(row, ofClass[a]) << "fold " << f + 1 << ", class " << a + 1;
            correct += m[a][a];
            total += row;
        }
        EXPECT_EQ(total, fold["queryObjects"]);
        // Exact equality holds only while the program also divides the two whole counts as
        // doubles; the diagonal holds the correct answers.
        EXPECT_EQ(double(correct) / double(total), fold["accuracies"][0]["accuracy"].get<double>());
        EXPECT_EQ(totals[f], "Total accuracy=" + f4(double(correct) / double(total)));
    }
    EXPECT_EQ(Matrix(doc["run"]["confusion"]), sum);
    EXPECT_EQ(matrixAfter(text, "Suma:", classes), sum);
}

// The measures of the document are the report's table, rounded as the report rounds them, and
// count the summed matrix's objects.
TEST_F(BatchResults, ClassMeasuresOfTheDocumentAreTheReportsTable)
{
    const std::vector<std::string> args = {"--confusion", "--k", "4", "--split", "thyroid.split", "thyroid.tab"};
    const json run = runJson(args)["run"];
    // The local `run` hides the fixture's method, hence `this->`.
    const std::string text = this->run(args);
    const json& classes = run["classMeasures"];
    ASSERT_EQ(classes.size(), 3u);
    // Rebuilds a table row with right-aligned columns. Width 7 puts six spaces before a class
    // digit and two before "Makro", which is what the prefixes searched for below rely on.
    const auto row = [](const std::string& label, const json& c) {
        std::ostringstream s;
        s << std::setw(7) << label << std::setw(10) << f4(c["precision"]) << std::setw(10) << f4(c["recall"])
          << std::setw(11) << f4(c["specificity"]) << std::setw(8) << f4(c["f1"]) << std::setw(10)
          << c["support"].get<int>();
        return s.str();
    };
    int support = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(linesStarting(text, std::string(6, ' ') + std::to_string(c + 1) + " "),
                  std::vector{row(std::to_string(c + 1), classes[c])});
        support += classes[c]["support"].get<int>();
        int ofClass = 0;
        // A row of the summed matrix holds the objects of one true class, so its sum is that
        // class's support: 5, 1 and 0 give 6.
        for (const int n : run["confusion"][c])
            ofClass += n;
        EXPECT_EQ(classes[c]["support"], ofClass);
    }
    EXPECT_EQ(linesStarting(text, "  Makro"), std::vector{row("Makro", run["macroAverage"])});
    EXPECT_EQ(run["weightedAverage"]["support"], support);
    EXPECT_EQ(linesStarting(text, "Trafność zrównoważona="),
              std::vector{"Trafność zrównoważona=" + f4(run["balancedAccuracy"])});
    EXPECT_EQ(linesStarting(text, "Kappa Cohena="), std::vector{"Kappa Cohena=" + f4(run["kappa"])});
}

// Class names from a CSV go into the text report escaped, one line each, and into the document
// exactly as the file writes them.
TEST_F(BatchResults, ClassNamesEscapedInTheReportExactInTheDocument)
{
    const std::vector<std::string> names = {"x\ny", "\x1b[31mred\x1b[0m", "zielony\\n", "żółty"};
    std::string csv = "a,klasa\n";
    for (int o = 0; o < 24; ++o)
        csv += std::to_string(o) + ",\"" + names[std::size_t(o % 4)] + "\"\n";
    dir_.write("names.csv", csv);
    const std::vector<std::string> args = {"--seed", "1", "--k", "1", "names.csv"};
    std::vector<std::string> withStats = args;
    withStats.insert(withStats.begin(), "--stats");
    const std::string text = run(withStats);
    // In the order of their bytes.
    EXPECT_EQ(linesStarting(text, "Klasa "),
              (std::vector<std::string>{"Klasa z kolumny 2 „klasa”.", "Klasa 1: \\x1B[31mred\\x1B[0m", "Klasa 2: x\\ny", "Klasa 3: zielony\\\\n",
                                        "Klasa 4: żółty"}));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    const json doc = runJson(args);
    std::vector<std::string> labels;
    for (const json& c : doc["data"]["classMapping"])
        labels.push_back(c["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{names[1], names[0], names[2], names[3]}));
}

// The ranked table's attribute names split back into the names, semicolons and backslashes
// within them escaped by a backslash.
TEST_F(BatchResults, RankedCsvNamesSplitBackIntoTheNames)
{
    std::string data = "\"a;1\",b\\2,\"c\\;\",klasa\n";
    for (int o = 0; o < 24; ++o)
        data += std::to_string(o % 5) + "," + std::to_string(o % 3) + "," + std::to_string(o % 7) + "," +
                std::to_string(1 + o % 2) + "\n";
    dir_.write("semi.csv", data);
    const std::vector<std::string> args = {"--seed", "1", "--no-log", "--search", "fixed", "--top", "8", "semi.csv"};
    std::vector<std::string> csvArgs = args;
    csvArgs.insert(csvArgs.begin(), {"--format", "csv"});
    const json top = runJson(args)["search"]["top"];
    std::istringstream csv(run(csvArgs));
    std::string line;
    std::getline(csv, line);
    ASSERT_EQ(line, "rank,accuracy,K,size,mask,attributes");
    for (const json& entry : top) {
        ASSERT_TRUE(std::getline(csv, line));
        // The last field, in double quotes; no name here holds a quote.
        const std::size_t open = line.find('"');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string field = line.substr(open + 1, line.size() - open - 2);
        std::vector<std::string> names;
        std::string name;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 1 < field.size())
                name += field[++i];
            else if (field[i] == ';')
                names.push_back(std::exchange(name, {}));
            else
                name += field[i];
        }
        if (!field.empty())
            names.push_back(name);
        EXPECT_EQ(json(names), entry["attributes"]) << line;
    }
}

} // namespace
