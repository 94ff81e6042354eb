// The data file reader: layout rules, limits, failures and the class statistics.
#include "data/datafile.h"
#include "data/files.h"
#include "testutil.h"

#include <clocale>
#include <cstring>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace brevold {
namespace {

using test::TempDir;
using Outcome = LoadResult::Outcome;

// One row of the table: the bytes of a file and what loading them must give. The stats are read in
// the order objects, attributes, classes, largest class, smallest class.
struct ReaderCase {
    const char* name;
    // Written to disk as they stand, so line ends, tabs and control characters are part of the
    // case.
    std::string bytes;
    Outcome outcome;
    std::string message;              // for Limit and Error
    DataStats stats;                  // for Loaded
    int line = 0;                     // where a failure lies, 0 for the file as a whole
    std::string token;                // the token of "Invalid numeric input."
};

// Builds a well-formed file. Each value is followed by exactly one space, so the first line has as
// many spaces as attributes, which is how the reader counts them. For object 1 the first value is
// 8.1, from (7 + 1) % 11 and 1 % 10.
std::string lines(int objects, int attrs, auto labelOf)
{
    std::ostringstream s;
    for (int o = 1; o <= objects; ++o) {
        for (int a = 1; a <= attrs; ++a)
            s << (o * 7 + a) % 11 << '.' << a % 10 << ' ';
        s << labelOf(o) << '\n';
    }
    return s.str();
}

std::string spaces(int n) { return std::string(std::size_t(n), ' '); }

// The messages are compared as whole strings, so any change of wording in the reader must be
// repeated here.
const std::string kNoLabel = "Ostatni obiekt nie ma etykiety klasy: plik kończy się po wartościach jego atrybutów.";
const std::string kNoAttributes =
    "Liczbę atrybutów wyznaczają spacje pierwszego wiersza, a ten nie ma żadnej (pusty wiersz albo tabulatory "
    "zamiast spacji): każda liczba pliku została odczytana jako etykieta klasy.";

// The Ctrl-Z row splits its literal after \x1a on purpose: a hexadecimal escape takes every hex
// digit that follows, and the 5 would become part of it.
std::vector<ReaderCase> readerCases()
{
    // Odd objects get label 2 and even ones label 1, so an even number of objects makes two equal
    // classes, such as 135 and 135 of 270.
    const auto two = [](int o) { return 1 + o % 2; };
    // 101 spaces mean 101 attributes, one over the limit. The file has just two numbers, so the
    // refusal must come from the first line and not from the data.
    std::string firstLine101 = "1" + spaces(101) + "1\n";
    std::string classes21;
    // The labels run from 1 to 21 without a gap, so they are valid for 21 classes and only the
    // class limit is broken.
    for (int l = 1; l <= 21; ++l)
        classes21 += "0 " + std::to_string(l) + "\n";
    // Spaces in the trimmed first line give the attributes, and after that line breaks merely
    // separate numbers. "1  2 1" has three spaces, so an object takes four numbers and the eight
    // in that file make two objects. With a tab and one space an object takes two numbers, and six
    // numbers make three. At the end, an object cut within its values is dropped, but one with all
    // its values and no label is refused.
    return {
        {"ThirteenAttributes", lines(270, 13, two), Outcome::Loaded, "", {270, 13, 2, 135, 135}, 0, ""},
        {"DoubleSpaceCountsTwice", "1  2 1\n1 1 1 1 2\n", Outcome::Loaded, "", {2, 3, 2, 1, 1}, 0, ""},
        {"TabDoesNotCountButSeparates", "1\t1 1\n1 1 1\n", Outcome::Loaded, "", {3, 1, 1, 3, 3}, 0, ""},
        {"FirstLineBlanksTrimmedCrLf", "  \t1 2 1  \t\r\n3 4 2\r\n", Outcome::Loaded, "", {2, 2, 2, 1, 1}, 0, ""},
        {"NoTrailingNewline", "1 2 1\n3 4 2", Outcome::Loaded, "", {2, 2, 2, 1, 1}, 0, ""},
        {"TrailingSeparatorsIgnored", "1 2 1\n3 4 2\n\n \t\n", Outcome::Loaded, "", {2, 2, 2, 1, 1}, 0, ""},
        {"CutLastObjectDropped", "1 2 1\n3 4 2\n5\n", Outcome::Loaded, "", {2, 2, 2, 1, 1}, 0, ""},
        {"MissingLabelGivesClassZeroRefused", "1 2 1\n3 4\n", Outcome::Limit, kNoLabel, {}, 2, ""},
        {"SeparatorsOnlyHoldNoObject", " \n\t\n", Outcome::Error, "List index out of bounds (0)", {}, 0, ""},
        {"BlankFirstLineGivesNoAttributes", "\n1 2 1\n2 1 2\n", Outcome::Limit, kNoAttributes, {}, 1, ""},
        {"TabsInFirstLineGiveNoAttributes", "1\t2\t1\n2\t1\t2\n", Outcome::Limit, kNoAttributes, {}, 1, ""},
        {"NoAttributesLabelOutOfRange", "1\n7", Outcome::Limit, kNoAttributes, {}, 1, ""},
        {"EmptyFile", "", Outcome::Error, "List index out of bounds (0)", {}, 0, ""},
        {"TooFewNumbersForOneObject", "1  2", Outcome::Error, "List index out of bounds (0)", {}, 0, ""},
        {"LabelWithDecimalPoint", "1 2 2.0\n", Outcome::Error, "Invalid numeric input.", {}, 1, "2.0"},
        {"CtrlZEndsData", "1 2 1\n3 4 2\n\x1a" "5 6 x y\n", Outcome::Loaded, "", {2, 2, 2, 1, 1}, 0, ""},
        {"CtrlZEndsFirstLine", "1 1\x1a 7 7 7", Outcome::Loaded, "", {1, 1, 1, 1, 1}, 0, ""},
        {"ThousandObjectsLoad", lines(1000, 3, two) + "\n", Outcome::Loaded, "", {1000, 3, 2, 500, 500}, 0, ""},
        {"ThousandAndFirstRefused", lines(1001, 3, two), Outcome::Limit,
         "Maksymalna liczba obiektów w bazie treningowej wynosi: 1000", {}, 1001, ""},
        {"HundredAttributesLoad", lines(4, 100, two), Outcome::Loaded, "", {4, 100, 2, 2, 2}, 0, ""},
        {"HundredAndOneSpacesRefused", firstLine101, Outcome::Limit, "Maksymalna liczba atrybutow wynosi: 100", {}, 1, ""},
        {"LabelsGiveClassSizes", "0 2\n0 1\n0 2\n0 2\n0 3\n", Outcome::Loaded, "", {5, 1, 3, 3, 1}, 0, ""},
        {"LeadingZeroLabelIsSameClass", "0 01\n0 1\n0 +1\n", Outcome::Loaded, "", {3, 1, 1, 3, 3}, 0, ""},
        {"NoAttributesEveryNumberALabel", "1\n2\n1", Outcome::Loaded, "", {3, 0, 2, 2, 1}, 0, ""},
        {"LabelOutsideClassRange", "1 5\n2 1\n", Outcome::Limit,
         "Etykiety klas muszą być liczbami od 1 do liczby klas (2), napotkano: 5", {}, 1, ""},
        {"NegativeLabel", "1 -1\n2 1\n", Outcome::Limit,
         "Etykiety klas muszą być liczbami od 1 do liczby klas (2), napotkano: -1", {}, 1, ""},
        {"TwentyOneClasses", classes21, Outcome::Limit, "Maksymalna liczba klas wynosi: 20", {}, 0, ""},
        {"NanToken", "nan 1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "nan"},
        {"InfToken", "1 1\ninf 1\n", Outcome::Error, "Invalid numeric input.", {}, 2, "inf"},
        {"HexToken", "0x1A 1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "0x1A"},
        {"CommaDecimalMark", "1,5 1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "1,5"},
        {"RealOverflow", "1e999 1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "1e999"},
        {"LabelBeyond32Bits", "1 2147483648\n", Outcome::Error, "Invalid numeric input.", {}, 1, "2147483648"},
        {"ExponentWithoutDigits", "1e 1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "1e"},
        {"TwoSignsInLabel", "1 +-1\n", Outcome::Error, "Invalid numeric input.", {}, 1, "+-1"},
        {"TwoSignsInValue", "1 1\n-+1 1\n", Outcome::Error, "Invalid numeric input.", {}, 2, "-+1"},
        {"PlaceCountsCrLfLines", "1 1\r\n1 1\r\n\r\n2 x\r\n", Outcome::Error, "Invalid numeric input.", {}, 4, "x"},
        {"NumberFormsAccepted", "1. .5 +2 -3e-2 1E+2 1e-400 1\n", Outcome::Loaded, "", {1, 6, 1, 1, 1}, 0, ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderCase. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, OutcomeMessageAndStatistics)
{
    const ReaderCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("data.tab", c.bytes);
    auto ws = std::make_unique<Workspace>();
    // A fixed seed keeps the load repeatable.
    std::mt19937 rng(1);
    const LoadResult r = loadDataFile(*ws, path, 2, rng);
    // Fatal, because the checks below depend on which outcome came; the reader's message is shown
    // to explain a mismatch.
    ASSERT_EQ(r.outcome, c.outcome) << r.message;
    if (c.outcome != Outcome::Loaded) {
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.token, c.token);
        return;
    }
    EXPECT_EQ(r.stats.objects, c.stats.objects);
    EXPECT_EQ(r.stats.attrs, c.stats.attrs);
    EXPECT_EQ(r.stats.classes, c.stats.classes);
    EXPECT_EQ(r.stats.largest, c.stats.largest);
    EXPECT_EQ(r.stats.smallest, c.stats.smallest);
    // The workspace must agree with the statistics returned beside it, since later code reads its
    // sizes from there.
    EXPECT_EQ(ws->FAttrCount, c.stats.attrs);
    EXPECT_EQ(ws->FSmallestClass, c.stats.smallest);
    // The division drops the remainder: 3 objects in 2 folds give a fold size of 1, and a single
    // object gives 0.
    EXPECT_EQ(ws->FFoldSize, c.stats.objects / 2);
}

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique, so a new row needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Files, ReaderTable, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each value as the C library's strtod rounds it under the "C" locale, bit for bit: halfway
// cases, long mantissas, subnormals, underflow, the largest finite values and signs.
TEST(Reader, ValuesAreRoundedAsStrtodRoundsThem)
{
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
    // 9007199254740992. The texts with 1e-400 underflow to a zero that keeps its sign.
    const std::vector<std::string> texts = {
        "0.1", "+0.1", "-0.1", "1.", ".5", "9007199254740993", "9007199254740995", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
        "1e-400", "-1e-400", "1.7976931348623157e308", "1.7976931348623158e308", "123456789012345678901234567890",
        "0.30000000000000000555111512312578270211815834045410156250000001", "-0", "+0", "1e+22", "1E23",
        "3.14159265358979323846264338327950288419716939937510"};
    std::string bytes;
    // Each text is written twice, with labels 1 and 2, which gives one attribute and two classes
    // of equal size for any number of texts.
    for (const std::string& t : texts)
        bytes += t + " 1\n" + t + " 2\n";
    TempDir dir;
    const std::string path = dir.write("d.tab", bytes);
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(3);
    const LoadResult r = loadDataFile(*ws, path, 2, rng);
    ASSERT_TRUE(r.ok()) << r.message << " line " << r.line;
    // A locale of its own makes the expected value independent of the process locale, under which
    // strtod might want a comma as the decimal mark.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const double expected = ::strtod_l(texts[i].c_str(), nullptr, c);
        // Rows count from 1 and each text fills two of them, so text i is first found in row 2i +
        // 1: text 0 in row 1, text 3 in row 7.
        const double got = ws->FRawData(int(2 * i + 1), 1);
        // Comparing the bytes tells -0 from +0, which the operator == takes as equal.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << texts[i] << ": " << got << " vs " << expected;
    }
    ::freelocale(c);
}

TEST(Reader, StoresValuesAndLabelsInFileOrder)
{
    TempDir dir;
    // The tab in the second line only separates; the two spaces of the first line have already set
    // two attributes.
    const std::string path = dir.write("d.tab", "1.5 -2 1\n3e1\t.25 2\n");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(3);
    ASSERT_TRUE(loadDataFile(*ws, path, 2, rng).ok());
    // Rows and columns count from 1. A generator is passed to the load, but the raw data must
    // still be in the order of the file.
    EXPECT_EQ(ws->FRawData(1, 1), 1.5);
    EXPECT_EQ(ws->FRawData(1, 2), -2.0);
    EXPECT_EQ(ws->FRawData(2, 1), 30.0);
    EXPECT_EQ(ws->FRawData(2, 2), 0.25);
    EXPECT_EQ(ws->FRawLabels[1], 1);
    EXPECT_EQ(ws->FRawLabels[2], 2);
}

TEST(Reader, FilesThatCannotBeReadGiveTheSystemReason)
{
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // An ordinary blocking open of a FIFO for reading waits for a writer. None exists here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path fails for a different reason or kind of file. /dev/zero never ends, so it has to
    // be refused by its type rather than by reading it to the end.
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "missing.tab").string(), "File not found."},
        {dir.path().string(), "Is a directory."},
        {fifo, "Not a regular file."},
        {"/dev/zero", "Not a regular file."},
    };
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(1);
    for (const auto& [path, message] : cases) {
        const LoadResult r = loadDataFile(*ws, path, 2, rng);
        EXPECT_EQ(r.outcome, Outcome::Error) << path;
        EXPECT_EQ(r.message, message) << path;
        // The existence check must agree with the load: a directory or a device is there, but it
        // does not count as a data file.
        EXPECT_FALSE(dataFileExists(path)) << path;
    }
    EXPECT_TRUE(dataFileExists(dir.write("x.tab", "1 1\n")));
}

// The bound of CSV and ARFF files, on bytes read: separators after the data count too.
TEST(Reader, FileOverTheDataBoundIsRefused)
{
    TempDir dir;
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(1);
    // The bound itself must still load and one byte more must not, which pins the comparison to
    // "over" and not "at least".
    for (const std::uintmax_t size : {std::uintmax_t(kMaxDataFileBytes), std::uintmax_t(kMaxDataFileBytes) + 1}) {
        // Written anew on each pass, so that the second size also grows from the short text.
        const std::string path = dir.write("big.tab", "1 1\n2 2\n");
        std::filesystem::resize_file(path, size); // sparse: NUL bytes, which separate
        const LoadResult r = loadDataFile(*ws, path, 2, rng);
        if (size == kMaxDataFileBytes) {
            EXPECT_TRUE(r.ok()) << r.message;
        } else {
            EXPECT_EQ(r.outcome, Outcome::Error);
            // 33554432 is 32 * 1024 * 1024.
            EXPECT_EQ(r.message, "File too large (over 33554432 bytes).");
            // The size concerns the file as a whole, so no line is named.
            EXPECT_EQ(r.line, 0);
        }
    }
}

TEST(Reader, RealDataSetStatistics)
{
    BREVOLD_REQUIRE_DATA(path, "heart_disease.tab");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(7);
    const LoadResult r = loadDataFile(*ws, path, 3, rng);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.stats.objects, 270);
    EXPECT_EQ(r.stats.attrs, 13);
    EXPECT_EQ(r.stats.classes, 2);
    // The two classes, 150 and 120, add up to the 270 objects.
    EXPECT_EQ(r.stats.largest, 150);
    EXPECT_EQ(r.stats.smallest, 120);
    // 270 objects in 3 folds.
    EXPECT_EQ(ws->FFoldSize, 90);
}

} // namespace
} // namespace brevold
