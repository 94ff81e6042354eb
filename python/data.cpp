// brevold.load and brevold.DataError: the batch tool's readers, their refusals as exceptions.
#include "bindings.h"
#include "errors.h"

#include "data/anydatafile.h"
#include "data/place.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <random>
#include <string>

namespace py = pybind11;

namespace brevold::python {

namespace {

// DataError, made once by bindData and held to the end, past the interpreter's.
py::handle& dataErrorType()
{
    // A bare handle drops no reference at exit; a py::object here would release the type after the
    // interpreter has shut down.
    static py::handle type;
    return type;
}

// --delimiter's three characters, given as themselves.
char delimiterOf(const std::optional<std::string>& text)
{
    // 0 stands for no delimiter given.
    if (!text)
        return 0;
    if (*text == "," || *text == ";" || *text == "\t")
        return (*text)[0];
    throw py::value_error("delimiter must be \",\", \";\" or \"\\t\", not " + py::repr(py::str(*text)).cast<std::string>());
}

// class_column as the batch tool's --class-column takes it: a number from 1 or a name.
std::string classColumnOf(const py::object& column)
{
    if (column.is_none())
        return {};
    // Python's bool is a kind of int, so without this test True would be taken as column 1.
    if (py::isinstance<py::bool_>(column))
        throw py::value_error("class_column must be a column's number from 1 or its name");
    if (py::isinstance<py::int_>(column)) {
        const long long c = column.cast<long long>();
        if (c < 1)
            throw py::value_error("class_column must be a column's number from 1, not " + std::to_string(c));
        // Numbers and names travel as the same text: 3 and "3" give the same option.
        return std::to_string(c);
    }
    if (py::isinstance<py::str>(column))
        return column.cast<std::string>();
    throw py::value_error("class_column must be a column's number from 1 or its name");
}

py::tuple load(const std::string& path, const py::object& classColumn, const std::optional<std::string>& delimiter)
{
    ImportOptions options;
    options.delimiter = delimiterOf(delimiter);
    options.classColumn = classColumnOf(classColumn);
    options.limits = kBatchLimits;
    SizedLoad sized;
    {
        // Nothing up to the closing brace touches a Python object: path and options are already
        // C++ values. The arrays are made only once the lock is held again.
        py::gil_scoped_release released;
        std::mt19937 rng(0); // the deal is not returned
        // The callback returns no refusal for any capacity, so no memory budget is applied here.
        sized = loadSizedAnyDataFile(path, 2, rng, options, [](const Capacity&) { return std::nullopt; });
    }
    const LoadResult& r = sized.result;
    if (!r.ok()) {
        // A file without objects gets a fixed text with no place added to it.
        const std::string message =
            r.noObjects ? std::string(kNoObjectsText) : withPlace(r.message, r.language, r.line, r.token, r.column);
        raiseDataError(path, message, r.line, r.column);
    }
    const Workspace& ws = *sized.ws;
    const int n = r.stats.objects;
    const int attrs = ws.FAttrCount;
    py::array_t<double> X({py::ssize_t(n), py::ssize_t(attrs)});
    py::array_t<std::int32_t> y(n);
    auto x = X.mutable_unchecked<2>();
    auto labels = y.mutable_unchecked<1>();
    // The workspace counts from 1 and numpy from 0: FRawData(1, 1) lands in X[0, 0].
    for (int o = 1; o <= n; ++o) {
        for (int a = 1; a <= attrs; ++a)
            x(o - 1, a - 1) = ws.FRawData(o, a);
        labels(o - 1) = ws.FRawLabels[o];
    }
    std::vector<std::string> names = r.names.attributes;
    // A file without attribute names gives empty texts, one per column.
    names.resize(std::size_t(attrs));
    std::vector<std::string> classes = r.names.classes;
    // Three unnamed classes become "1", "2" and "3", so class_names[c - 1] holds for them too.
    if (classes.empty()) // the .tab layout's labels are the classes
        for (int c = 1; c <= r.stats.classes; ++c)
            classes.push_back(std::to_string(c));
    return py::make_tuple(X, y, names, classes);
}

} // namespace

// Needs the lock held, and bindData must have run, since the type is null until then.
void raiseDataError(const std::string& path, const std::string& message, int line, int column)
{
    py::object e = dataErrorType()(path.empty() ? message : path + ": " + message);
    e.attr("path") = path;
    e.attr("line") = line;
    e.attr("column") = column;
    // error_already_set picks up the interpreter's pending error, so the exception has to be set
    // before the throw.
    PyErr_SetObject(dataErrorType().ptr(), e.ptr());
    throw py::error_already_set();
}

void bindData(py::module_& m)
{
    // The new reference returned here is never released, which keeps the type valid for every
    // later raise. With ValueError as its base, a caller's except ValueError catches refused data
    // and wrong arguments alike.
    dataErrorType() = py::handle(
        PyErr_NewExceptionWithDoc("brevold.DataError",
                                  "Data the batch tool refuses: the message names the file and the place, also "
                                  "held as path, line and column (0 where they do not apply).",
                                  PyExc_ValueError, nullptr));
    m.attr("DataError") = dataErrorType();
    m.def("load", &load, py::arg("path"), py::arg("class_column") = py::none(), py::arg("delimiter") = py::none(),
          "Reads a .tab, CSV or ARFF file as brevold-batch reads it: (X, y, names, class_names), y the class "
          "numbers from 1, class c named class_names[c - 1].");
}

} // namespace brevold::python
