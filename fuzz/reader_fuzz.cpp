// libFuzzer target over the data file reader: every input must end in statistics that keep
// the workspace's invariants or in one of the reader's failure texts.
#include "data/datafile.h"
#include "fuzzharness.h"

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

// A Limit outcome has its own list of texts, and every other failure must be one of two fixed
// ones. Texts are compared whole, except the label refusal, where only the part up to the opening
// bracket counts. A message reworded in the reader must be changed here too, or the target aborts
// on it.
bool isKnownFailure(const LoadResult& r)
{
    const std::string& m = r.message;
    auto starts = [&](const char* p) { return m.rfind(p, 0) == 0; };
    if (r.outcome == LoadResult::Outcome::Limit)
        return m == "Maksymalna liczba atrybutow wynosi: 100" ||
               m == "Maksymalna liczba obiektów w bazie treningowej wynosi: 1000" ||
               m == "Maksymalna liczba klas wynosi: 20" ||
               starts("Etykiety klas muszą być liczbami od 1 do liczby klas (") || m == kNoAttributesText ||
               m == kNoLabelText;
    return m == "List index out of bounds (0)" || m == "Invalid numeric input.";
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and reused by every later input, so its setup is paid for once.
    static Harness h("brevold-fuzz");
    h.hold(data, size);
    // The input's length picks 2 to 6 folds without using up a byte of the file: 7 bytes give 2 +
    // 7 % 5 = 4.
    const int folds = 2 + (size % 5);
    const LoadResult r = loadDataFile(*h.ws, h.path, folds, h.rng);
    if (!r.ok()) {
        if (!isKnownFailure(r))
            broken("unknown failure text", r.message);
        // A refused number must come with its token and a line counted from 1.
        if (r.message == "Invalid numeric input." && (r.line < 1 || r.token.empty()))
            broken("place of a bad token", std::to_string(r.line) + " " + r.token);
        return 0;
    }
    const Workspace& ws = *h.ws;
    const DataStats& s = r.stats;
    if (s.objects < 1 || s.objects > kMaxObjects)
        broken("object count", std::to_string(s.objects));
    if (s.attrs < 0 || s.attrs > kMaxAttrs || s.attrs != ws.FAttrCount)
        broken("attribute count", std::to_string(s.attrs));
    if (s.classes < 1 || s.classes > kMaxClasses || s.classes != ws.FClassCount)
        broken("class count", std::to_string(s.classes));
    // Together these hold 1 <= smallest <= largest <= objects.
    if (s.smallest < 1 || s.smallest > s.largest || s.largest > s.objects)
        broken("class sizes", std::to_string(s.smallest) + ".." + std::to_string(s.largest));
    // The division rounds down: 10 objects in 3 folds make folds of 3, with one object left over.
    if (ws.FFoldSize != s.objects / folds)
        broken("fold size", std::to_string(ws.FFoldSize));
    for (int i = 1; i <= s.objects; ++i)
        if (ws.FRawLabels[i] < 1 || ws.FRawLabels[i] > s.classes)
            broken("label", std::to_string(ws.FRawLabels[i]));
    // Places and folds both count from 1, the place being the first index.
    for (int f = 1; f <= folds; ++f)
        for (int p = 1; p <= ws.FFoldSize; ++p)
            if (ws.FFoldLabels(p, f) < 1 || ws.FFoldLabels(p, f) > s.classes)
                broken("fold label", std::to_string(ws.FFoldLabels(p, f)));
    return 0;
}
