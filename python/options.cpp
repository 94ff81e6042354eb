/*
 * Reads a call's keyword arguments into BatchOptions, checking types and ranges on the way.
 * readRunOptions fetches each keyword through givenKeyword, which also records the matching
 * command-line name in o.given, then converts it with the integer, word or bool helper. A keyword
 * that is absent or None leaves its option untouched. Whether the options go together is not
 * judged here; that is left to checkOptions.
 */
#include "options.h"

#include "classifier/evaluationmethod.h"
#include "crossval/protocol.h"
#include "data/workspace.h"

#include <string>

namespace py = pybind11;

namespace brevold::python {

namespace {

// The batch tool's limit on --repeat.
constexpr long long kMostRepeats = 1000;

// The keyword's word among `all`'s, or ValueError listing them.
template <typename E, std::size_t N, typename RowOf>
E wordArgument(const py::handle& value, const char* name, const std::array<E, N>& all, RowOf rowOf)
{
    // Built before any test because both refusals list the accepted words.
    std::string words;
    for (const E e : all)
        words += (words.empty() ? "" : ", ") + std::string(rowOf(e).word);
    if (!py::isinstance<py::str>(value))
        throw py::value_error(std::string(name) + " must be one of " + words);
    const std::string word = value.cast<std::string>();
    if (const auto e = valueOfWord(all, rowOf, word))
        return *e;
    throw py::value_error(std::string(name) + " must be one of " + words + ", not \"" + word + "\"");
}

bool boolArgument(const py::handle& value, const char* name)
{
    // Whole numbers pass as well and count by truth: 0 is False, any other number True.
    if (!py::isinstance<py::bool_>(value) && !py::isinstance<py::int_>(value))
        throw py::value_error(std::string(name) + " must be True or False");
    return value.cast<bool>();
}

} // namespace

long long integerArgument(const py::handle& value, const char* name, long long lo, long long hi)
{
    // numbers.Integral also admits numpy's integers, which are not Python ints, and refuses
    // floats, even 5.0. Bools are Integral too, so they are turned away by name.
    const py::module_ numbers = py::module_::import("numbers");
    if (py::isinstance<py::bool_>(value) || !py::isinstance(value, numbers.attr("Integral")))
        throw py::value_error(std::string(name) + " must be a whole number");
    // Gives a plain Python int, whatever integer type came in, for the cast and the message.
    const py::object v = py::module_::import("operator").attr("index")(value);
    const auto outside = [&] {
        // The value is shown by its repr because it may not fit a long long.
        return py::value_error(std::string(name) + " must be from " + std::to_string(lo) + " to " +
                               std::to_string(hi) + ", not " + py::repr(v).cast<std::string>());
    };
    long long n = 0;
    try {
        n = v.cast<long long>();
    } catch (const py::cast_error&) {
        // An int beyond 64 bits fails the cast before any comparison; 2**70 thus gets the same
        // range message as a value that is merely too large.
        throw outside();
    }
    if (n < lo || n > hi)
        throw outside();
    return n;
}

py::object givenKeyword(const py::dict& kwargs, const char* key, const char* option, BatchOptions& o)
{
    // An explicit None counts as not given and leaves no trace in o.given.
    if (!kwargs.contains(key) || kwargs[key].is_none())
        return py::none();
    o.given.insert(option);
    return kwargs[key];
}

void readRunOptions(const py::dict& kwargs, BatchOptions& o)
{
    o.log = false; // the report's lines are not kept
    const auto given = [&](const char* key, const char* option) { return givenKeyword(kwargs, key, option, o); };
    if (const py::object v = given("folds", "--folds"); !v.is_none()) {
        const long long folds = integerArgument(v, "folds", 2, kMaxFoldPlaces);
        o.folds = int(folds);
        o.foldsGiven = true;
        // folds=10 sets both o.folds and the text "10"; folds=5 leaves the text alone.
        if (folds > 6)
            o.wideFoldsText = std::to_string(folds);
    }
    // The upper bound is the largest 32-bit value, so the conversion loses nothing.
    if (const py::object v = given("seed", "--seed"); !v.is_none())
        o.seed = std::uint32_t(integerArgument(v, "seed", 0, 0xFFFFFFFFLL));
    if (const py::object v = given("metric", "--distance"); !v.is_none())
        o.measure = wordArgument(v, "metric", kMeasures, measureRow);
    if (const py::object v = given("rule", "--rule"); !v.is_none())
        o.rule = wordArgument(v, "rule", kRules, ruleRow);
    if (const py::object v = given("scale", "--scale"); !v.is_none())
        o.scale = wordArgument(v, "scale", kScalings, scalingRow);
    if (const py::object v = given("protocol", "--protocol"); !v.is_none())
        o.protocol = wordArgument(v, "protocol", kProtocols, protocolRow);
    // False still enters --stratify in o.given; only None or leaving it out does not. The same
    // goes for sweep.
    if (const py::object v = given("stratify", "--stratify"); !v.is_none())
        o.stratify = boolArgument(v, "stratify");
    if (const py::object v = given("repeat", "--repeat"); !v.is_none())
        o.repeat = int(integerArgument(v, "repeat", 1, kMostRepeats));
    // The bound keeps the text within 32 bits; normaliseK reads a wider number as K = 5.
    if (const py::object v = given("k", "--k"); !v.is_none())
        o.kText = std::to_string(integerArgument(v, "k", 1, INT32_MAX));
    if (const py::object v = given("mask", "--mask"); !v.is_none()) {
        // Only the type is checked here. The length and characters wait for prepareArrays, which
        // knows the number of attributes.
        if (!py::isinstance<py::str>(v))
            throw py::value_error("mask must be a text of 0 and 1, one character per attribute");
        o.mask = v.cast<std::string>();
    }
    if (const py::object v = given("sweep", "--sweep"); !v.is_none())
        o.sweep = boolArgument(v, "sweep");
}

} // namespace brevold::python
