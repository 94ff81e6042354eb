// brevold.split, read_split and write_split: the batch tool's deals and its split file.
#include "bindings.h"
#include "errors.h"
#include "options.h"

#include "data/files.h"
#include "data/foldsplit.h"
#include "data/place.h"
#include "data/splitfile.h"
#include "data/datafile.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace py = pybind11;

namespace brevold::python {

namespace {

// The deal of `labels` (class numbers from 1) that brevold-batch --folds F --seed S
// [--stratify] makes.
FoldSplit deal(py::array_t<std::int32_t> labels, const py::object& folds, const py::object& seed, bool stratify)
{
    const auto l = labels.unchecked<1>();
    const int n = int(l.shape(0));
    const int f = int(integerArgument(folds, "folds", 2, kMaxFoldPlaces));
    const std::uint32_t s = seed.is_none()
                                ? std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count())
                                : std::uint32_t(integerArgument(seed, "seed", 0, 0xFFFFFFFFLL));
    int classes = 0;
    for (int i = 0; i < n; ++i)
        classes = std::max(classes, l(i));
    Workspace ws(capacityFor(n, 1, classes, std::max(f, kSizedFoldPlaces)));
    for (int i = 1; i <= n; ++i)
        ws.FRawLabels[i] = l(i - 1);
    countClasses(ws, n);
    py::gil_scoped_release released;
    std::mt19937 rng(s);
    return splitForRun(ws, n, f, stratify, rng); // the batch tool's deal
}

// The largest object number of `split`: the fewest objects it can be a split of.
int largestObject(const FoldSplit& split)
{
    int most = 0;
    for (const std::vector<int>& fold : split)
        for (const int o : fold)
            most = std::max(most, o);
    return most;
}

// The refusal of a split file's text as the batch tool words it, with its line.
[[noreturn]] void refuseSplit(const std::string& path, const SplitError& e)
{
    raiseDataError(path, withPlace(e.what(), Language::English, e.line, e.token), e.line);
}

// The largest whole number written in `text`, at most `most`: the fewest objects a split file
// holding it can be a split of.
int largestNumber(const std::string& text, int most)
{
    long long largest = 0;
    long long current = -1;
    for (const char c : text + ' ') {
        if (c >= '0' && c <= '9') {
            current = std::min<long long>((current < 0 ? 0 : current) * 10 + (c - '0'), most);
        } else {
            largest = std::max(largest, current);
            current = -1;
        }
    }
    return int(largest);
}

FoldSplit readSplit(const std::string& path, const py::object& objects)
{
    std::string text;
    try {
        text = readSmallFile(path, kMaxSplitFileBytes);
    } catch (const FileError& e) {
        raiseDataError(path, e.what());
    }
    const int n = objects.is_none() ? largestNumber(text, kBatchLimits.objects)
                                    : int(integerArgument(objects, "objects", 0, kBatchLimits.objects));
    try {
        return parseSplit(text, n);
    } catch (const SplitError& e) {
        refuseSplit(path, e);
    }
}

void writeSplit(const std::string& path, const FoldSplit& split)
{
    const std::string text = formatSplit(split);
    try {
        parseSplit(text, largestObject(split));
    } catch (const SplitError& e) {
        throw py::value_error(std::string("split: ") + e.what());
    }
    if (const auto reason = writeFileReplacing(path, text))
        raiseDataError(path, *reason);
}

} // namespace

void bindSplit(py::module_& m)
{
    m.def("_split", &deal, py::arg("labels"), py::arg("folds"), py::arg("seed"), py::arg("stratify"));
    m.def("read_split", &readSplit, py::arg("path"), py::arg("objects") = py::none(),
          "Reads a split file as brevold-batch --split reads it: a list of folds, each a list of object numbers "
          "from 1, checked against `objects` objects (by default as many as its largest number).");
    m.def("write_split", &writeSplit, py::arg("path"), py::arg("split"),
          "Writes `split` (folds of object numbers from 1) as a split file, by a temporary file renamed into place.");
}

} // namespace brevold::python
