// CSV and ARFF files through the batch tool: the sample data written in each form gives the
// report of the .tab file, --convert writes it back in the .tab layout exactly, and refusals
// name the file, line and column.
#include "batchrun.h"
#include "data/datafile.h"
#include "testutil.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <memory>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using brevold::test::runBatch;
using brevold::test::slurp;

// The objects of a .tab file: each line's values, the label last.
std::vector<std::vector<std::string>> tabRows(const std::string& text)
{
    // Splitting on whitespace drops blank lines and any carriage return. The tokens stay text, so
    // the layouts written from them keep the spelling of each number and no parsing or rounding
    // comes between the .tab file and its copies.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// Replaces every point, which suits a single number. It is applied one cell at a time, before the
// delimiter is added, and never to the labels.
std::string withDecimalComma(std::string s)
{
    for (char& c : s)
        c = c == '.' ? ',' : c;
    return s;
}

// The sample in the other layouts: a CSV with a header and a comma; a semicolon CSV with
// decimal commas, quoted names holding the delimiter, CR LF and a byte order mark; a CSV with
// the class first; an ARFF with named classes that sort in label order, declared the other way.
struct Variant {
    // Relative to the temporary folder that runBatch is given with each call.
    const char* file;
    // What the batch tool must be told to read this layout; empty where it has to work out the
    // delimiter and the class column by itself.
    std::vector<std::string> options;
};

// Builds the four texts side by side from one pass over the rows, so all hold the same objects in
// the same order. That order matters: the fixture's split file is made from the .tab file and
// applied to each of them. The returned list pairs each file with its options, so a new layout
// needs both its dir.write and its entry there.
std::vector<Variant> writeVariants(const brevold::test::TempDir& dir, const std::string& tab)
{
    const auto rows = tabRows(tab);
    // The first row sets the width for all rows, its last token being the label. The text must
    // hold at least one object, as front() is undefined on an empty vector.
    const std::size_t attrs = rows.front().size() - 1;
    // The three bytes of the mark stand before the opening quote of the first name, so a reader
    // that does not skip them sees a field that does not start with a quote.
    std::string csv, semicolon = "\xEF\xBB\xBF", classFirst = "klasa", arff = "% z heart_disease.tab\n@relation heart\n";
    for (std::size_t a = 1; a <= attrs; ++a) {
        const std::string n = std::to_string(a);
        csv += "a" + n + ",";
        semicolon += "\"cecha; " + n + "\";";
        classFirst += ",a" + n;
        // The name holds a space, so ARFF needs the quotes around it.
        arff += "@attribute 'cecha " + n + "' numeric\n";
    }
    csv += "klasa\n";
    semicolon += "klasa\r\n";
    classFirst += "\n";
    arff += "@attribute klasa {obecna, brak}\n@data\n";
    for (const auto& row : rows) {
        const std::string& label = row.back();
        classFirst += label;
        // Three of the texts put the separator after each value, leaving the line ready for the
        // label. The class-first text already has its label, so there the comma goes before each
        // value. A row "63 1 2" becomes "63,1,2" in the first CSV and "2,63,1" in the class-first
        // one.
        for (std::size_t a = 0; a < attrs; ++a) {
            csv += row[a] + ",";
            semicolon += withDecimalComma(row[a]) + ";";
            classFirst += "," + row[a];
            arff += row[a] + ",";
        }
        csv += label + "\n";
        semicolon += label + "\r\n";
        classFirst += "\n";
        // "brak" sorts before "obecna", so numbering by sorted name gives label 1 back its number
        // 1, although the header declares "obecna" first. Swapping the two names here would
        // exchange the classes and break the comparison with the .tab reports.
        arff += std::string(label == "1" ? "brak" : "obecna") + "\n";
    }
    dir.write("heart.csv", csv);
    dir.write("heart_pl.txt", semicolon); // found a CSV by its content
    dir.write("heart_first.csv", classFirst);
    dir.write("heart.arff", arff);
    return {{"heart.csv", {}},
            {"heart_pl.txt", {}},
            {"heart_first.csv", {"--class-column", "1"}},
            {"heart.arff", {}}};
}

// A report without its durations and the class names only CSV and ARFF files have.
std::string comparable(const std::string& report)
{
    std::istringstream in(report);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests only the start of the line. This also drops the "Klasa z
        // kolumny" line, while "Najmniejsza klasa: 120" stays and is still compared.
        if (line.rfind("Klasa ", 0) == 0)
            continue;
        // Cuts from the label to the end of the line. Text before it is kept, so a line that
        // appears in one report and not in the other still shows as a difference.
        if (const auto at = line.find("Czas pracy: "); at != std::string::npos)
            line.erase(at);
        out += line + "\n";
    }
    return out;
}

// Joins argument lists in order, so options can be put before the file name. The left side is
// taken by value and is not changed, which lets the tests reuse one `run` for several files. A
// braced list cannot be an operand of +, hence the vectors spelled out at the calls.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test its own folder with the .tab sample, its four other layouts and one saved split.
// Tests pass split.txt to the runs they compare, so that a difference in the reports comes from
// reading the data and not from how the objects were dealt.
class ImportBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        tab_ = slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab");
        dir_.write("heart.tab", tab_);
        variants_ = writeVariants(dir_, tab_);
        // heart.tab must be written before this run, which deals it into three folds and saves
        // them. When the assertion fails, GoogleTest skips the test body, so no test goes on
        // without the split.
        const auto saved = runBatch({"--seed", "3", "--folds", "3", "--save-split", "split.txt", "heart.tab"}, dir_.path());
        ASSERT_EQ(saved.status, 0) << saved.err;
    }

    std::string tab_;
    brevold::test::TempDir dir_;
    std::vector<Variant> variants_;
};

TEST_F(ImportBatch, EveryLayoutGivesTheReportsOfTheTabFile)
{
    // The two runs cover a fixed K with the statistics, and a sweep without its log under the
    // other distance. The first argument of each names the run in a failure message.
    const std::vector<std::vector<std::string>> runs = {
        {"--stats", "--split", "split.txt", "--k", "7"},
        {"--split", "split.txt", "--sweep", "--no-log", "--distance", "city"},
    };
    for (const auto& run : runs) {
        // Computed once for each run and compared with all the variants. The .tab file takes no
        // class or delimiter options, so v.options appears only in the calls below.
        const auto expected = runBatch(run + std::vector<std::string>{"heart.tab"}, dir_.path());
        ASSERT_EQ(expected.status, 0) << expected.err;
        for (const Variant& v : variants_) {
            const auto got = runBatch(run + v.options + std::vector<std::string>{v.file}, dir_.path());
            ASSERT_EQ(got.status, 0) << v.file << ": " << got.err;
            EXPECT_EQ(comparable(got.out), comparable(expected.out)) << v.file << " " << run.front();
        }
    }
}

TEST_F(ImportBatch, StatsNumberTheClasses)
{
    const auto arff = runBatch({"--stats", "--split", "split.txt", "heart.arff"}, dir_.path());
    ASSERT_EQ(arff.status, 0) << arff.err;
    // The blank line at the end is part of the match, so nothing may follow the second class. For
    // the ARFF file no line says where the class was found, since it is the last nominal
    // attribute.
    EXPECT_NE(arff.out.find("Najmniejsza klasa: 120\nKlasa 1: brak\nKlasa 2: obecna\n\n"), std::string::npos) << arff.out;
    const auto csv = runBatch({"--stats", "--split", "split.txt", "heart.csv"}, dir_.path());
    // The sample has 13 attributes, so the class that follows them is column 14. The labels are
    // already 1 and 2 and keep their numbers.
    EXPECT_NE(csv.out.find("Najmniejsza klasa: 120\nKlasa z kolumny 14 „klasa”.\nKlasa 1: 1\nKlasa 2: 2\n\n"),
              std::string::npos)
        << csv.out;
    const auto first = runBatch({"--stats", "--split", "split.txt", "--class-column", "1", "heart_first.csv"}, dir_.path());
    EXPECT_NE(first.out.find("\nKlasa z kolumny 1 „klasa”.\n"), std::string::npos) << first.out;
    const auto tab = runBatch({"--stats", "--split", "split.txt", "heart.tab"}, dir_.path());
    // The search is case-sensitive: "Najmniejsza klasa" does not match, and only the lines that
    // name the class column or a class would.
    EXPECT_EQ(tab.out.find("Klasa "), std::string::npos) << tab.out;
}

// One data set as CSV (class "b" met first) and as ARFF (declared "a" first): both number "a"
// as class 1, so the tie at x = 1 between a's and b's sums goes the same way in both.
TEST_F(ImportBatch, CsvAndArffOfOneDataSetNumberTheirClassesAlike)
{
    dir_.write("tie.csv", "x,klasa\n0,b\n2,a\n1,a\n1,a\n");
    dir_.write("tie.arff", "@attribute x numeric\n@attribute klasa {a, b}\n@data\n0,b\n2,a\n1,a\n1,a\n");
    // Objects 1 and 2 (b at 0, a at 2) form fold 1, and the two objects at x = 1, both labelled a,
    // form fold 2. Each of these is at distance 1 from both b and a.
    dir_.write("tie.split", "1 2\n3 4\n");
    std::vector<nlohmann::json> docs;
    for (const char* file : {"tie.csv", "tie.arff"}) {
        const auto r = runBatch({"--format", "json", "--split", "tie.split", file}, dir_.path());
        ASSERT_EQ(r.status, 0) << file << ": " << r.err;
        docs.push_back(nlohmann::json::parse(r.out));
    }
    // Compared as parsed JSON, so the order of keys within an object is free, but the order of the
    // classes in the array is not.
    const nlohmann::json mapping = nlohmann::json::parse(R"([{"class":1,"label":"a"},{"class":2,"label":"b"}])");
    for (const nlohmann::json& doc : docs)
        EXPECT_EQ(doc["data"]["classMapping"], mapping);
    // Stops the test before the indexing below if the run has another number of folds.
    ASSERT_EQ(docs[0]["run"]["folds"].size(), 2u);
    // Both objects at x = 1 are labelled a, so 1.0 means both ties went to class 1. Had the CSV
    // numbered b first, as it meets it, the same ties would have gone to b and the accuracy would
    // be 0.
    EXPECT_EQ(docs[0]["run"]["folds"][0]["accuracies"][0]["accuracy"], 1.0);
    for (std::size_t f = 0; f < 2; ++f)
        EXPECT_EQ(docs[0]["run"]["folds"][f]["accuracies"], docs[1]["run"]["folds"][f]["accuracies"]) << "fold " << f + 1;
}

// An ARFF whose class attribute comes first (as R's write.arff keeps it) is taken by its name,
// and --stats says so.
TEST_F(ImportBatch, ArffClassTakenByItsNameIsNamedInTheStatistics)
{
    // By position V2, the last nominal attribute, would be the class. The names are declared with
    // republican first, so the expected "Klasa 1: democrat" also shows that the numbers follow the
    // sorted names and not the declaration.
    dir_.write("votes.arff", "@attribute Class {republican, democrat}\n@attribute V1 {n, y}\n@attribute V2 {n, y}\n"
                             "@data\nrepublican,n,y\ndemocrat,y,y\nrepublican,n,n\ndemocrat,y,n\n");
    const auto r = runBatch({"--stats", "--seed", "1", "votes.arff"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Two attributes are expected, V1 and V2: the class attribute must not be counted among them
    // although it stands first.
    EXPECT_NE(r.out.find("Liczba atrybutów: 2\nLiczba klas: 2\nNajwiększa klasa: 2\nNajmniejsza klasa: 2\n"
                         "Klasą jest atrybut „Class” (nazwany class), nie ostatni atrybut nominalny.\n"
                         "Klasa 1: democrat\nKlasa 2: republican\n\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ImportBatch, ConvertedFileLoadsTheSameValuesAndReports)
{
    auto original = std::make_unique<brevold::Workspace>();
    std::mt19937 rng(1);
    // The fold count and the generator are needed for the call, but nothing compared below depends
    // on them: the values and labels are set against each other directly, and the reports use
    // split.txt.
    const auto first = brevold::loadDataFile(*original, (dir_.path() / "heart.tab").string(), 2, rng);
    ASSERT_TRUE(first.ok());
    const std::vector<std::string> run = {"--split", "split.txt", "--k", "3"};
    const auto expected = runBatch(run + std::vector<std::string>{"heart.tab"}, dir_.path());
    for (const Variant& v : variants_) {
        // Each pass writes to the same name, so the conversion has to replace the file left by the
        // pass before.
        const auto converted = runBatch(std::vector<std::string>{"--convert", "out.tab"} + v.options +
                                            std::vector<std::string>{v.file},
                                        dir_.path());
        ASSERT_EQ(converted.status, 0) << v.file << ": " << converted.err;
        EXPECT_EQ(converted.out, "");
        auto back = std::make_unique<brevold::Workspace>();
        const auto loaded = brevold::loadDataFile(*back, (dir_.path() / "out.tab").string(), 2, rng);
        ASSERT_TRUE(loaded.ok()) << v.file << ": " << loaded.message;
        // Equal counts are required before the loops, which index both workspaces with the same
        // bounds. Objects and attributes are numbered from 1.
        ASSERT_EQ(loaded.stats.objects, first.stats.objects);
        ASSERT_EQ(back->FAttrCount, original->FAttrCount);
        for (int o = 1; o <= first.stats.objects; ++o) {
            // Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and lets no
            // rounding in the last digit through, so a number must survive being written as text
            // and read again.
            for (int a = 1; a <= back->FAttrCount; ++a)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(back->FRawData(o, a)),
                          std::bit_cast<std::uint64_t>(original->FRawData(o, a)))
                    << v.file << " object " << o << " attribute " << a;
            // For the ARFF file this also shows that "brak" and "obecna" were written back as the
            // numbers 1 and 2.
            ASSERT_EQ(back->FRawLabels[o], original->FRawLabels[o]) << v.file << " object " << o;
        }
        const auto report = runBatch(run + std::vector<std::string>{"out.tab"}, dir_.path());
        EXPECT_EQ(comparable(report.out), comparable(expected.out)) << v.file;
    }
}

struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    std::vector<std::string> args;
    // In the cases below, 2 goes with a command line refused together with the usage text, and 1
    // with a file, or an option that does not fit the file.
    int status;
    std::string err; // exactly; with a trailing "*" only its start
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ImportRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Every case gets a new folder with all the files, and its arguments pick the one it needs. Adding
// a file therefore cannot disturb another case, as long as it is not called out.tab.
TEST_P(ImportRefusals, NameFileLineAndColumn)
{
    const RefusalCase& c = GetParam();
    brevold::test::TempDir dir;
    dir.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
    dir.write("gap.csv", "a;b;k\n1;2;1\n3;?;2\n");
    dir.write("names.csv", "a,k\n1,x\n");
    dir.write("noclass.csv", "a,k\n1,x\n2,NA\n");
    dir.write("letters.csv", "lettr,x,y\nT,1,2\nI,3,4\nD,5,6\n");
    dir.write("texts.csv", "a,b,c,k\n1,2,3,4\n5,u,6,7\n8,9,v,1\n");
    // The same content as gap.csv, so the message differs only in how the file's name is escaped.
    dir.write("g\tap\x7f.csv", "a;b;k\n1;2;1\n3;?;2\n");
    dir.write("plain.csv", "a,k\n1,x\nz,y\n");
    dir.write("word.csv", "a,k\n1,\"x\ny\"\nz,y\n");
    dir.write("esc.csv", "a,k\n\"1\x1b[2J\n\",y\n");
    const auto r = runBatch(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    // The empty check comes first because back() is undefined on an empty string. If the actual
    // message is shorter than the expected start, substr just returns what there is and the
    // comparison fails with both texts shown.
    if (!c.err.empty() && c.err.back() == '*')
        EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
    else
        EXPECT_EQ(r.err, c.err);
    // A refusal may write only to the error stream, so a caller that redirects the report gets an
    // empty file.
    EXPECT_EQ(r.out, "");
    // Matters for the cases with --convert out.tab: a refused conversion must not leave a partial
    // file behind.
    EXPECT_EQ(fs::exists(dir.path() / "out.tab"), false);
}

// The lambda turns each case's name into the test's name in place of a running number. Several
// cases come in near pairs that fix when a hint is given: letters.csv has one text column and gets
// "--class-column lettr", texts.csv has two (u in b, v in c) and gets no such hint, and neither
// does letters.csv once a class column has been chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusals,
    ::testing::Values(
        // A Polish message has its place in Polish, an English one in English.
        RefusalCase{"MissingValue", {"gap.csv"}, 1,
                    "brevold-batch: gap.csv: Brak wartości (puste pole, „?” albo „NA”). Wiersz 3, kolumna 2: „?”. "
                    "--missing drop|mean|median przyjmuje obiekty z brakami.\n"},
        RefusalCase{"ConvertMissingValue", {"--convert", "out.tab", "gap.csv"}, 1,
                    "brevold-batch: gap.csv: Brak wartości (puste pole, „?” albo „NA”). Wiersz 3, kolumna 2: „?”. "
                    "--missing drop|mean|median przyjmuje obiekty z brakami.\n"},
        RefusalCase{"MissingClassNotFilled", {"--missing", "mean", "noclass.csv"}, 1,
                    "brevold-batch: noclass.csv: Brak klasy obiektu: klasy się nie uzupełnia. Wiersz 3, kolumna 2: "
                    "„NA”. --missing drop pomija takie obiekty.\n"},
        RefusalCase{"ConvertDoesNotFill", {"--convert", "out.tab", "--missing", "median", "gap.csv"}, 2,
                    "brevold-batch: --missing median: fills values in each step, and --convert runs none (use "
                    "drop)\n\nLoads*"},
        RefusalCase{"UnknownMissingValues", {"--missing", "zero", "gap.csv"}, 2,
                    "brevold-batch: --missing: expected refuse|drop|mean|median, got \"zero\"\n\nLoads*"},
        // A text column before a numeric last one: the class, perhaps, and no attribute.
        RefusalCase{"OneTextColumnNamedAsTheClass", {"letters.csv"}, 1,
                    "brevold-batch: letters.csv: Invalid numeric input. Line 2, column 1: \"T\". A column of text is "
                    "read with --nominal codes|onehot. If that column is the class: --class-column lettr.\n"},
        RefusalCase{"TwoTextColumnsNoClassNamed", {"texts.csv"}, 1,
                    "brevold-batch: texts.csv: Invalid numeric input. Line 3, column 2: \"u\". A column of text is "
                    "read with --nominal codes|onehot.\n"},
        RefusalCase{"ChosenClassNoOtherNamed", {"--class-column", "x", "letters.csv"}, 1,
                    "brevold-batch: letters.csv: Invalid numeric input. Line 2, column 1: \"T\". A column of text is "
                    "read with --nominal codes|onehot.\n"},
        RefusalCase{"UnknownNominal", {"--nominal", "dummies", "letters.csv"}, 2,
                    "brevold-batch: --nominal: expected codes|onehot, got \"dummies\"\n\nLoads*"},
        RefusalCase{"ForcedCommaSplitsNothing", {"--delimiter", "comma", "gap.csv"}, 1,
                    "brevold-batch: gap.csv: Pierwszy wiersz ma tylko jedno pole: brak atrybutów (czy separator jest "
                    "właściwy?). Wiersz 1.\n"},
        RefusalCase{"ClassColumnNotInHeader", {"--class-column", "klasa", "names.csv"}, 1,
                    "brevold-batch: names.csv: Pierwszy wiersz nie nazywa żadnej kolumny „klasa”. Wiersz 1.\n"},
        RefusalCase{"InvalidNumberInEnglish", {"plain.csv"}, 1,
                    "brevold-batch: plain.csv: Invalid numeric input. Line 3, column 1: \"z\"."
                    " A column of text is read with --nominal codes|onehot. If that column is the class: --class-column a.\n"},
        RefusalCase{"AfterQuotedLineBreak", {"word.csv"}, 1,
                    "brevold-batch: word.csv: Invalid numeric input. Line 4, column 1: \"z\"."
                    " A column of text is read with --nominal codes|onehot. If that column is the class: --class-column a.\n"},
        // Names and tokens from the user or the file are escaped, the file's name too.
        RefusalCase{"ClassColumnNameWithControls", {"--class-column", "k\x1b[2J\nx", "names.csv"}, 1,
                    "brevold-batch: names.csv: Pierwszy wiersz nie nazywa żadnej kolumny „k\\x1B[2J\\nx”. Wiersz 1.\n"},
        RefusalCase{"TokenWithControls", {"esc.csv"}, 1,
                    "brevold-batch: esc.csv: Invalid numeric input. Line 2, column 1: \"1\\x1B[2J\\n\"."
                    " A column of text is read with --nominal codes|onehot. If that column is the class: --class-column a.\n"},
        RefusalCase{"FileNameWithLineBreak", {"no\nsuch\x1b[2J.csv"}, 1,
                    "brevold-batch: no\\nsuch\\x1B[2J.csv: File not found.\n"},
        RefusalCase{"FileNameWithControlsAndPlace", {"g\tap\x7f.csv"}, 1,
                    "brevold-batch: g\\tap\\x7F.csv: Brak wartości (puste pole, „?” albo „NA”). Wiersz 3, kolumna 2: „?”. "
                    "--missing drop|mean|median przyjmuje obiekty z brakami.\n"},
        RefusalCase{"ClassColumnForTab", {"--class-column", "2", "heart.tab"}, 1,
                    "brevold-batch: heart.tab: Plik w układzie .tab ma klasę w ostatniej kolumnie i pola rozdzielone "
                    "odstępami; separatora ani kolumny klasy się w nim nie wybiera.\n"},
        RefusalCase{"ConvertOverDataFile", {"--convert", "names.csv", "names.csv"}, 1,
                    "brevold-batch: names.csv: This is the data file; --convert does not write over it.\n"},
        RefusalCase{"UnknownDelimiter", {"--delimiter", "pipe", "names.csv"}, 2,
                    "brevold-batch: --delimiter: expected comma|semicolon|tab, got \"pipe\"\n\nLoads*"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
