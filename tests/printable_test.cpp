// Names, tokens and places as messages and reports show them: nothing a terminal acts on gets
// through, ordinary names in any script are shown as they are, and a place is in the language of
// the message it follows.
#include "data/place.h"
#include "data/printable.h"

#include <gtest/gtest.h>

namespace brevold {
namespace {

// `text` is a std::string and not a C string because one case holds a NUL in the middle.
struct PrintableCase {
    const char* name;
    std::string text;
    std::string shown;
};

// GoogleTest finds this overload through the namespace of the parameter type and prints the case
// name in place of a dump of the struct's bytes.
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableTable : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTable, EscapesWhatATerminalActsOn)
{
    const PrintableCase& c = GetParam();
    EXPECT_EQ(printableText(c.text), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Printable, PrintableTable,
    ::testing::Values(
        PrintableCase{"Empty", "", ""},
        PrintableCase{"AsciiNameUnchanged", "Klasa \"A\" (1/2), 50% 'x'", "Klasa \"A\" (1/2), 50% 'x'"},
        PrintableCase{"PolishLettersUnchanged", "Zażółć gęślą jaźń ŻÓŁW", "Zażółć gęślą jaźń ŻÓŁW"},
        PrintableCase{"FourByteCharacterUnchanged", "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},
        PrintableCase{"LineBreaks", "x\ny\r\n", "x\\ny\\r\\n"},
        PrintableCase{"Tab", "a\tb", "a\\tb"},
        PrintableCase{"EscapeSequence", "\x1B[2J\x1B]0;t\x07", "\\x1B[2J\\x1B]0;t\\x07"},
        PrintableCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        PrintableCase{"Delete", "a\x7F", "a\\x7F"},
        PrintableCase{"BackslashDoubled", "a\\nb\\", "a\\\\nb\\\\"},
        PrintableCase{"C1Controls", "\xC2\x80\xC2\x85\xC2\x9B", "\\u0080\\u0085\\u009B"},
        PrintableCase{"FirstPrintableAfterC1", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
        PrintableCase{"DirectionOverrides", "a\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xE2\x80\x8F", "a\\u202Eb\\u2066c\\u200F"},
        PrintableCase{"LineSeparators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        PrintableCase{"StrayContinuationByte", "a\x80z", "a\\x80z"},
        PrintableCase{"LeadByteAtTheEnd", "a\xC5", "a\\xC5"},
        PrintableCase{"SequenceCutShort", "\xE2\x82" "a", "\\xE2\\x82a"},
        PrintableCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        PrintableCase{"BeyondUnicode", "\xF4\x90\x80\x80\xFF", "\\xF4\\x90\\x80\\x80\\xFF"},
        PrintableCase{"Latin1NotUtf8", "\xB3\xF3" "d\xBF", "\\xB3\\xF3d\\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the place continues the sentence: a comma and a lower-case "wiersz", a colon before the
// token, then the full stop.
TEST(PlaceClause, FollowsTheFileNameInItsClause)
{
    const struct {
        const char* name;
        int line;
        std::string token;
        int column;
        std::string text;
    } cases[] = {
        {"WholeFile", 0, "", 0, "Plik: d.tab."},
        {"Line", 1002, "", 0, "Plik: d.tab, wiersz 1002."},
        {"ColumnAndToken", 3, "?", 2, "Plik: d.tab, wiersz 3, kolumna 2: „?”."},
        {"TokenWithoutLine", 0, "x", 0, "Plik: d.tab: „x”."},
        {"DecimalComma", 2, "4,5", 0,
         "Plik: d.tab, wiersz 2: „4,5”. Liczby w pliku danych zapisuje się z kropką dziesiętną (1.5, nie 1,5)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withPlaceClause("Plik: d.tab", Language::Polish, c.line, c.token, c.column), c.text) << c.name;
}

// `token` is the raw text, `shown` the result after both cutting and escaping.
struct TokenCase {
    const char* name;
    std::string token;
    std::string shown;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenTable : public ::testing::TestWithParam<TokenCase> {};

// The limit applies to the raw bytes, before escaping, so the shown text can be longer than forty.
TEST_P(TokenTable, ShowsAtMostFortyBytesOfWholeCharacters)
{
    const TokenCase& c = GetParam();
    EXPECT_EQ(printableToken(c.token), c.shown);
}

// "ł" takes two bytes: after 38 letters it ends at byte 40 and stays, after 39 it would end at 41
// and is dropped whole, leaving 39 letters and "...". With 39 letters and two line breaks, the cut
// keeps the first break, which then shows as \n before the dots. A lone FF byte counts as one
// although it is shown as four characters, so with 39 letters nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Printable, TokenTable,
    ::testing::Values(TokenCase{"Short", "4,5", "4,5"},
                      TokenCase{"FortyBytes", std::string(40, '7'), std::string(40, '7')},
                      TokenCase{"FortyOneBytes", std::string(41, '7'), std::string(40, '7') + "..."},
                      TokenCase{"LetterAcrossTheCut", std::string(39, 'a') + "ł", std::string(39, 'a') + "..."},
                      TokenCase{"LetterWithin", std::string(38, 'a') + "ł", std::string(38, 'a') + "ł"},
                      TokenCase{"ControlsEscapedAfterTheCut", std::string(39, 'a') + "\n\n", std::string(39, 'a') + "\\n..."},
                      TokenCase{"InvalidByteCountsOne", "\xFF" + std::string(39, 'a'), "\\xFF" + std::string(39, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// `language` is passed separately from `message`; it decides the words, the quotation marks and
// the language of the decimal hint.
struct PlaceCase {
    const char* name;
    std::string message;
    Language language;
    int line;
    std::string token;
    int column;
    std::string text;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Unlike the clause form above, the place is a sentence of its own here, so the message before it
// has to be closed first.
class PlaceTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTable, FollowsTheMessageInItsLanguage)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(withPlace(c.message, c.language, c.line, c.token, c.column), c.text);
}

// Has no closing full stop on purpose: one case expects it unchanged when there is no place to
// add, another expects the stop to be supplied before "Wiersz".
const std::string kLimit = "Maksymalna liczba obiektów w bazie treningowej wynosi: 1000";

// A full stop is added only where the message lacks an end: "Bad field" gets one, while messages
// ending in "." or "?" do not. The token goes through the same escaping as names, so an ESC byte
// in it comes out as \x1B. The token "4,5" brings a further sentence on the decimal point, whereas
// "x" and "?" do not.
INSTANTIATE_TEST_SUITE_P(
    Place, PlaceTable,
    ::testing::Values(
        PlaceCase{"WholeFileUnchanged", kLimit, Language::Polish, 0, "", 0, kLimit},
        PlaceCase{"PolishGetsItsFullStop", kLimit, Language::Polish, 1002, "", 0, kLimit + ". Wiersz 1002."},
        PlaceCase{"PolishColumnAndToken", "Brak wartości.", Language::Polish, 3, "?", 2,
                  "Brak wartości. Wiersz 3, kolumna 2: „?”."},
        PlaceCase{"QuestionEndsASentence", "Czy separator jest właściwy?", Language::Polish, 1, "", 0,
                  "Czy separator jest właściwy? Wiersz 1."},
        PlaceCase{"English", "Invalid numeric input.", Language::English, 2, "x", 0,
                  "Invalid numeric input. Line 2: \"x\"."},
        PlaceCase{"EnglishColumnAndFullStop", "Bad field", Language::English, 4, "", 7, "Bad field. Line 4, column 7."},
        PlaceCase{"TokenEscaped", "Invalid numeric input.", Language::English, 2, "1\x1b[2J\n", 1,
                  "Invalid numeric input. Line 2, column 1: \"1\\x1B[2J\\n\"."},
        PlaceCase{"DecimalCommaInEnglish", "Invalid numeric input.", Language::English, 2, "4,5", 0,
                  "Invalid numeric input. Line 2: \"4,5\". The data file takes a point as the decimal separator "
                  "(1.5, not 1,5)."},
        PlaceCase{"DecimalCommaInPolish", "Wartość spoza zbioru atrybutu „a”.", Language::Polish, 5, "4,5", 1,
                  "Wartość spoza zbioru atrybutu „a”. Wiersz 5, kolumna 1: „4,5”. Liczby w pliku danych zapisuje się "
                  "z kropką dziesiętną (1.5, nie 1,5)."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace brevold
