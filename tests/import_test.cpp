// CSV and ARFF files: what each small file loads as, or the exact refusal and its place; the
// choice of format; and the .tab text written for the data.
#include "data/anydatafile.h"
#include "data/datafile.h"
#include "testutil.h"

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace brevold {
namespace {

using test::TempDir;
using Outcome = LoadResult::Outcome;
using Names = std::vector<std::string>;

// One row of the tables below: a file, the options to load it with and the expected result. Rows
// are filled by position, so a new member belongs at the end with a default, or the existing rows
// would shift. A refused row usually leaves four empty braces for stats, attributes, classes and
// first before it reaches line and column.
struct ImportCase {
    const char* name;
    const char* file; // its extension chooses the format
    // Written to disk as it stands, line endings and byte order mark included. Where a letter or
    // digit that is also a hex digit follows the mark, the literal is split in two, since "\xBF"
    // followed directly by "a" would be read as one longer escape.
    std::string bytes;
    ImportOptions options;
    Outcome outcome;
    std::string message;        // for Limit and Error
    // In order: objects, attributes, classes, size of the largest class, size of the smallest. {4,
    // 1, 3, 2, 1} is four objects with one attribute in three classes, the largest holding two
    // objects and the smallest one.
    DataStats stats = {};       // for Loaded
    // Always compared for a loaded file, so an empty list here claims that the file gave no
    // attribute names, as for a CSV file without a header.
    Names attributes = {};      // for Loaded
    // In class number order. An empty list means the names are not checked, as in TwentyClasses.
    Names classes = {};         // for Loaded
    // Only as many attributes as are listed get compared. A NaN entry expects a missing value kept
    // as NaN.
    std::vector<double> first = {}; // the first object's values, where the case is about them
    int line = 0;
    // The number of the field counted from 1, not of the character. 0 means the refusal concerns
    // no single field.
    int column = 0;
    // The refused text itself. It stays empty where there is none to show, such as an empty field
    // or a row of the wrong length.
    std::string token = {};
    // Rows left out because of a missing value in an attribute or in the class. It is compared in
    // each loaded case, so the default 0 also claims that nothing was dropped.
    int dropped = 0; // for Loaded
    // The numbers, counted from 1, of the attributes that came from one column split into
    // indicators. A column s with values a and b placed first gives {1, 2}; a column that stays a
    // single attribute is in no group.
    std::vector<std::vector<int>> groups = {}; // for Loaded
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImportCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

// The defaults: the delimiter and the class column are found from the file, and a missing value or
// a CSV text column among the attributes is refused.
const ImportOptions kFound;

// Takes a column number counted from 1 or a column name. "1" makes the first column the class, and
// "k" the column whose header or ARFF attribute is k; the remaining columns keep their order as
// attributes.
ImportOptions classColumn(const char* column)
{
    ImportOptions o;
    o.classColumn = column;
    return o;
}

// Drop removes the whole row, even when only the class is missing. Mean and Median leave NaN in
// the attribute after loading, but still refuse a missing class.
ImportOptions missing(MissingValues m)
{
    ImportOptions o;
    o.missing = m;
    return o;
}

// Codes turns a text column into one attribute, OneHot into one 0/1 attribute for each value. In
// CSV the values are sorted as text: b, 10 and 9 sort as 10, 9, b, so b gets code 3. With OneHot a
// missing value makes every indicator of its column NaN. The second argument is there because some
// cases need both choices at once.
ImportOptions nominal(NominalValues n, MissingValues m = MissingValues::Refuse)
{
    ImportOptions o;
    o.nominal = n;
    o.missing = m;
    return o;
}

// A forced delimiter can change what the same bytes mean. For "1,2;3" the search settles on the
// semicolon, so the attribute is 1.2 with a decimal comma and the class is 3; forcing the comma
// gives attribute 1 and class "2;3".
ImportOptions delimiter(char d)
{
    ImportOptions o;
    o.delimiter = d;
    return o;
}

// "c1", "c2", ...: the names of `n` classes.
std::string className(int i) { return std::string(1, 'c') + std::to_string(i); }
// Used for a missing attribute and, while missing values are refused, for a missing class as well.
const std::string kMissing = "Brak wartości (puste pole, „?” albo „NA”).";
// Expected only with Mean or Median, where attributes may be missing but the class may not.
const std::string kMissingClass = "Brak klasy obiektu: klasy się nie uzupełnia.";
// A marker in the expected values. NaN compares unequal to itself, so the test has to recognise it
// with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The start of the message; each case adds the fields found and those of the first row. The column
// expected with it is the first one absent or in excess: 3 when two fields stand where three
// belong, 4 when four do.
const std::string kRagged = "Liczba pól w wierszu: ";

// Joins row(1) to row(n). The callback must return a std::string that already ends with its own
// separator or line break.
std::string rows(int n, auto row)
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += row(i);
    return s;
}

// Without a chosen column the class is the last one. A first row such as "a,k" is read as names,
// while "1,c1" is already data although its class is text.
std::vector<ImportCase> csvCases()
{
    // 101 fields and then the class, so 101 attributes: one more than the limit of 100.
    const std::string wide = rows(101, [](int) { return std::string("1,"); }) + "1\n";
    // The limits are tested from both sides for classes, with 20 accepted and 21 refused. Refusals
    // for a file with no objects left, or for options that do not suit the format, give no line or
    // column.
    return {
        {"HeaderCommaNamesAsClasses", "a.csv", "wiek,waga,klasa\n1.5,2,tak\n3,4e1,nie\n5,6,tak\n", kFound,
         Outcome::Loaded, "", {3, 2, 2, 2, 1}, {"wiek", "waga"}, {"nie", "tak"}, {1.5, 2}},
        {"NoHeaderWholeClassesAscending", "a.csv", "1,3\n2,1\n3,2.0\n4,3\n", kFound, Outcome::Loaded, "",
         {4, 1, 3, 2, 1}, {}, {"1", "2.0", "3"}, {1}},
        {"OtherNumberClassesAscending", "a.csv", "1,0.5\n2,-1.5\n3,0.50\n", kFound, Outcome::Loaded, "",
         {3, 1, 2, 2, 1}, {}, {"-1.5", "0.5"}},
        {"SemicolonDecimalComma", "a.csv", "x;y;k\n1,5;-2,25;1\n3;4.5;2\n", kFound, Outcome::Loaded, "",
         {2, 2, 2, 1, 1}, {"x", "y"}, {"1", "2"}, {1.5, -2.25}},
        {"TabDecimalComma", "a.csv", "1,5\t2\tA\n3\t4\tB\n", kFound, Outcome::Loaded, "", {2, 2, 2, 1, 1}, {},
         {"A", "B"}, {1.5, 2}},
        {"QuotedDelimitersAndQuotes", "a.csv", "\"a,b\",\"c\"\"d\",k\n\"1\",2,\"x,y\"\n", kFound, Outcome::Loaded, "",
         {1, 2, 1, 1, 1}, {"a,b", "c\"d"}, {"x,y"}, {1, 2}},
        {"ClassColumnByNumber", "a.csv", "k;a;b\nt;1;2\nn;3;4\n", classColumn("1"), Outcome::Loaded, "", {2, 2, 2, 1, 1},
         {"a", "b"}, {"n", "t"}, {1, 2}},
        {"ClassColumnByName", "a.csv", "a,k,b\n1,2,3\n4,1,6\n", classColumn("k"), Outcome::Loaded, "", {2, 2, 2, 1, 1},
         {"a", "b"}, {"1", "2"}, {1, 3}},
        {"FoundDelimiter", "a.csv", "a,b;c\n1,2;3\n", kFound, Outcome::Loaded, "", {1, 1, 1, 1, 1}, {"a,b"}, {"3"},
         {1.2}},
        {"ForcedDelimiter", "a.csv", "a,b;c\n1,2;3\n", delimiter(','), Outcome::Loaded, "", {1, 1, 1, 1, 1}, {"a"},
         {"2;3"}, {1}},
        {"OneColumn", "a.csv", "1\n2\n", kFound, Outcome::Error,
         "Pierwszy wiersz ma tylko jedno pole: brak atrybutów (czy separator jest właściwy?).", {}, {}, {}, {}, 1},
        {"ByteOrderMarkAndCrLf", "a.csv", "\xEF\xBB\xBF" "a;k\r\n1;1\r\n\r\n2;2\r\n", kFound, Outcome::Loaded, "",
         {2, 1, 2, 1, 1}, {"a"}, {"1", "2"}, {1}},
        {"CrLfLinesCounted", "a.csv", "a,k\r\n1,1\r\n\r\n2,1,1\r\n", kFound, Outcome::Error,
         kRagged + "3, w pierwszym wierszu: 2.", {}, {}, {}, {}, 4, 3},
        {"LoneCrEndsLines", "a.csv", "1,1\r2,?\r", kFound, Outcome::Error, kMissing, {}, {}, {}, {}, 2, 2, "?"},
        {"ClassColumnNameAbsent", "a.csv", "a,b,k\n1,2,1\n", classColumn("klasa"), Outcome::Error,
         "Pierwszy wiersz nie nazywa żadnej kolumny „klasa”.", {}, {}, {}, {}, 1},
        {"ClassColumnBeyondRow", "a.csv", "1,2,1\n", classColumn("4"), Outcome::Error,
         "Nie ma kolumny klasy 4 (kolumn w wierszu: 3).", {}, {}, {}, {}, 1},
        {"MissingEmpty", "a.csv", "1,,1\n", kFound, Outcome::Error, kMissing, {}, {}, {}, {}, 1, 2},
        {"MissingQuestionMark", "a.csv", "a,b,k\n1,2,1\n3,?,2\n", kFound, Outcome::Error, kMissing, {}, {}, {}, {}, 3,
         2, "?"},
        {"MissingNAClass", "a.csv", "1;2;NA\n", kFound, Outcome::Error, kMissing, {}, {}, {}, {}, 1, 3, "NA"},
        {"MissingDropped", "a.csv", "a,b,k\n?,2,x\n1,2,y\n3,,x\n5,6,NA\n7,8,x\n", missing(MissingValues::Drop),
         Outcome::Loaded, "", {2, 2, 2, 1, 1}, {"a", "b"}, {"x", "y"}, {1, 2}, 0, 0, {}, 3},
        {"EveryObjectDropped", "a.csv", "a,k\nNA,x\n", missing(MissingValues::Drop), Outcome::Error,
         "Plik nie zawiera żadnego obiektu."},
        {"MissingKeptAsNaN", "a.csv", "a,b,k\n?,2,x\n1,NA,y\n", missing(MissingValues::Mean), Outcome::Loaded, "",
         {2, 2, 2, 1, 1}, {"a", "b"}, {"x", "y"}, {kNaN, 2}},
        {"MissingClassNotFilled", "a.csv", "a,b,k\n1,2,x\n1,2,\n", missing(MissingValues::Median), Outcome::Error,
         kMissingClass, {}, {}, {}, {}, 3, 3},
        {"LogicalColumnsReadAsOneAndZero", "a.csv", "a,b,k\nTRUE,true,x\nFALSE,False,y\n", kFound, Outcome::Loaded,
         "", {2, 2, 2, 1, 1}, {"a", "b"}, {"x", "y"}, {1, 1}},
        {"TextColumnRefused", "a.csv", "a,b,k\n1,p,x\n2,q,y\n", kFound, Outcome::Error, "Invalid numeric input.", {},
         {}, {}, {}, 2, 2, "p"},
        {"LogicalThenNumberIsText", "a.csv", "a,k\nTRUE,x\n1,y\n", kFound, Outcome::Error, "Invalid numeric input.",
         {}, {}, {}, {}, 3, 1, "1"},
        {"TextAsSortedCodes", "a.csv", "s,n,k\nb,1,x\n10,2,y\n9,NA,x\n", nominal(NominalValues::Codes, MissingValues::Mean),
         Outcome::Loaded, "", {3, 2, 2, 2, 1}, {"s", "n"}, {"x", "y"}, {3, 1}},
        {"TextAsSortedIndicators", "a.csv", "s,n,t,k\nb,1,TRUE,x\na,2,FALSE,y\nb,3,true,x\n",
         nominal(NominalValues::OneHot), Outcome::Loaded, "", {3, 4, 2, 2, 1}, {"s=a", "s=b", "n", "t"}, {"x", "y"},
         {0, 1, 1, 1}, 0, 0, {}, 0, {{1, 2}}},
        {"IndicatorsOfAMissingValue", "a.csv", "n,s,k\n1,?,x\n2,b,y\n3,a,x\n",
         nominal(NominalValues::OneHot, MissingValues::Median), Outcome::Loaded, "", {3, 3, 2, 2, 1},
         {"n", "s=a", "s=b"}, {"x", "y"}, {1, kNaN, kNaN}, 0, 0, {}, 0, {{2, 3}}},
        {"RowTooShort", "a.csv", "1,2,1\n3,4\n", kFound, Outcome::Error, kRagged + "2, w pierwszym wierszu: 3.", {},
         {}, {}, {}, 2, 3},
        {"RowTooLong", "a.csv", "1,2,1\n3,4,5,6\n", kFound, Outcome::Error, kRagged + "4, w pierwszym wierszu: 3.",
         {}, {}, {}, {}, 2, 4},
        {"LineAfterQuotedLineBreak", "a.csv", "\"a\nb\",k\n1,1\n2,x,3\n", kFound, Outcome::Error,
         kRagged + "3, w pierwszym wierszu: 2.", {}, {}, {}, {}, 4, 3},
        {"DecimalCommaInCommaFile", "a.csv", "a,k\n\"1,5\",1\n", kFound, Outcome::Error, "Invalid numeric input.",
         {}, {}, {}, {}, 2, 1, "1,5"},
        {"PointAndCommaInOneNumber", "a.csv", "a;k\n1.000,5;1\n", kFound, Outcome::Error, "Invalid numeric input.",
         {}, {}, {}, {}, 2, 1, "1.000,5"},
        {"StrayQuote", "a.csv", "1,2\"x,1\n", kFound, Outcome::Error,
         "Cudzysłów w polu bez cudzysłowu albo tekst po zamykającym cudzysłowie.", {}, {}, {}, {}, 1, 2},
        {"UnclosedQuote", "a.csv", "a,k\n\"1,1\n", kFound, Outcome::Error, "Cudzysłów bez pary.", {}, {}, {}, {}, 2,
         1},
        {"TooManyClasses", "a.csv", rows(21, [](int i) { return "1," + className(i) + "\n"; }), kFound,
         Outcome::Limit, "Maksymalna liczba klas wynosi: 20", {}, {}, {}, {}, 21},
        {"TwentyClasses", "a.csv", rows(20, [](int i) { return "1," + className(i) + "\n"; }), kFound,
         Outcome::Loaded, "", {20, 1, 20, 1, 1}},
        {"TooManyObjects", "a.csv", "a,k\n" + rows(1001, [](int i) { return std::to_string(i) + ",1\n"; }), kFound,
         Outcome::Limit, "Maksymalna liczba obiektów w bazie treningowej wynosi: 1000", {}, {}, {}, {}, 1002},
        {"TooManyAttributes", "a.csv", wide, kFound, Outcome::Limit, "Maksymalna liczba atrybutow wynosi: 100", {},
         {}, {}, {}, 1},
        {"HeaderOnly", "a.csv", "a,b,k\n", kFound, Outcome::Error, "Plik nie zawiera żadnego obiektu."},
        {"DelimiterForArff", "a.arff", "@attribute c {a}\n@data\na\n", delimiter(','), Outcome::Error,
         "Plik ARFF ma pola rozdzielone przecinkami; separatora się w nim nie wybiera."},
        {"ClassColumnForTab", "a.tab", "1 1\n", classColumn("1"), Outcome::Error,
         "Plik w układzie .tab ma klasę w ostatniej kolumnie i pola rozdzielone odstępami; separatora ani kolumny "
         "klasy się w nim nie wybiera."},
    };
}

const std::string kArffHead = "@relation r\n@attribute x numeric\n";

// The class here is the chosen column, else the last attribute named class in any letter case,
// else the last nominal attribute. A nominal attribute among the others becomes its position in
// the declared set, so hi in {lo,hi} is 2, but a set of numbers such as {0,1} keeps its values and
// 1 stays 1.
std::vector<ImportCase> arffCases()
{
    return {
        {"CommentsQuotedNamesSortedNotDeclared", "a.arff",
         "% a comment\n@relation 'the data'\n\n@attribute x numeric\n@attribute 'y z' real\n"
         "@attribute class {b, 'a c'}\n@data\n% another\n1,2,'a c'\n3,4,b\n5,6e-1,'a c'\n",
         kFound, Outcome::Loaded, "", {3, 2, 2, 2, 1}, {"x", "y z"}, {"a c", "b"}, {1, 2}},
        {"KeywordsInAnyCaseClassNotLast", "a.arff",
         "@RELATION r\n@ATTRIBUTE k {p,q}\n@Attribute x INTEGER\n@attribute y Real\n@DATA\nq,1,2\np,3,4\n", kFound,
         Outcome::Loaded, "", {2, 2, 2, 1, 1}, {"x", "y"}, {"p", "q"}, {1, 2}},
        // R's write.arff keeps the class where the data frame had it.
        {"AttributeNamedClassBeforeLastNominal", "a.arff",
         "@attribute Class {rep, dem}\n@attribute v1 {y,n}\n@attribute x numeric\n@attribute v2 {n,y}\n@data\n"
         "rep,n,1,y\ndem,y,2,y\nrep,y,3,n\n",
         kFound, Outcome::Loaded, "", {3, 3, 2, 2, 1}, {"v1", "x", "v2"}, {"dem", "rep"}, {2, 1, 2}},
        {"LastOfAttributesNamedClass", "a.arff",
         "@attribute class {a,b}\n@attribute CLASS {p,q}\n@attribute k {u,v}\n@data\na,p,u\nb,q,v\n", kFound,
         Outcome::Loaded, "", {2, 2, 2, 1, 1}, {"class", "k"}, {"p", "q"}, {1, 1}},
        {"ClassColumnOverNamedClass", "a.arff", "@attribute class {a,b}\n@attribute k {u,v}\n@data\na,u\nb,v\n",
         classColumn("k"), Outcome::Loaded, "", {2, 1, 2, 1, 1}, {"class"}, {"u", "v"}, {1}},
        {"ClassColumnNumeric", "a.arff", kArffHead + "@attribute y numeric\n@data\n1,3\n2,1\n", classColumn("y"),
         Outcome::Loaded, "", {2, 1, 2, 1, 1}, {"x"}, {"1", "3"}, {1}},
        {"OtherNominalAttributes", "a.arff",
         "@attribute s {lo,hi}\n@attribute b {0,1}\n@attribute c {n,y}\n@data\nhi,1,n\n\"lo\",0,y\n", kFound,
         Outcome::Loaded, "", {2, 2, 2, 1, 1}, {"s", "b"}, {"n", "y"}, {2, 1}},
        {"ByteOrderMarkAndCrLf", "a.arff", "\xEF\xBB\xBF@attribute x numeric\r\n@attribute c {a}\r\n@data\r\n1,a\r\n",
         kFound, Outcome::Loaded, "", {1, 1, 1, 1, 1}, {"x"}, {"a"}, {1}},
        {"NominalAsIndicatorsInDeclaredOrder", "a.arff",
         "@attribute s {lo,hi,lo}\n@attribute x numeric\n@attribute b {0,1}\n@attribute c {a,b}\n@data\n"
         "hi,1,0,a\nlo,2,1,b\n?,3,1,a\n",
         nominal(NominalValues::OneHot, MissingValues::Mean), Outcome::Loaded, "", {3, 5, 2, 2, 1},
         {"s=lo", "s=hi", "x", "b=0", "b=1"}, {"a", "b"}, {0, 1, 1, 1, 0}, 0, 0, {}, 0, {{1, 2}, {4, 5}}},
        {"StringAttribute", "a.arff", "@attribute s string\n@attribute c {a}\n@data\n", kFound, Outcome::Error,
         "Atrybut „s” jest typu string; przyjmowane są tylko numeric, real, integer i zbiory wartości {…}.", {}, {},
         {}, {}, 1},
        {"DateAttribute", "a.arff", kArffHead + "@attribute d date 'yyyy-MM-dd'\n", kFound, Outcome::Error,
         "Atrybut „d” jest typu date; przyjmowane są tylko numeric, real, integer i zbiory wartości {…}.", {}, {},
         {}, {}, 3},
        {"UnknownType", "a.arff", kArffHead + "@attribute d numbers\n", kFound, Outcome::Error,
         "Nieznany typ atrybutu „d”.", {}, {}, {}, {}, 3, 0, "numbers"},
        {"MissingValue", "a.arff", kArffHead + "@attribute c {a}\n@data\n1,a\n?,a\n", kFound, Outcome::Error, kMissing,
         {}, {}, {}, {}, 6, 1, "?"},
        {"MissingDropped", "a.arff", kArffHead + "@attribute s {p,q}\n@attribute c {a,b}\n@data\n1,?,a\n2,q,b\n?,p,a\n3,p,?\n",
         missing(MissingValues::Drop), Outcome::Loaded, "", {1, 2, 1, 1, 1}, {"x", "s"}, {"b"}, {2, 2}, 0, 0, {}, 3},
        {"MissingKeptAsNaN", "a.arff", kArffHead + "@attribute s {p,q}\n@attribute c {a,b}\n@data\n?,?,a\n2,q,b\n",
         missing(MissingValues::Median), Outcome::Loaded, "", {2, 2, 2, 1, 1}, {"x", "s"}, {"a", "b"}, {kNaN, kNaN}},
        {"MissingClassNotFilled", "a.arff", kArffHead + "@attribute c {a,b}\n@data\n1,a\n2,?\n",
         missing(MissingValues::Mean), Outcome::Error, kMissingClass, {}, {}, {}, {}, 6, 2, "?"},
        {"SparseRow", "a.arff", kArffHead + "@attribute c {a}\n@data\n{0 1, 1 a}\n", kFound, Outcome::Error,
         "Wiersze rzadkie („{…}”) nie są przyjmowane.", {}, {}, {}, {}, 5, 1},
        {"ObjectWeight", "a.arff", kArffHead + "@attribute c {a}\n@data\n1,a,{2}\n", kFound, Outcome::Error,
         "Wagi obiektów („{…}”) nie są przyjmowane.", {}, {}, {}, {}, 5, 3},
        {"UndeclaredClassValue", "a.arff", kArffHead + "@attribute c {a,b}\n@data\n1,a\n2,d\n", kFound, Outcome::Error,
         "Wartość spoza zbioru atrybutu „c”.", {}, {}, {}, {}, 6, 2, "d"},
        {"RowTooShort", "a.arff", kArffHead + "@attribute c {a}\n@data\n1\n", kFound, Outcome::Error,
         "Liczba pól w wierszu: 1, atrybutów: 2.", {}, {}, {}, {}, 5, 2},
        {"RowTooLong", "a.arff", kArffHead + "@attribute c {a}\n@data\n1,5,a\n", kFound, Outcome::Error,
         "Liczba pól w wierszu: 3, atrybutów: 2.", {}, {}, {}, {}, 5, 3},
        {"BadNumber", "a.arff", kArffHead + "@attribute c {a}\n@data\n1.5.3,a\n", kFound, Outcome::Error,
         "Invalid numeric input.", {}, {}, {}, {}, 5, 1, "1.5.3"},
        {"NoNominalAttribute", "a.arff", kArffHead + "@data\n1\n", kFound, Outcome::Error,
         "Plik nie ma atrybutu nominalnego, który byłby klasą.", {}, {}, {}, {}, 3},
        {"ClassAttributeAbsent", "a.arff", kArffHead + "@attribute c {a}\n@data\n", classColumn("klasa"),
         Outcome::Error, "Nie ma atrybutu „klasa”.", {}, {}, {}, {}, 4},
        {"NoDataSection", "a.arff", kArffHead + "@attribute c {a}\n", kFound, Outcome::Error, "Brak sekcji @data."},
        {"TooManyClasses", "a.arff",
         kArffHead + "@attribute c {" + rows(21, [](int i) { return className(i) + ","; }) + "z}\n@data\n" +
             rows(21, [](int i) { return "1," + className(i) + "\n"; }),
         kFound, Outcome::Limit, "Maksymalna liczba klas wynosi: 20", {}, {}, {}, {}, 25},
    };
}

class ImportFiles : public ::testing::TestWithParam<ImportCase> {};

// Loads the file of one case into a new workspace. A refused file is compared by its message and
// place, a loaded one by its counts, names and the values of its first object.
TEST_P(ImportFiles, LoadOrRefuseWithPlace)
{
    const ImportCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write(c.file, c.bytes);
    auto ws = std::make_unique<Workspace>();
    // A fixed seed, so each run repeats the same draws.
    std::mt19937 rng(1);
    const LoadResult r = loadAnyDataFile(*ws, path, 2, rng, c.options);
    // Stops the case on a different outcome, because the checks below apply to one outcome only.
    // The message and place are printed to show why a file was refused.
    ASSERT_EQ(r.outcome, c.outcome) << r.message << " line " << r.line << " column " << r.column;
    if (c.outcome != Outcome::Loaded) {
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.column, c.column);
        EXPECT_EQ(r.token, c.token);
        return;
    }
    EXPECT_EQ(r.stats.objects, c.stats.objects);
    EXPECT_EQ(r.stats.attrs, c.stats.attrs);
    EXPECT_EQ(r.stats.classes, c.stats.classes);
    EXPECT_EQ(r.stats.largest, c.stats.largest);
    EXPECT_EQ(r.stats.smallest, c.stats.smallest);
    EXPECT_EQ(r.names.attributes, c.attributes);
    // TwentyClasses gives only the counts, so an empty list skips this check.
    if (!c.classes.empty()) {
        EXPECT_EQ(r.names.classes, c.classes);
    }
    EXPECT_EQ(r.dropped, c.dropped);
    EXPECT_EQ(r.names.groups, c.groups);
    for (std::size_t a = 0; a < c.first.size(); ++a) {
        // Objects and attributes are counted from 1 in the workspace, while the expected values
        // are counted from 0.
        const double v = ws->FRawData(1, int(a) + 1);
        // Other values must match exactly, so 1,2 has to give the same double as the literal 1.2.
        if (std::isnan(c.first[a]))
            EXPECT_TRUE(std::isnan(v)) << "attribute " << a + 1 << ": " << v;
        else
            EXPECT_EQ(v, c.first[a]) << "attribute " << a + 1;
    }
}

// The case name becomes part of the test name, so it must be unique within its table and consist
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Csv, ImportFiles, ::testing::ValuesIn(csvCases()),
                         [](const auto& info) { return std::string(info.param.name); });
// The prefix keeps the two tables apart, so both can have a case called MissingDropped.
INSTANTIATE_TEST_SUITE_P(Arff, ImportFiles, ::testing::ValuesIn(arffCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that the numbers stored for the objects and the list of names agree: class n is the nth
// name.
TEST(ImportLabels, ClassesNumberedAsTheNamesSay)
{
    TempDir dir;
    const std::string path = dir.write("a.csv", "1,10\n2,-3\n3,7\n4,-3\n");
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(1);
    const LoadResult r = loadAnyDataFile(*ws, path, 2, rng);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.names.classes, (Names{"-3", "7", "10"}));
    // The labels 10, -3, 7, -3 sort to -3, 7, 10, so the objects get classes 3, 1, 2, 1.
    const std::int32_t expected[] = {3, 1, 2, 1};
    for (int o = 1; o <= 4; ++o)
        EXPECT_EQ(ws->FRawLabels[o], expected[o - 1]) << "object " << o;
}

// Classes in numpy's unique order whatever the file's order: numbers by value (equal numbers
// one class, named as first written), else every label as text by its bytes, which for UTF-8
// is the code points' order.
TEST(ImportLabels, ClassesInTheSortedOrderOfTheirLabels)
{
    // In EqualNumbersOneClass the labels 2, 1.0, 01, 2.00 make two classes, named 1.0 and 2 after
    // their first spellings. In MixedNumbersAndTextAllText the single label a makes all of them
    // text, so 10 comes before 2.5 and 9.
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        Names classes;
        std::vector<std::int32_t> labels; // of the objects in file order
    } cases[] = {
        {"NumbersByValueNotByText", "a.csv", "1,10\n2,9\n3,2.5\n", {"2.5", "9", "10"}, {3, 2, 1}},
        {"NegativeAndExponent", "a.csv", "1,1e1\n2,-0.5\n3,3\n", {"-0.5", "3", "1e1"}, {3, 1, 2}},
        {"EqualNumbersOneClass", "a.csv", "1,2\n2,1.0\n3,01\n4,2.00\n", {"1.0", "2"}, {2, 1, 1, 2}},
        {"DecimalCommaLabels", "a.csv", "1;10\n2;2,5\n", {"2,5", "10"}, {2, 1}},
        {"TextByCodePoint", "a.csv", "1,b\n2,ż\n3,B\n4,z\n5,a\n", {"B", "a", "b", "z", "ż"}, {3, 5, 1, 4, 2}},
        {"MixedNumbersAndTextAllText", "a.csv", "1,10\n2,a\n3,9\n4,2.5\n", {"10", "2.5", "9", "a"}, {1, 4, 3, 2}},
        {"ArffNotInDeclaredOrder", "a.arff", "@attribute x numeric\n@attribute c {z, a, m}\n@data\n1,m\n2,z\n3,a\n",
         {"a", "m", "z"}, {2, 3, 1}},
        {"ArffUnusedValueNoClass", "a.arff", "@attribute x numeric\n@attribute c {z, y, a}\n@data\n1,z\n2,a\n",
         {"a", "z"}, {2, 1}},
        {"ArffNumericValuesByValue", "a.arff", "@attribute x numeric\n@attribute c {10, 9, 2.5}\n@data\n1,9\n2,10\n3,2.5\n",
         {"2.5", "9", "10"}, {2, 3, 1}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A new workspace for each case, so labels left by an earlier file cannot satisfy a later
        // check.
        auto ws = std::make_unique<Workspace>();
        std::mt19937 rng(1);
        const LoadResult r = loadAnyDataFile(*ws, dir.write(c.file, c.bytes), 2, rng);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
        EXPECT_EQ(r.names.classes, c.classes) << c.name;
        for (int o = 1; o <= int(c.labels.size()); ++o)
            EXPECT_EQ(ws->FRawLabels[o], c.labels[std::size_t(o - 1)]) << c.name << " object " << o;
    }
}

// The class map names the class attribute only where the last nominal one is not the class.
TEST(ImportLabels, ClassMapNamesAClassTakenByItsName)
{
    // Each file has one object, of class b. The declared value a has no object and gets no line,
    // so b is class 1.
    const struct {
        std::string bytes;
        Names lines;
    } cases[] = {
        {"@attribute Class {b,a}\n@attribute v {y,n}\n@data\nb,y\n",
         {"Klasą jest atrybut „Class” (nazwany class), nie ostatni atrybut nominalny.", "Klasa 1: b"}},
        {"@attribute v {y,n}\n@attribute Class {b,a}\n@data\ny,b\n", {"Klasa 1: b"}},
        {"@attribute v {y,n}\n@attribute k {b,a}\n@data\ny,b\n", {"Klasa 1: b"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto ws = std::make_unique<Workspace>();
        std::mt19937 rng(1);
        const LoadResult r = loadAnyDataFile(*ws, dir.write("a.arff", c.bytes), 2, rng);
        ASSERT_TRUE(r.ok()) << c.bytes << ": " << r.message;
        // The whole list is compared, so an extra line about the class attribute fails the second
        // and third cases.
        EXPECT_EQ(classMapLines(r.names), c.lines) << c.bytes;
    }
}

TEST(ImportLabels, RefusedFileLeavesTheWorkspaceAsItWas)
{
    TempDir dir;
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng(1);
    // Fills the workspace first, so there is earlier content that a refused load could damage.
    ASSERT_TRUE(loadAnyDataFile(*ws, dir.write("good.tab", "1 2 1\n3 4 2\n"), 2, rng).ok());
    // A full copy taken before the refused load, to compare with afterwards.
    const auto before = std::make_unique<Workspace>(*ws);
    // Valid rows first, so a reader writing as it goes would have changed the tables.
    const LoadResult r = loadAnyDataFile(*ws, dir.write("bad.csv", "9,9,9\n8,8,8\n7,?,7\n"), 2, rng);
    // The comparisons below mean something only if the second file was refused.
    ASSERT_EQ(r.outcome, Outcome::Error);
    EXPECT_EQ(ws->FAttrCount, before->FAttrCount);
    // EXPECT_TRUE on the comparison keeps whole tables out of the failure message.
    EXPECT_TRUE(ws->FRawData == before->FRawData);
    EXPECT_TRUE(ws->FRawLabels == before->FRawLabels);
    EXPECT_EQ(ws->FClassCount, before->FClassCount);
}

struct FormatCase {
    const char* file;
    std::string bytes;
    DataFormat format;
};

// Checks the choice of format alone; nothing is loaded into a workspace.
TEST(ImportFormat, ByExtensionElseByContent)
{
    // Only the last extension counts, in any letter case, so a.csv.bak is judged by its content.
    // There, blank lines and % comments before the first real line are passed over, an @ line
    // means ARFF, and semicolons or tabs mean CSV. A byte order mark also means CSV, even with
    // fields separated by spaces.
    const FormatCase cases[] = {
        {"a.TAB", "1,2,1\n", DataFormat::Tab},  // the extension wins over the commas
        {"a.Csv", "1 2 1\n", DataFormat::Csv},
        {"a.tsv", "1\t1\n", DataFormat::Csv},
        {"a.arff", "1,1\n", DataFormat::Arff},
        {"a.txt", "% comment\n\n@relation r\n", DataFormat::Arff},
        {"a.dat", "1;2;1\n", DataFormat::Csv},
        {"a.dat", "1\t2\t1\n", DataFormat::Csv},
        {"data", "\xEF\xBB\xBF" "1 2 1\n", DataFormat::Csv},
        {"a.txt", "  \n1 2 1\n", DataFormat::Tab},
        {"a.csv.bak", "1 2 1\n", DataFormat::Tab},
    };
    TempDir dir;
    for (const FormatCase& c : cases) {
        EXPECT_EQ(dataFormatOf(dir.write(c.file, c.bytes)), c.format) << c.file << ": " << c.bytes;
    }
    // A file that cannot be read is taken as .tab without an error from this function.
    EXPECT_EQ(dataFormatOf((dir.path() / "missing.dat").string()), DataFormat::Tab);
}

// Writes a filled workspace as .tab text, loads that text into a second workspace and compares the
// two.
TEST(TabWriter, ValuesReadBackBitForBit)
{
    // Values whose shortest text is awkward: many digits, subnormal, huge, negative zero.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    const int objects = 40;
    const int attrs = 7;
    auto ws = std::make_unique<Workspace>();
    // The writer is passed the number of objects but not of attributes, so the workspace has to
    // hold the latter.
    ws->FAttrCount = attrs;
    // One value for each attribute of the first object, so the list needs at least attrs entries.
    // It includes the smallest subnormal, the smallest normal and the largest finite double.
    const double special[] = {0.1, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1.0 / 3, 1e21};
    for (int o = 1; o <= objects; ++o) {
        // Objects after the first get random values scaled by a power of two from -100 to 99,
        // which spreads them over many magnitudes.
        for (int a = 1; a <= attrs; ++a)
            ws->FRawData(o, a) = o == 1 ? special[a - 1] : std::ldexp(spread(rng), int(rng() % 200) - 100);
        // Labels run through 2, 3, 1 and repeat, so classes 1 to 3 all occur, as the .tab reader
        // requires labels from 1 to the number of classes.
        ws->FRawLabels[o] = 1 + o % 3;
    }
    TempDir dir;
    const std::string path = dir.write("out.tab", tabFileText(*ws, objects));
    auto back = std::make_unique<Workspace>();
    std::mt19937 deal(1);
    const LoadResult r = loadDataFile(*back, path, 2, deal);
    ASSERT_TRUE(r.ok()) << r.message;
    // Both counts must match before the loops index the loaded tables by them.
    ASSERT_EQ(r.stats.objects, objects);
    ASSERT_EQ(r.stats.attrs, attrs);
    for (int o = 1; o <= objects; ++o) {
        // The bits are compared because 0.0 == -0.0 holds, so a lost minus sign would pass an
        // ordinary comparison.
        for (int a = 1; a <= attrs; ++a)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back->FRawData(o, a)), std::bit_cast<std::uint64_t>(ws->FRawData(o, a)))
                << "object " << o << " attribute " << a;
        EXPECT_EQ(back->FRawLabels[o], ws->FRawLabels[o]);
    }
}

} // namespace
} // namespace brevold
