#pragma once

#include "crossval/confusion.h"
#include "crossval/foldresults.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "search/searchsummary.h"
#include "search/sequentialsearch.h"
#include "nested.h"
#include "topreport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct BatchOptions;

namespace brevold {

struct Prepared;

// One fold of a run at full precision: every K evaluated with its accuracy, in order, the
// fold's best (its entry of the fold result list) and, when asked for, its confusion matrix.
struct FoldRecord {
    std::vector<std::pair<int, double>> accuracies;
    TFold best;
    std::optional<ConfusionMatrix> confusion;
};

// Gathers a run's numbers on their way to the report, passing every call on to `inner`.
class ResultsObserver : public RunObserver {
public:
    // `confusion`: count each fixed-K fold's predictions with the run's measure and mask.
    ResultsObserver(RunObserver& inner, const RunSettings& settings, bool confusion);

    double now() override;
    void foldEvaluated(const Workspace& ws, int f, int K, double acc) override;
    void sweepStarted(double startTime) override { inner_.sweepStarted(startTime); }
    void foldStarted(int f) override { inner_.foldStarted(f); }
    void beforeK(int f, int K) override { inner_.beforeK(f, K); }
    void accuracyOfK(int f, int K, double acc) override;
    bool logEachK() override { return inner_.logEachK(); }
    bool stopRequested() override { return inner_.stopRequested(); }

    // The folds, each with its best from `results`, once the run has ended.
    std::vector<FoldRecord> folds(const FoldResultList& results) const;
    // The run's duration as its last "Czas pracy: " line gives it, in seconds.
    double seconds() const { return (last_ - first_) * 86400.0; }

private:
    RunObserver& inner_;
    const RunSettings& settings_;
    bool confusion_;
    std::vector<FoldRecord> folds_;
    bool timed_ = false;
    double first_ = 0.0;
    double last_ = 0.0;
};

// Everything a machine-readable result holds.
struct BatchResults {
    std::string version;
    std::string dataFile;
    DataStats stats;
    std::vector<std::string> classNames; // class c's name at c - 1; empty: the numbers 1..C
    FoldSplit split;
    std::optional<std::uint32_t> seed; // of a dealt split
    std::string splitFile;             // of a split read from a file
    int foldSize = 0;
    int referenceObjects = 0; // of each fold entry, as the protocol makes them
    int queryObjects = 0;
    // Where kfold's folds differ in size, each fold entry's query objects (its fold's places)
    // in place of queryObjects, and the others its reference objects.
    std::vector<int> foldQueries;
    // The evaluation's settings as JSON names them, only when one differs from the default.
    struct Evaluation {
        std::string scale, rule, protocol;
        bool stratified = false;
    };
    std::optional<Evaluation> evaluation;
    std::string missing; // --missing's word, where not refuse
    std::string nominal; // --nominal's word, where given
    int dropped = 0;     // objects --missing drop left out
    // Where nominal attributes were read as indicators: every attribute's name, and the
    // indicators (from 1) of each nominal attribute.
    std::vector<std::string> attributeNames;
    std::vector<std::vector<int>> groups;
    std::string measure; // its word, written as "distance"
    std::string mask;
    bool sweep = false;
    int K = 0; // the fixed-K run's, and a fixed-K search's
    std::optional<int> repeat; // --repeat, when given
    std::vector<FoldRecord> folds;
    FoldSummary summary;
    double seconds = 0.0;
    struct Search {
        bool everyK = false;
        int slots = 1;
        SearchSummary best;
        std::optional<TopResults> top; // with a subset option
        std::string strategy;          // a sequential search's word, else empty
        std::vector<PathStep> path;    // a sequential search's
    };
    std::optional<Search> search;
    std::optional<NestedResults> nested; // with --nested
};

// The run's numbers as a machine-readable result holds them, without the search.
BatchResults collectResults(const Prepared& p, const BatchOptions& o, const RunSettings& settings, int K,
                            const ResultsObserver& observer, const FoldResultList& list);

// The folds' confusion matrices, in fold order; empty when none was counted.
std::vector<ConfusionMatrix> confusionMatrices(const std::vector<FoldRecord>& folds);

// One JSON document on one line, ending in a line break; accuracies and durations at full
// precision. With two repeats or more (`repeats`, each with its seed), `r` is the first and a
// top-level "repeats" holds them all with their spread.
std::string resultsJson(const BatchResults& r, const std::vector<BatchResults>& repeats = {});
// The table "fold,K,accuracy" with a row per fold and K evaluated, accuracies at full precision;
// with two repeats or more, "repeat,fold,K,accuracy" over them all; after a ranked search,
// "rank,accuracy,K,size,mask,attributes" with a row per ranked mask; after a sequential search,
// "step,action,attribute,group,size,accuracy,K,sd,mask" with a row per subset of its path.
std::string resultsCsv(const BatchResults& r, const std::vector<BatchResults>& repeats = {});
// The best subset of each size a search scored, "size,accuracy,sd,K,mask" with a row per size
// of one, smallest first; the sd field empty where the score is of one step.
std::string sizesCsv(const BatchResults& r);
// The tables resultsCsv and sizesCsv write: of one run, of two repeats or more, of a ranked
// search, of a sequential search's path, of the best of each size.
enum class CsvTable { Folds, Repeats, Ranked, Path, Sizes };
// The first line of that table.
std::string csvHeader(CsvTable table);

// A sweep's mean over its folds at each K (the folds' K in order, as the first fold has them).
std::vector<std::pair<int, double>> foldMeanCurve(const std::vector<FoldRecord>& folds);

} // namespace brevold
