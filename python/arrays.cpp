/*
 * Builds a ready-to-run workspace from numpy arrays and puts option refusals into the module's own
 * words. prepareArrays copies the arrays into an ImportedData, checks the memory before it makes
 * the workspace, loads it, then settles the split and the mask. Objects, attributes and classes
 * count from 1 inside, while array indices and the X[...] of messages count from 0. Data refused
 * for its content raises DataError; wrong shapes, sizes and arguments raise a plain ValueError.
 */
#include "arrays.h"

#include "errors.h"

#include "batch/memorybudget.h"
#include "data/importeddata.h"
#include "data/splitfile.h"

#include <chrono>
#include <cmath>
#include <random>
#include <regex>

namespace py = pybind11;

namespace brevold::python {

namespace {

// The batch tool's option names as the module's keywords.
struct Keyword {
    const char* option;
    const char* keyword;
};
// --k and --search both become k, so a refusal about either names the same keyword. No keyword
// contains "--", so a name already replaced is not matched again by a later row.
constexpr Keyword kKeywords[] = {{"--distance", "metric"}, {"--scale", "scale"},     {"--rule", "rule"},
                                 {"--protocol", "protocol"}, {"--k", "k"},           {"--folds", "folds"},
                                 {"--seed", "seed"},         {"--split", "split"},   {"--stratify", "stratify"},
                                 {"--repeat", "repeat"},     {"--mask", "mask"},     {"--sweep", "sweep"},
                                 {"--min-attrs", "min_attrs"}, {"--max-attrs", "max_attrs"},
                                 {"--require", "require"},   {"--exclude", "exclude"}, {"--top", "top"},
                                 {"--threads", "threads"},   {"--checkpoint", "checkpoint"},
                                 {"--search", "k"},          {"--strategy", "strategy"}};

// Object o's attribute a, from 1, whatever the array's strides.
double valueAt(const py::detail::unchecked_reference<double, 2>& x, int o, int a)
{
    // unchecked access tests no bounds: o and a must lie within the shape.
    return x(py::ssize_t(o - 1), py::ssize_t(a - 1));
}

ImportedData importedData(const ArrayData& data)
{
    // Tested first because unchecked<2> throws an error of its own on any other number of
    // dimensions.
    if (data.X.ndim() != 2)
        throw py::value_error("X must be 2-D (objects × attributes), not " + std::to_string(data.X.ndim()) + "-D");
    const auto x = data.X.unchecked<2>();
    const auto labels = data.labels.unchecked<1>();
    const py::ssize_t n = x.shape(0);
    if (labels.shape(0) != n)
        throw py::value_error("X has " + std::to_string(n) + " objects but y has " + std::to_string(labels.shape(0)));
    if (x.shape(1) == 0)
        throw py::value_error("X has no attributes");
    // Must stay ahead of the int conversions and the resize, which rely on sizes within the
    // limits.
    if (n > kBatchLimits.objects || x.shape(1) > kBatchLimits.attrs)
        throw py::value_error("X is larger than the tables take: " + std::to_string(n) + " × " + std::to_string(x.shape(1)));
    ImportedData out;
    out.attrs = int(x.shape(1));
    out.values.resize(std::size_t(n) * std::size_t(out.attrs));
    for (int o = 1; o <= int(n); ++o)
        for (int a = 1; a <= out.attrs; ++a) {
            // A NaN for object 3, attribute 2 is reported as X[2, 1], the index the caller would
            // use in numpy.
            const double v = valueAt(x, o, a);
            if (!std::isfinite(v))
                raiseDataError("", std::string(std::isnan(v) ? kMissingValueText : kInvalidNumberText) + " X[" +
                                       std::to_string(o - 1) + ", " + std::to_string(a - 1) + "]: " +
                                       (std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf") + ".");
            // Values lie object after object: with 16 attributes, object 2's attribute 3 goes to 1
            // * 16 + 2 = 18.
            out.values[std::size_t(o - 1) * std::size_t(out.attrs) + std::size_t(a - 1)] = v;
        }
    for (int o = 1; o <= int(n); ++o) {
        const std::int32_t c = labels(o - 1);
        out.labels.push_back(c);
        // at() throws on a class number with no name, 0 included, instead of reading outside the
        // names.
        out.classTexts.push_back(data.classNames.at(std::size_t(c - 1)));
        // Arrays have no file lines, so the object's number stands in for one.
        out.lines.push_back(o);
    }
    out.names.classes = data.classNames;
    out.names.attributes = data.attributeNames;
    // Missing attribute names become empty texts, so there is one entry per attribute.
    out.names.attributes.resize(std::size_t(out.attrs));
    out.nominal.assign(std::size_t(out.attrs), false);
    return out;
}

// `split` checked as the split file's reader checks one, applied to the workspace.
FoldSplit givenSplit(const FoldSplit& split, int objects)
{
    try {
        // Going through text reuses the parser's rules: each fold holds objects / folds numbers
        // from 1 to objects, none twice. With 10 objects in 3 folds that is 3 per fold, and one
        // object is in no fold.
        return parseSplit(formatSplit(split), objects);
    } catch (const SplitError& e) {
        // The split file's fold lines are the split's folds.
        std::string where = e.line > 0 ? " (fold " + std::to_string(e.line) + ")" : "";
        throw py::value_error(std::string("split: ") + e.what() + where);
    }
}

} // namespace

std::string keywordText(const std::string& message)
{
    std::string out = message;
    // The lookahead keeps an option from matching the start of a longer one: "--k 5" becomes "k
    // 5", but "--k-x" stays as it is.
    for (const Keyword& k : kKeywords)
        out = std::regex_replace(out, std::regex(std::string(k.option) + "(?![a-z-])"), k.keyword);
    return out;
}

void checkOptions(const BatchOptions& o)
{
    if (const std::string conflict = optionConflict(o); !conflict.empty())
        throw py::value_error(keywordText(conflict));
}

// Writes to o as well: a given split sets o.folds to its own fold count, which the caller sees
// afterwards.
Prepared prepareArrays(const ArrayData& data, BatchOptions& o, const std::optional<FoldSplit>& split)
{
    ImportedData imported = importedData(data);
    if (data.classNames.size() < 2)
        raiseDataError("", "Dane mają jedną klasę: klasyfikacja wymaga co najmniej dwóch.");
    const int objects = imported.objects();
    if (split) {
        // Checked before the count becomes o.folds, which the capacity and the load below depend
        // on.
        if (split->size() < 2 || split->size() > 6)
            throw py::value_error("split: expected 2 to 6 folds, got " + std::to_string(split->size()));
        o.folds = int(split->size());
    }
    // Room is made for at least kSizedFoldPlaces folds, even when the run uses fewer.
    const Capacity capacity = capacityOf(imported, std::max(o.folds, kSizedFoldPlaces));
    // Only a search is budgeted for o.threads evaluators; any other run counts as one.
    const int evaluators = o.search != BatchOptions::Search::None ? o.threads : 1;
    if (const auto refusal = memoryRefusal(capacity, o, evaluators))
        throw py::value_error(*refusal);
    Prepared p;
    // The clock's count is cut to 32 bits and kept in p.seed, so a run without a given seed can
    // still be repeated.
    const std::uint32_t seed =
        o.seed ? *o.seed : std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    p.ws = makeWorkspace(capacity);
    std::mt19937 rng(seed);
    const LoadResult load = storeImported(*p.ws, imported, o.folds, rng);
    if (!load.ok())
        raiseDataError("", load.message);
    p.stats = load.stats;
    p.names = load.names;
    p.seed = seed;
    p.split = load.split;
    // Replaces the load's split. It needs a fresh generator because the load may already have
    // drawn from rng.
    if (o.stratify || o.folds > kEqualFoldsMost) {
        std::mt19937 own(seed); // a deal of its own from the same seed, as the batch tool's
        p.split = splitForRun(*p.ws, objects, o.folds, o.stratify, own);
    }
    // Comes last so that the given split overrides any dealt one; p.seed is cleared because no
    // seed produced this split.
    if (split) {
        p.split = givenSplit(*split, objects);
        applySplit(*p.ws, p.split);
        p.seed.reset();
    }
    const int attrs = p.ws->FAttrCount;
    p.mask = o.mask ? *o.mask : std::string(std::size_t(attrs), '1');
    // For 4 attributes "0110" passes, "011" and "01x0" are refused here, and "0000" is left to the
    // next check.
    if (int(p.mask.size()) != attrs || p.mask.find_first_not_of("01") != std::string::npos)
        throw py::value_error("mask: expected " + std::to_string(attrs) + " characters of 0 and 1");
    if (p.mask.find('1') == std::string::npos)
        throw py::value_error("mask: no attribute is taken");
    return p;
}

} // namespace brevold::python
