#pragma once

#include "classifier/evaluationmethod.h"
#include "crossval/protocol.h"
#include "data/importeddata.h"
#include "search/strategychoice.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// The options of the batch tools: what to load, how to split it, which run and search to make.
struct BatchOptions {
    enum class Search { None, Fixed, Every };
    enum class Format { Text, Json, Csv };

    int folds = 2;
    bool foldsGiven = false;
    std::optional<std::uint32_t> seed;
    std::string splitFile;
    std::string saveSplitFile;
    brevold::Measure measure = brevold::Measure::Cartesian;
    std::optional<std::string> mask;
    std::string kText = "5"; // as the K box holds it
    bool sweep = false;
    bool log = true;
    bool stats = false;
    Search search = Search::None;
    int threads = 2;                    // search threads
    int memoryThreads = 0;              // the search threads the memory check counts where not threads
    std::optional<int> slotBits;        // 2^slotBits search slots (default: threads, rounded down)
    std::string checkpointFile;
    double checkpointSeconds = 5;
    Format format = Format::Text;
    bool confusion = false;
    std::string dataFile = "heart_disease.tab";
    char delimiter = 0;      // of a CSV file; 0: found from the file
    std::string classColumn; // of a CSV or ARFF file, a name or a number from 1; empty: the default
    brevold::MissingValues missing = brevold::MissingValues::Refuse;
    std::optional<brevold::NominalValues> nominal; // nothing: ARFF codes, CSV text refused
    std::string convertFile; // write the data in the .tab layout there instead of running
    std::optional<std::uint64_t> maxMemory; // MiB a run may take; else the memory available
    // How the run evaluates, beyond the design's defaults.
    brevold::Scaling scale = brevold::Scaling::None;
    brevold::Rule rule = brevold::Rule::Sum;
    brevold::Protocol protocol = brevold::Protocol::ReferenceFold;
    bool stratify = false;
    std::string wideFoldsText; // a --folds above 6, taken with --protocol kfold only, or refused
    bool foldsRefused = false; // --folds is no whole number from 2 to 10
    bool evaluationChanged() const
    {
        return scale != brevold::Scaling::None || rule != brevold::Rule::Sum ||
               protocol != brevold::Protocol::ReferenceFold || stratify;
    }

    int repeat = 1; // cross-validations, each on a deal of its own with seeds s, s+1, ...
    std::set<std::string> given; // the options the command line named ("--seed", "DATA_FILE")

    // The subset search's size range, forced and excluded attributes and ranked list.
    std::optional<int> minAttrs;
    std::optional<int> maxAttrs;
    // As parsed: attribute numbers from 1, names from the header, and "name:NAME" for a name
    // taken as one even where it reads as a number (given as name:NAME or in double quotes).
    std::vector<std::string> required;
    std::vector<std::string> excluded;
    int top = 1;
    bool sizes = false; // the CSV table of the best subset of each size

    // How the search walks, its early stop and its groups of attributes (items as for --require).
    brevold::Strategy strategy = brevold::Strategy::Exhaustive;
    std::optional<double> tol;
    struct Group {
        std::string name;
        std::vector<std::string> items;
    };
    std::vector<Group> groups;
    int nested = 0; // outer folds of a nested cross-validation of the search; 0: none
    bool sequential() const { return brevold::strategyRow(strategy).sequential; }

    bool isGiven(const std::string& name) const { return given.count(name) > 0; }
};

// Defines the options on `app`, each value checked as it is parsed (integers by the program's
// one integer rule), writing into `options`, which must outlive the parse.
void addBatchOptions(CLI::App& app, BatchOptions& options);

// The search's slot bits: --slots, else the largest power of two not above `workers`.
int searchSlotBits(const BatchOptions& options, long workers);

// Why the options parsed cannot go together, or empty; also an option given where it has no
// effect.
std::string optionConflict(const BatchOptions& options);
