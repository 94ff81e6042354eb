/*
 * Turns the text of an ARFF file into an ImportedData in one pass over its lines. readArffFile
 * cuts the bytes at each newline and hands the pieces to ArffReader, which takes them as header
 * lines until "@data" and as rows after it. Header lines build the attribute list; "@data" then
 * settles the class and the layout of the output attributes, which the rows rely on. Each row kept
 * appends its values, class text and line number to the same ImportedData, and finish numbers the
 * classes once all rows are in. A fault ends the reading with an ImportError.
 */
#include "arfffile.h"

#include "csvfile.h"
#include "csvrecords.h"
#include "integer.h"
#include "printable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <unordered_map>

namespace brevold {
namespace {

// One declared attribute. The two maps differ when a value is declared twice: {a, b, a, c} gives
// place a=1, b=2, c=4, counting the repeat, but categories a, b, c with category 0, 1, 2. Codes
// come from place, indicator attributes from category.
struct Attribute {
    std::string name;
    bool nominal = false;
    std::vector<std::string> values; // declared, of a nominal attribute
    std::unordered_map<std::string, int> place; // of each declared value, from 1; the first of repeats
    bool numericValues = false;      // every declared value is a number
    std::vector<std::string> categories; // the declared values without repeats, in their order
    std::unordered_map<std::string, int> category; // the place of each among them, from 0
};

std::string lowered(std::string_view s)
{
    std::string out(s);
    // The byte goes in as unsigned char because std::tolower is undefined for negative values,
    // which bytes of UTF-8 letters have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A carriage return counts as blank because lines are cut at the newline alone, so a file with
// CRLF ends would otherwise keep one on its last field.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The words of one header line: quoted with ' or " (a backslash escapes the next byte), or
// running up to a blank or one of `stops`.
class HeaderWords {
public:
    // Keeps a view only, so the text must outlive this object; `line` serves the error messages.
    HeaderWords(std::string_view text, int line) : text_(text), line_(line) {}

    // Skips blanks and moves past them for good, so a following take() consumes exactly the
    // character returned. Gives '\0' at the end of the line, which matches neither a quote nor a
    // brace.
    char peek()
    {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    void take() { ++pos_; }
    std::string_view rest() { return peek() ? text_.substr(pos_) : std::string_view(); }

    std::string word(std::string_view stops)
    {
        // Going through peek() drops leading blanks before a quote is looked for, so a quoted word
        // may follow any number of them.
        const char q = peek();
        std::string out;
        if (q == '\'' || q == '"') {
            // The escaped byte is added without being compared with the quote, so 'it\'s' reads as
            // it's and does not end at the inner quote.
            for (++pos_; pos_ < text_.size() && text_[pos_] != q; ++pos_) {
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size())
                    ++pos_;
                out += text_[pos_];
            }
            if (pos_ == text_.size())
                throw ImportError("Cudzysłów bez pary.", line_);
            // Steps past the closing quote. An unquoted word, in contrast, leaves its stop
            // character in place for the caller to look at.
            ++pos_;
            return out;
        }
        while (pos_ < text_.size() && stops.find(text_[pos_]) == std::string_view::npos)
            out += text_[pos_++];
        // Blanks before a stop are cut but inner ones stay: with the stops ",}" the set { new york
        // , paris } gives "new york" and "paris".
        return std::string(trimmed(out));
    }

private:
    std::string_view text_;
    int line_;
    std::size_t pos_ = 0;
};

// The declared values of a nominal type, the words taken past its "{".
std::vector<std::string> nominalValues(HeaderWords& words, int line)
{
    std::vector<std::string> values;
    for (;;) {
        values.push_back(words.word(",}"));
        const char c = words.peek();
        // Taken before it is tested, so the comma and the closing brace are both consumed here and
        // the next word starts right after the comma.
        words.take();
        if (c == '}')
            return values;
        if (c != ',')
            throw ImportError("Zbiór wartości atrybutu nie kończy się „}”.", line);
    }
}

Attribute parseAttribute(HeaderWords& words, int line)
{
    Attribute a;
    // The brace is among the stops so that a set may follow the name without a blank:
    // color{red,blue} gives the name "color" and leaves "{" to be seen next.
    a.name = words.word(" \t{");
    if (a.name.empty())
        throw ImportError("Atrybut bez nazwy.", line);
    if (words.peek() == '{') {
        words.take();
        a.nominal = true;
        a.values = nominalValues(words, line);
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            // emplace does nothing for a key already there, which is what makes the first of
            // repeated values count. The same holds for category, whose result tells whether the
            // value is new.
            a.place.emplace(a.values[i], int(i) + 1);
            if (a.category.emplace(a.values[i], int(a.categories.size())).second)
                a.categories.push_back(a.values[i]);
        }
        // One value that is not a number turns the whole set into codes: in {1, 2, 5} the value 5
        // is read as 5.0, in {low, 5} it becomes its place, 2.
        a.numericValues = std::all_of(a.values.begin(), a.values.end(),
                                      [](const std::string& v) { return parseDecimalReal(v).has_value(); });
        return a;
    }
    // Only the first word after the name is taken as the type; whatever follows it on the line is
    // not read.
    const std::string type = lowered(words.word(" \t"));
    if (type == "numeric" || type == "real" || type == "integer")
        return a;
    if (type == "string" || type == "date" || type == "relational")
        throw ImportError("Atrybut „" + printableText(a.name) + "” jest typu " + type +
                              "; przyjmowane są tylko numeric, real, integer i zbiory wartości {…}.",
                          line);
    throw ImportError("Nieznany typ atrybutu „" + printableText(a.name) + "”.", line, 0, type);
}

// The last nominal attribute, among those named "class" in any case when `named`; -1 for none.
int lastNominal(const std::vector<Attribute>& attrs, bool named)
{
    // Runs from the end so that the first match is the last such attribute in the file.
    for (int i = int(attrs.size()) - 1; i >= 0; --i) {
        const Attribute& a = attrs[std::size_t(i)];
        if (a.nominal && (!named || lowered(a.name) == "class"))
            return i;
    }
    return -1;
}

// The attribute of the class: options.classColumn, else the nominal one named "class" (R's
// write.arff keeps the class where the data frame had it), else the last nominal one.
// `line`: that of "@data", where the choice is made.
int classAttribute(const std::vector<Attribute>& attrs, const std::string& chosen, int line)
{
    if (chosen.empty()) {
        if (const int named = lastNominal(attrs, true); named >= 0)
            return named;
        if (const int last = lastNominal(attrs, false); last >= 0)
            return last;
        throw ImportError("Plik nie ma atrybutu nominalnego, który byłby klasą.", line);
    }
    // A number is tried before a name, so "3" means the third attribute even if another one is
    // named "3". A class chosen by number or name need not be nominal; its texts are then taken as
    // they stand.
    if (const auto k = parseInteger(chosen, 1, INT_MAX)) {
        if (*k > std::int64_t(attrs.size()))
            throw ImportError("Nie ma kolumny klasy " + chosen + " (atrybutów: " + std::to_string(attrs.size()) + ").",
                              line);
        return int(*k) - 1;
    }
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        if (attrs[i].name == chosen)
            return int(i);
    }
    throw ImportError("Nie ma atrybutu „" + printableText(chosen) + "”.", line);
}

// The header and the rows of one ARFF file.
class ArffReader {
public:
    // Holds a reference to the options, so they must live as long as the reader.
    explicit ArffReader(const ImportOptions& options) : options_(options) {}

    void line(std::string_view text, int line)
    {
        // Trimmed first, so a "%" after leading blanks still starts a comment. Blank and comment
        // lines are skipped among the rows too, yet keep their place in the line count.
        const std::string_view t = trimmed(text);
        if (t.empty() || t.front() == '%')
            return;
        if (inData_)
            row(t, line);
        else
            header(t, line);
    }

    ImportedData finish()
    {
        if (!inData_)
            throw ImportError("Brak sekcji @data.");
        // Done only here, when the class texts of all objects are known. The result is moved out,
        // so the reader is used up afterwards.
        numberClasses(data_, [](std::string_view t) { return parseDecimalReal(t); }, options_.limits.classes);
        return std::move(data_);
    }

private:
    void header(std::string_view t, int line)
    {
        HeaderWords words(t, line);
        const std::string keyword = lowered(words.word(" \t"));
        if (keyword == "@relation")
            return;
        if (keyword == "@attribute") {
            // One more than the limit, for the class: with a limit of 100 the 101st attribute is
            // taken and the 102nd refused, before it is parsed.
            if (attrs_.size() == std::size_t(options_.limits.attrs) + 1)
                throw ImportError(attributeLimitText(options_.limits.attrs), line, 0, {}, ImportError::Kind::Limit);
            attrs_.push_back(parseAttribute(words, line));
            return;
        }
        if (keyword != "@data")
            throw ImportError("Oczekiwano @relation, @attribute albo @data.", line, 0, keyword);
        if (attrs_.empty())
            throw ImportError("Brak atrybutów przed @data.", line);
        // The class must be known before the loop below, which lays out every other attribute and
        // leaves this one out.
        classIndex_ = classAttribute(attrs_, options_.classColumn, line);
        // Said where the class is not where the file's last nominal attribute would put it.
        if (options_.classColumn.empty() && classIndex_ != lastNominal(attrs_, false))
            data_.names.classAttribute = attrs_[std::size_t(classIndex_)].name;
        // Fixes the order in which object() must append values. With one-hot reading, x numeric,
        // color {red, green} and a class give the attributes x, color=red and color=green, and the
        // group {2, 3}.
        for (std::size_t i = 0; i < attrs_.size(); ++i) {
            if (int(i) == classIndex_)
                continue;
            const Attribute& a = attrs_[i];
            if (!oneHot(a)) {
                data_.names.attributes.push_back(a.name);
                data_.nominal.push_back(a.nominal);
                continue;
            }
            std::vector<int> group;
            for (const std::string& v : a.categories) {
                data_.names.attributes.push_back(a.name + "=" + v);
                data_.nominal.push_back(true);
                // The size after the push is the new attribute's number counted from 1.
                group.push_back(int(data_.nominal.size()));
            }
            data_.names.groups.push_back(std::move(group));
        }
        data_.attrs = int(data_.nominal.size());
        // Checked again because indicators can multiply the attributes: the test on the
        // declarations bounds their number, not the number of values in their sets.
        if (data_.attrs > options_.limits.attrs)
            throw ImportError(attributeLimitText(options_.limits.attrs), line, 0, {}, ImportError::Kind::Limit);
        data_.missing = options_.missing;
        inData_ = true;
    }

    void row(std::string_view t, int line)
    {
        if (t.front() == '{')
            throw ImportError("Wiersze rzadkie („{…}”) nie są przyjmowane.", line, 1);
        const std::size_t width = attrs_.size();
        // Allows one field more than there are attributes, so that a trailing "{weight}" can be
        // recognised and named in its own message before the general count test.
        forEachCsvRecord(t, {',', '\''}, line, width + 1, [&](const CsvRecord& r) {
            if (r.count == int(width) + 1 && !r.fields.back().empty() && r.fields.back().front() == '{')
                throw ImportError("Wagi obiektów („{…}”) nie są przyjmowane.", line, int(r.fields.size()));
            if (r.count != int(width))
                throw ImportError("Liczba pól w wierszu: " + std::to_string(r.count) +
                                      ", atrybutów: " + std::to_string(width) + ".",
                                  line, std::min(r.count, int(width)) + 1);
            object(r, line);
            return true;
        });
    }

    // False for a row to leave out.
    bool complete(const CsvRecord& r, int line) const
    {
        // Looks through the whole row before anything is stored, so a row left out adds no values
        // that would shift those of later objects.
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            const std::string f = unquoted(r.fields[i]);
            const bool isClass = int(i) == classIndex_;
            if (!missing(f) || keepsMissing(options_.missing, isClass))
                continue;
            if (options_.missing == MissingValues::Drop)
                return false;
            throw missingValue(options_.missing, line, int(i) + 1, f, isClass);
        }
        return true;
    }

    void object(const CsvRecord& r, int line)
    {
        if (!complete(r, line)) {
            ++data_.dropped;
            return;
        }
        // Comes after the test for dropped rows, so these do not use up the limit.
        if (data_.objects() == options_.limits.objects)
            throw ImportError(objectLimitText(options_.limits.objects), line, 0, {}, ImportError::Kind::Limit);
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            const std::string f = unquoted(r.fields[i]);
            const int column = int(i) + 1;
            const Attribute& a = attrs_[i];
            const bool indicators = int(i) != classIndex_ && oneHot(a);
            if (missing(f)) {
                // A missing value must fill as many places as a present one would, here one per
                // indicator, or the values of the following attributes would shift.
                data_.values.insert(data_.values.end(), indicators ? a.categories.size() : 1, kMissingNumber);
                continue;
            }
            // Compared as text, even for sets of numbers: with {1, 2} declared, the field 1.0 is
            // refused. The class is held to its declared set here as well.
            const auto place = a.place.find(f);
            if (a.nominal && place == a.place.end())
                throw ImportError("Wartość spoza zbioru atrybutu „" + printableText(a.name) + "”.", line, column, f);
            if (int(i) == classIndex_) {
                data_.classTexts.push_back(f);
            } else if (indicators) {
                const int k = a.category.at(f);
                for (int c = 0; c < int(a.categories.size()); ++c)
                    data_.values.push_back(c == k ? 1.0 : 0.0);
            } else if (a.nominal && !a.numericValues) {
                // The place in the declaration, from 1: for {low, mid, high} the field "high"
                // gives 3.
                data_.values.push_back(double(place->second));
            } else if (const auto v = parseDecimalReal(f)) {
                // Reached by numeric attributes and by nominal ones whose declared values are all
                // numbers.
                data_.values.push_back(*v);
            } else {
                throw invalidNumber(line, column, f);
            }
        }
        data_.lines.push_back(line);
    }

    static bool missing(const std::string& f) { return f.empty() || f == "?"; }

    // Does not look at whether the attribute is the class; both callers leave the class out
    // themselves.
    bool oneHot(const Attribute& a) const { return a.nominal && options_.nominal == NominalValues::OneHot; }

    // A value written in double quotes: libcsv takes the ARFF writers' single quotes.
    static std::string unquoted(const std::string& f)
    {
        // The length test keeps a lone double quote from being taken as both the opening and the
        // closing one.
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"')
            return f.substr(1, f.size() - 2);
        return f;
    }

    const ImportOptions& options_;
    std::vector<Attribute> attrs_;
    // Meaningful only once inData_ is set.
    int classIndex_ = 0;
    bool inData_ = false;
    ImportedData data_;
};

} // namespace

ImportedData readArffFile(const std::string& path, const ImportOptions& options)
{
    const std::string bytes = readImportFile(path, options.limits.fileBytes);
    const std::string_view text = withoutByteOrderMark(bytes);
    ArffReader reader(options);
    int line = 1;
    // Runs once more when pos equals the size, so a last line without a newline is read. After a
    // final newline this gives an empty line, which the reader skips.
    for (std::size_t pos = 0; pos <= text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        reader.line(text.substr(pos, end - pos), line);
        pos = end + 1;
    }
    return reader.finish();
}

} // namespace brevold
