// brevold.search: the run and then the batch tool's search on its sets, with progress and a stop.
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "options.h"
#include "runs.h"
#include "worker.h"

#include "batch/batchresults.h"
#include "batch/batchsearch.h"
#include "batch/sequentialbatch.h"
#include "batch/subsetoptions.h"
#include "crossval/foldevaluator.h"
#include "report/clock.h"
#include "report/ktext.h"
#include "search/strategychoice.h"

#include <pybind11/stl.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace py = pybind11;

namespace brevold::python {

namespace {

// The search stopped by SIGINT, its result dropped.
struct Stopped : std::exception {};

// The checkpoint's refusal, with its place.
class CheckpointRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scores that end a sequential search once a stop is asked for.
class StoppableScores : public ScorerSource {
public:
    StoppableScores(const ScorerSource& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
    std::unique_ptr<SubsetScorer> scorer() const override
    {
        return std::make_unique<Scorer>(inner_.scorer(), stop_);
    }
    int queries() const override { return inner_.queries(); }

private:
    class Scorer : public SubsetScorer {
    public:
        Scorer(std::unique_ptr<SubsetScorer> inner, const std::atomic<bool>& stop)
            : inner_(std::move(inner)), stop_(stop)
        {
        }
        SubsetScore score(const std::string& mask) override
        {
            if (stop_)
                throw Stopped();
            return inner_->score(mask);
        }

    private:
        std::unique_ptr<SubsetScorer> inner_;
        const std::atomic<bool>& stop_;
    };
    const ScorerSource& inner_;
    const std::atomic<bool>& stop_;
};

// A list keyword of attribute numbers from 1 or names, as --require and --exclude parse them.
std::vector<std::string> attributeItems(const py::object& items, const char* name)
{
    std::vector<std::string> out;
    if (items.is_none())
        return out;
    if (py::isinstance<py::str>(items) || py::isinstance<py::int_>(items))
        throw py::value_error(std::string(name) + " must be a list of attribute numbers from 1 or names");
    for (const py::handle item : items) {
        if (py::isinstance<py::str>(item))
            out.push_back("name:" + item.cast<std::string>());
        else
            out.push_back(std::to_string(integerArgument(item, name, 1, kBatchLimits.attrs)));
    }
    return out;
}

void readSearchOptions(const py::dict& kwargs, BatchOptions& o)
{
    const auto given = [&](const char* key, const char* option) { return givenKeyword(kwargs, key, option, o); };
    o.given.insert("--search");
    o.search = kwargs.contains("k") && !kwargs["k"].is_none() ? BatchOptions::Search::Fixed
                                                                : BatchOptions::Search::Every;
    if (const py::object v = given("min_attrs", "--min-attrs"); !v.is_none())
        o.minAttrs = int(integerArgument(v, "min_attrs", 0, kBatchLimits.attrs));
    if (const py::object v = given("max_attrs", "--max-attrs"); !v.is_none())
        o.maxAttrs = int(integerArgument(v, "max_attrs", 0, kBatchLimits.attrs));
    if (const py::object v = given("require", "--require"); !v.is_none())
        o.required = attributeItems(v, "require");
    if (const py::object v = given("exclude", "--exclude"); !v.is_none())
        o.excluded = attributeItems(v, "exclude");
    if (const py::object v = given("top", "--top"); !v.is_none())
        o.top = int(integerArgument(v, "top", 1, 1000000));
    if (const py::object v = given("threads", "--threads"); !v.is_none())
        o.threads = int(integerArgument(v, "threads", 1, 1024));
    else
        o.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (const py::object v = given("checkpoint", "--checkpoint"); !v.is_none())
        o.checkpointFile = py::str(v).cast<std::string>();
    if (const py::object v = given("strategy", "--strategy"); !v.is_none()) {
        std::string words;
        for (const Strategy s : kStrategies)
            words += (words.empty() ? "" : ", ") + std::string(strategyRow(s).word);
        const auto s = py::isinstance<py::str>(v) ? valueOfWord(kStrategies, strategyRow, v.cast<std::string>())
                                                  : std::nullopt;
        if (!s)
            throw py::value_error("strategy must be one of " + words);
        o.strategy = *s;
    }
}

// What the progress callback is given: masks done of all.
struct Looked {
    std::atomic<std::int64_t> done = 0;
    std::atomic<std::int64_t> total = 0;
};

// The ranked or exhaustive search after the run, into results.search, as the batch tool makes it.
void exhaustive(Prepared& p, const BatchOptions& o, BatchSearch& search, BatchResults& results, Report& report,
                const std::atomic<bool>& stop, Looked& looked)
{
    search.look = [&](std::int64_t done, std::int64_t total) {
        looked.done = done;
        looked.total = total;
        return stop.load();
    };
    BatchSearchOutcome outcome = runBatchSearch(*p.ws, search, report);
    switch (outcome.kind) {
    case BatchSearchOutcome::Kind::Finished:
        break;
    case BatchSearchOutcome::Kind::CheckpointFailed:
        throw CheckpointRefused(outcome.message);
    case BatchSearchOutcome::Kind::OutputFailed:
    case BatchSearchOutcome::Kind::Failed:
        throw std::runtime_error(outcome.message);
    }
    if (outcome.stopped)
        throw Stopped();
    results.search = {o.search == BatchOptions::Search::Every, outcome.slots, outcome.best, {}, {}, {}};
    if (search.plan.ranked) {
        FastFoldEvaluator evaluator; // the runs' evaluator
        results.search->top = completeTop(*p.ws, o.folds, search.plan, p.names.attributes,
                                          {p.subsetCount, std::move(outcome.top), std::move(outcome.perSize)}, evaluator);
    }
}

void sequential(Prepared& p, const BatchOptions& o, const BatchSearch& search, BatchResults& results, Report& report,
                const std::atomic<bool>& stop)
{
    const double startTime = nowDateTime();
    const std::unique_ptr<ScorerSource> scores = sequentialScores(o, p, search.plan);
    const StoppableScores stoppable(*scores, stop);
    SequentialResult found = runSequential(p.ws->FAttrCount, sequentialSettings(o, p), stoppable);
    TopInput input = reportSequential(report, o, p, std::move(found), scores->queries(), startTime, results);
    FastFoldEvaluator evaluator;
    results.search->top = completeTop(*p.ws, o.folds, search.plan, p.names.attributes, std::move(input), evaluator);
}

std::string searchJson(const ArrayData& data, const py::dict& kwargs, const py::object& progress)
{
    BatchOptions o;
    o.dataFile.clear();
    o.format = BatchOptions::Format::Json;
    readRunOptions(kwargs, o);
    readSearchOptions(kwargs, o);
    const std::optional<FoldSplit> split = runSplit(kwargs, o);
    checkOptions(o);
    Prepared p = prepareArrays(data, o, split);
    if (split)
        o.splitFile.clear();
    if (const std::string refusal = prepareSubsets(o, p); !refusal.empty())
        throw py::value_error(keywordText(refusal));
    const int K = normaliseK(o.kText, p.ws->FSmallestClass);
    BatchSearch search = batchSearch(o, p, K);
    CheckpointClaim claim; // held until the search has saved the checkpoint for the last time
    if (!o.checkpointFile.empty()) {
        const BatchSearchOutcome c = claimBatchCheckpoint(*p.ws, o.folds, search, claim);
        if (c.kind != BatchSearchOutcome::Kind::Finished)
            raiseDataError(c.kind == BatchSearchOutcome::Kind::CheckpointFailed ? o.checkpointFile : "", c.message);
        search.resumed = std::move(claim.states);
    }
    std::atomic<bool> stop = false;
    Looked looked;
    std::string out;
    std::string checkpointFailure;
    std::function<void()> shown;
    if (!progress.is_none())
        shown = [&] {
            if (looked.total > 0)
                progress(looked.done.load(), looked.total.load());
        };
    try {
        runWithoutGil(
            [&] {
                DroppedLines lines;
                Report report(lines, '.');
                BatchResults results = crossValidate(p, o, stop);
                if (stop)
                    throw Stopped();
                if (o.sequential())
                    sequential(p, o, search, results, report, stop);
                else
                    exhaustive(p, o, search, results, report, stop, looked);
                out = resultsJson(results);
            },
            stop, shown);
    } catch (const CheckpointRefused& e) {
        raiseDataError(o.checkpointFile, e.what());
    }
    return out;
}

} // namespace

void bindSearch(py::module_& m)
{
    m.def(
        "_search",
        [](py::array_t<double> X, py::array_t<std::int32_t> labels, std::vector<std::string> classNames,
           std::vector<std::string> attributeNames, const py::dict& kwargs, const py::object& progress) {
            return searchJson({std::move(X), std::move(labels), std::move(classNames), std::move(attributeNames)},
                              kwargs, progress);
        },
        py::arg("X"), py::arg("labels"), py::arg("class_names"), py::arg("attribute_names"), py::arg("options"),
        py::arg("progress"));
}

} // namespace brevold::python
