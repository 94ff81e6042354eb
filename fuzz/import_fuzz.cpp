// libFuzzer target over the CSV and ARFF readers: the first byte picks the reader and its
// options, the rest is the file. Every input must load with the workspace's invariants kept or
// be refused with a message and a place inside the file; what a terminal would show of either
// (the class lines, the message with its place) must hold nothing the terminal acts on.
#include "data/anydatafile.h"
#include "data/arfffile.h"
#include "data/csvfile.h"
#include "data/importeddata.h"
#include "data/place.h"
#include "data/printable.h"
#include "fuzzharness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace brevold;

using fuzz::broken;
using fuzz::Harness;


// Text with no character printableText would escape, its own escapes' backslashes aside.
void checkShown(const std::string& text)
{
    std::string plain = text;
    plain.erase(std::remove(plain.begin(), plain.end(), '\\'), plain.end());
    if (printableText(plain) != plain)
        broken("unescaped text", text);
}

void checkLoaded(const Workspace& ws, const LoadResult& r, int folds)
{
    const DataStats& s = r.stats;
    if (s.objects < 1 || s.objects > kMaxObjects)
        broken("object count", std::to_string(s.objects));
    if (s.attrs < 1 || s.attrs > kMaxAttrs || s.attrs != ws.FAttrCount)
        broken("attribute count", std::to_string(s.attrs));
    if (s.classes < 1 || s.classes > kMaxClasses || std::size_t(s.classes) != r.names.classes.size())
        broken("class count", std::to_string(s.classes));
    if (!r.names.attributes.empty() && r.names.attributes.size() != std::size_t(s.attrs))
        broken("attribute names", std::to_string(r.names.attributes.size()));
    if (ws.FFoldSize != s.objects / folds)
        broken("fold size", std::to_string(ws.FFoldSize));
    for (int i = 1; i <= s.objects; ++i) {
        if (ws.FRawLabels[i] < 1 || ws.FRawLabels[i] > s.classes)
            broken("label", std::to_string(ws.FRawLabels[i]));
    }
    for (const std::string& line : classMapLines(r.names))
        checkShown(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness h("brevold-import-fuzz");
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    h.hold(data + 1, size - 1);
    ImportOptions options;
    options.delimiter = "\0,;\t"[pick % 4];
    options.classColumn = (pick & 8) != 0 ? "1" : "";
    const int folds = 2 + (pick >> 4) % 5;
    const std::size_t lines = std::size_t(std::count(data + 1, data + size, '\n') + std::count(data + 1, data + size, '\r'));
    LoadResult r;
    try {
        const ImportedData d = (pick & 4) != 0 ? readArffFile(h.path, options) : readCsvFile(h.path, options);
        r = storeImported(*h.ws, d, folds, h.rng);
    } catch (const ImportError& e) {
        r = importFailure(e);
    }
    if (r.ok()) {
        checkLoaded(*h.ws, r, folds);
        return 0;
    }
    if (r.message.empty())
        broken("refusal without a message", "");
    if (r.line < 0 || std::size_t(r.line) > lines + 1 || r.column < 0 || std::size_t(r.column) > size)
        broken("place", std::to_string(r.line) + ":" + std::to_string(r.column));
    checkShown(withPlace(r.message, r.language, r.line, r.token, r.column));
    return 0;
}
