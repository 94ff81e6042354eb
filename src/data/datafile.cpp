#include "datafile.h"

#include "files.h"
#include "foldsplit.h"
#include "importeddata.h"
#include "integer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace brevold {
namespace {

constexpr unsigned char kEndOfData = 26; // Ctrl-Z: nothing after it is read
constexpr std::size_t kMaxToken = 4096;  // longer runs are not numbers we accept

// A failure of the input/output layer; its text is shown as it stands, with the place of the
// token that caused it (line 0: the file as a whole).
struct IoFailure {
    std::string text;
    int line = 0;
    std::string token;
};

const char* kInvalidNumber = "Invalid numeric input.";

// A read-only file opened without blocking: a FIFO or device is refused rather than read,
// since it may never end or never answer. Counts the line feeds it has passed.
class DataFile {
public:
    DataFile(const std::string& path, std::size_t maxBytes) : maxBytes_(maxBytes)
    {
        try {
            fd_ = openRegularFile(path);
        } catch (const FileError& e) {
            throw IoFailure{e.what(), 0, {}};
        }
    }
    ~DataFile() { ::close(fd_); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // The next byte without taking it, or -1 at the physical end of the file.
    int peek()
    {
        if (pos_ == len_ && !fill())
            return -1;
        return buf_[pos_];
    }
    void take()
    {
        if (buf_[pos_++] == '\n')
            ++line_;
    }
    // The line of the next byte, from 1.
    int line() const { return line_; }
    // End of data: no byte left, or the next byte is Ctrl-Z.
    bool endOfData()
    {
        const int b = peek();
        return b < 0 || b == kEndOfData;
    }

private:
    bool fill()
    {
        for (;;) {
            const ssize_t got = ::read(fd_, buf_, sizeof buf_);
            if (got > 0) {
                read_ += std::size_t(got);
                if (read_ > maxBytes_)
                    throw IoFailure{tooLargeReason(maxBytes_), 0, {}};
                pos_ = 0;
                len_ = std::size_t(got);
                return true;
            }
            if (got == 0)
                return false;
            if (errno != EINTR)
                throw IoFailure{systemReason(errno), line_, {}};
        }
    }

    int fd_ = -1;
    int line_ = 1;
    unsigned char buf_[1 << 16];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::size_t read_ = 0; // bytes read so far
    std::size_t maxBytes_;
};

// The attribute count: spaces left in the first line once its leading and trailing bytes of
// code 32 or less are removed. Stops as soon as the count is known to exceed `limit`.
int countFirstLineSpaces(DataFile& in, int limit)
{
    int spaces = 0;
    int pending = 0; // spaces of the current run of separators; they count only if text follows
    bool seenText = false;
    for (int b = in.peek(); b >= 0 && b != '\n' && b != kEndOfData; b = in.peek()) {
        in.take();
        if (b <= 32) {
            if (seenText && b == ' ')
                ++pending;
        } else {
            seenText = true;
            spaces += pending;
            pending = 0;
            if (spaces > limit)
                break;
        }
    }
    return spaces;
}

// The next run of bytes above code 32 after skipping separators; empty when the data ends
// first (the number then reads as 0). `line` is where the run starts.
std::string_view nextToken(DataFile& in, char (&buf)[kMaxToken], int& line)
{
    const int before = in.line();
    while (!in.endOfData() && in.peek() <= 32)
        in.take();
    line = in.line();
    std::size_t len = 0;
    for (int b = in.peek(); b > 32; b = in.peek()) {
        if (len == kMaxToken)
            throw IoFailure{kInvalidNumber, line, std::string(buf, len)};
        buf[len++] = char(b);
        in.take();
    }
    if (len == 0)
        line = before; // nothing there: the number belonged where the last one ended
    return {buf, len};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]; nothing else (no hex, inf, nan).
bool isDecimalReal(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == t.size();
}

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

double readReal(DataFile& in, char (&buf)[kMaxToken])
{
    int line = 0;
    const std::string_view t = nextToken(in, buf, line);
    if (t.empty())
        return 0.0;
    const std::optional<double> v = parseDecimalReal(t);
    if (!v)
        throw IoFailure{kInvalidNumber, line, std::string(t)};
    return *v;
}

// A label; nothing when the data ends first (the object then has label 0).
std::optional<std::int32_t> readLabel(DataFile& in, char (&buf)[kMaxToken], int& line)
{
    const std::string_view t = nextToken(in, buf, line);
    if (t.empty())
        return std::nullopt;
    const auto v = parseInteger(t, INT32_MIN, INT32_MAX);
    if (!v)
        throw IoFailure{kInvalidNumber, line, std::string(t)};
    return std::int32_t(*v);
}

// Where each object's label stands, by object number from 1.
using LabelLines = std::vector<int>;

// What the objects of a file read as, for the tables.
struct ObjectSink {
    std::function<void(int, int, double)> value; // object, attribute, value
    std::function<void(int, std::int32_t)> label;
};

// Reads the objects of the file of `attrs` attributes into `sink` and returns their count;
// reading stops at the first object beyond `limit`, and the count then exceeds it, with the
// values of that object unread. `labelMissing`: the last object's label is the 0 read at the
// end of the data, not a number of the file.
int readObjects(const std::string& path, std::size_t maxBytes, int attrs, int limit, const ObjectSink& sink,
                LabelLines& labelLine, bool& labelMissing)
{
    char token[kMaxToken];
    int n = 0;
    DataFile in(path, maxBytes);
    labelLine.assign(1, 0);
    while (!in.endOfData()) {
        ++n;
        for (int a = 1; a <= attrs; ++a) {
            const double v = readReal(in, token);
            if (n <= limit)
                sink.value(n, a, v);
            if (in.endOfData())
                break;
        }
        if (in.endOfData())
            return n - 1; // an incomplete last object is dropped
        labelLine.push_back(0);
        const auto label = readLabel(in, token, labelLine[std::size_t(n)]);
        sink.label(n, label.value_or(0));
        labelMissing = !label;
        if (n > limit)
            break;
    }
    return n;
}

// The limits' texts are Polish, as the window shows them.
LoadResult limit(std::string text, int line = 0)
{
    LoadResult r;
    r.outcome = LoadResult::Outcome::Limit;
    r.message = std::move(text);
    r.language = Language::Polish;
    r.line = line;
    return r;
}

LoadResult failure(std::string text, int line = 0, std::string token = {})
{
    LoadResult r;
    r.outcome = LoadResult::Outcome::Error;
    r.message = std::move(text);
    r.line = line;
    r.token = std::move(token);
    return r;
}

} // namespace

std::optional<double> parseDecimalReal(std::string_view token)
{
    if (token.size() > kMaxToken || !isDecimalReal(token))
        return std::nullopt;
    // from_chars is correctly rounded, as strtod is, and several times faster; it takes no
    // plus sign. Out of its range (overflow, or an underflow it refuses) strtod_l decides under
    // the "C" locale: underflow keeps the tiny value it rounds to; overflow is not a number we
    // can hold.
    const std::string_view digits = token.front() == '+' ? token.substr(1) : token;
    double v = 0.0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size())
        return v;
    char text[kMaxToken + 1];
    std::memcpy(text, token.data(), token.size());
    text[token.size()] = '\0';
    v = strtod_l(text, nullptr, cLocale());
    if (v == HUGE_VAL || v == -HUGE_VAL)
        return std::nullopt;
    return v;
}

bool looksLikeDecimalComma(std::string_view token)
{
    const auto comma = token.find(',');
    if (comma == std::string_view::npos || token.find(',', comma + 1) != std::string_view::npos)
        return false;
    std::string withPoint(token);
    withPoint[comma] = '.';
    return isDecimalReal(withPoint);
}

void countClasses(Workspace& ws, int n)
{
    std::vector<std::int32_t> labels(std::size_t(std::max(n, 0)));
    for (int i = 1; i <= n; ++i)
        labels[std::size_t(i - 1)] = ws.FRawLabels[i];
    std::sort(labels.begin(), labels.end());
    ws.FClassCount = 0;
    ws.FLargestClass = ws.FSmallestClass = 0;
    for (std::size_t i = 0; i < labels.size();) {
        const std::size_t end = std::size_t(std::upper_bound(labels.begin() + std::ptrdiff_t(i), labels.end(),
                                                             labels[i]) - labels.begin());
        const int count = int(end - i);
        ws.FLargestClass = std::max(ws.FLargestClass, count);
        ws.FSmallestClass = ws.FClassCount == 0 ? count : std::min(ws.FSmallestClass, count);
        ++ws.FClassCount;
        i = end;
    }
}

bool dataFileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The attribute count of the file, or a refusal past `limits`.
int readAttrCount(const std::string& path, const DataLimits& limits)
{
    DataFile first(path, limits.fileBytes);
    return countFirstLineSpaces(first, limits.attrs);
}

// The checks and the deal after the raw tables hold the file's n objects, read as
// readObjects says.
LoadResult finishLoad(Workspace& ws, int n, const LabelLines& labelLine, bool labelMissing, int classLimit, int folds,
                      std::mt19937& rng)
{
    // Without attributes, separators alone still read as one object of label 0: there is none.
    if (ws.FAttrCount == 0 && n == 1 && labelMissing)
        n = 0;

    countClasses(ws, n);
    // Labels index the classifier's per-class tables, so they must be 1..class count
    // within the class limit.
    if (ws.FClassCount > classLimit)
        return limit(classLimitText(classLimit));
    for (int i = 1; i <= n; ++i) {
        const std::int32_t l = ws.FRawLabels[i];
        if (l >= 1 && l <= ws.FClassCount)
            continue;
        // Named by its cause: a first line without spaces, or a label the data ended before.
        if (ws.FAttrCount == 0)
            return limit(kNoAttributesText, 1);
        if (i == n && labelMissing)
            return limit(kNoLabelText, labelLine[std::size_t(i)]);
        return limit("Etykiety klas muszą być liczbami od 1 do liczby klas (" +
                         std::to_string(ws.FClassCount) + "), napotkano: " + std::to_string(l),
                     labelLine[std::size_t(i)]);
    }

    FoldSplit split = splitFolds(ws, n, folds, rng);
    if (n == 0) {
        LoadResult r = failure("List index out of bounds (0)");
        r.noObjects = true;
        return r;
    }

    ws.FFilling = {}; // the layout has no missing values
    LoadResult r;
    r.outcome = LoadResult::Outcome::Loaded;
    r.split = std::move(split);
    r.stats = {n, ws.FAttrCount, ws.FClassCount, ws.FLargestClass, ws.FSmallestClass};
    return r;
}

} // namespace

LoadResult loadDataFile(Workspace& ws, const std::string& path, int folds, std::mt19937& rng)
{
    const Capacity& c = ws.capacity();
    const DataLimits limits{c.objects, c.attrs, c.classes, kMaxDataFileBytes};
    try {
        ws.FAttrCount = readAttrCount(path, limits);
        if (ws.FAttrCount > limits.attrs) {
            ws.FAttrCount = 0;
            return limit(attributeLimitText(limits.attrs), 1);
        }
        LabelLines labelLine;
        bool labelMissing = false;
        const ObjectSink sink{[&ws](int o, int a, double v) { ws.FRawData(o, a) = v; },
                              [&ws](int o, std::int32_t l) { ws.FRawLabels[o] = l; }};
        const int n = readObjects(path, limits.fileBytes, ws.FAttrCount, limits.objects, sink, labelLine, labelMissing);
        if (n > limits.objects)
            return limit(objectLimitText(limits.objects), labelLine[std::size_t(n)]);
        return finishLoad(ws, n, labelLine, labelMissing, limits.classes, folds, rng);
    } catch (const IoFailure& e) {
        return failure(e.text, e.line, e.token);
    }
}

SizedLoad loadSizedDataFile(const std::string& path, int folds, std::mt19937& rng, const DataLimits& limits,
                            const CapacityCheck& check)
{
    SizedLoad out;
    try {
        const int attrs = readAttrCount(path, limits);
        if (attrs > limits.attrs)
            return {nullptr, limit(attributeLimitText(limits.attrs), 1)};
        std::vector<double> values;
        std::vector<std::int32_t> labels{0};
        LabelLines labelLine;
        bool labelMissing = false;
        const ObjectSink sink{[&values](int, int, double v) { values.push_back(v); },
                              [&labels](int, std::int32_t l) { labels.push_back(l); }};
        const int n = readObjects(path, limits.fileBytes, attrs, limits.objects, sink, labelLine, labelMissing);
        if (n > limits.objects)
            return {nullptr, limit(objectLimitText(limits.objects), labelLine[std::size_t(n)])};
        std::vector<std::int32_t> distinct(labels.begin() + 1, labels.begin() + 1 + n);
        std::sort(distinct.begin(), distinct.end());
        const int classes = int(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
        const Capacity capacity = capacityFor(n, attrs, classes, std::max(folds, kSizedFoldPlaces));
        if (const auto refusal = check(capacity))
            return {nullptr, limit(*refusal)};
        out.ws = makeWorkspace(capacity);
        Workspace& ws = *out.ws;
        ws.FAttrCount = attrs;
        for (int o = 1; o <= n; ++o) {
            std::copy_n(values.data() + std::size_t(o - 1) * std::size_t(attrs), attrs, ws.FRawData.row(o));
            ws.FRawLabels[o] = labels[std::size_t(o)];
        }
        std::vector<double>().swap(values);
        out.result = finishLoad(ws, n, labelLine, labelMissing, limits.classes, folds, rng);
    } catch (const IoFailure& e) {
        out.result = failure(e.text, e.line, e.token);
    }
    if (!out.result.ok())
        out.ws.reset();
    return out;
}

} // namespace brevold
