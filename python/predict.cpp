// The classes a rule gives query rows against reference rows: the estimator's predict.
#include "bindings.h"
#include "classifier/evaluate.h"
#include "classifier/evaluationmethod.h"
#include "classifier/evaluator.h"
#include "data/workspace.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace brevold::python {
namespace {

using Rows = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// Query rows a workspace takes at a time: its tables stay near the reference set's size
// however many rows are asked about.
constexpr py::ssize_t kQueryChunk = 4096;
// The fewest query rows worth a thread of their own: each thread copies the reference set into
// a workspace of its own first.
constexpr py::ssize_t kRowsPerThread = 64;

template <typename E, std::size_t N, typename RowOf>
E valueNamed(const std::array<E, N>& all, RowOf rowOf, const std::string& word, const char* what)
{
    if (const std::optional<E> e = valueOfWord(all, rowOf, word))
        return *e;
    std::string words;
    for (E e : all)
        words += (words.empty() ? "" : ", ") + std::string(rowOf(e).word);
    throw py::value_error(std::string(what) + " '" + word + "' is none of: " + words);
}

void checkShapes(const Rows& reference, const Codes& codes, const Rows& query, int K)
{
    if (reference.ndim() != 2 || query.ndim() != 2)
        throw py::value_error("reference and query must be 2-D arrays");
    if (codes.ndim() != 1 || codes.shape(0) != reference.shape(0))
        throw py::value_error("classes must be a 1-D array with one code per reference row");
    if (reference.shape(0) < 1)
        throw py::value_error("the reference set is empty");
    if (query.shape(1) != reference.shape(1))
        throw py::value_error("query rows have " + std::to_string(query.shape(1)) + " attributes, reference rows " +
                              std::to_string(reference.shape(1)));
    if (reference.shape(1) < 1)
        throw py::value_error("rows have no attributes");
    if (K < 1)
        throw py::value_error("K must be at least 1, not " + std::to_string(K));
    if (reference.shape(0) > INT32_MAX / 2 || reference.shape(1) > INT32_MAX / 2)
        throw py::value_error("the reference set is too large");
}

// The highest code, every code within 1..it.
int classCount(const Codes& codes)
{
    const auto c = codes.unchecked<1>();
    std::int32_t highest = 0;
    for (py::ssize_t j = 0; j < c.shape(0); ++j) {
        if (c(j) < 1)
            throw py::value_error("class codes start at 1; row " + std::to_string(j) + " has " +
                                  std::to_string(c(j)));
        highest = std::max(highest, c(j));
    }
    return highest;
}

struct Sets {
    const double* reference;
    const std::int32_t* codes;
    int refs;
    int attrs;
    int classes;
    const double* query;
};

// Query rows first..first+count-1 in one workspace, a chunk at a time.
void predictRange(const Sets& sets, py::ssize_t first, py::ssize_t count, int K, Rule rule, Measure measure,
                  std::int32_t* predicted)
{
    Capacity capacity;
    capacity.objects = int(std::max<py::ssize_t>(sets.refs, std::min(count, kQueryChunk)));
    capacity.attrs = sets.attrs;
    capacity.foldPlaces = 2;
    capacity.foldRows = 1;
    capacity.classes = sets.classes;
    auto ws = makeWorkspace(capacity);
    ws->FAttrCount = sets.attrs;
    ws->FClassCount = sets.classes;
    ws->FFoldSize = sets.refs;
    const std::size_t attrs = std::size_t(sets.attrs);
    for (int j = 1; j <= sets.refs; ++j) {
        std::copy_n(sets.reference + std::size_t(j - 1) * attrs, attrs, ws->FRefData.row(j));
        ws->FRefLabels[j] = sets.codes[j - 1];
    }
    const std::string mask(attrs, '1');
    for (py::ssize_t done = 0; done < count; done += kQueryChunk) {
        const int rows = int(std::min(kQueryChunk, count - done));
        ws->FQueryCount = rows;
        for (int i = 1; i <= rows; ++i) {
            std::copy_n(sets.query + std::size_t(first + done + i - 1) * attrs, attrs, ws->FQueryData.row(i));
            ws->FQueryLabels[i] = 1; // unknown; any class passes the label check
        }
        const std::vector<int> classes = predictFast(*ws, measure, rule, K, mask);
        std::copy(classes.begin(), classes.end(), predicted + first + done);
    }
}

// The query rows in contiguous parts, one thread each; called without the GIL. What the part
// of the earliest rows throws is thrown, as one pass over the rows in order would throw it.
void predictRows(const Sets& sets, py::ssize_t queries, int K, Rule rule, Measure measure, int threads,
                 std::int32_t* predicted)
{
    const py::ssize_t parts = std::clamp<py::ssize_t>(queries / kRowsPerThread, 1, threads);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    std::vector<std::thread> workers;
    for (py::ssize_t p = 1; p < parts; ++p) {
        const py::ssize_t first = queries * p / parts, last = queries * (p + 1) / parts;
        workers.emplace_back([&, p, first, last] {
            try {
                predictRange(sets, first, last - first, K, rule, measure, predicted);
            } catch (...) {
                failures[std::size_t(p)] = std::current_exception();
            }
        });
    }
    try {
        predictRange(sets, 0, queries / parts, K, rule, measure, predicted);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

py::array_t<std::int32_t> predict(const Rows& reference, const Codes& codes, const Rows& query, int K,
                                  const std::string& rule, const std::string& measure, int threads)
{
    checkShapes(reference, codes, query, K);
    if (threads < 1)
        throw py::value_error("threads must be at least 1, not " + std::to_string(threads));
    const Rule r = valueNamed(kRules, ruleRow, rule, "rule");
    const Measure m = valueNamed(kMeasures, measureRow, measure, "measure");
    const Sets sets{reference.data(), codes.data(), int(reference.shape(0)), int(reference.shape(1)),
                    classCount(codes), query.data()};
    py::array_t<std::int32_t> out(query.shape(0));
    std::int32_t* predicted = out.mutable_data();
    try {
        // The arrays are held here and a converted copy is this call's own: none changes while
        // the GIL is released.
        py::gil_scoped_release released;
        predictRows(sets, query.shape(0), K, r, m, threads, predicted);
    } catch (const FloatingPointError& e) {
        PyErr_SetString(PyExc_FloatingPointError, e.what());
        throw py::error_already_set();
    }
    return out;
}

} // namespace

void bindPredict(py::module_& m)
{
    m.def("predict", &predict, py::arg("reference"), py::arg("classes"), py::arg("query"), py::arg("k"),
          py::arg("rule") = "sum", py::arg("measure") = "cartesian", py::arg("threads") = 1,
          R"(The class (a code from 1) the rule gives each query row, the K nearest taken from the
reference rows, whose classes are the codes 1..C: the batch tool's prediction with every
attribute, a tie between classes going to the lowest code. rule is "sum", "vote" or
"weighted"; measure "cartesian" (squared differences), "city", "euclidean" or "chebyshev".
The rows are shared among up to `threads` threads. A class sum or a distance among the
nearest that leaves the double range raises FloatingPointError.)");
}

} // namespace brevold::python
