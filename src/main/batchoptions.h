#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
    int distance = 0; // 0 cartesian, 1 city, as the window's combo box
    std::optional<std::string> mask;
    std::string kText = "5"; // as the K box holds it
    bool sweep = false;
    bool log = true;
    bool stats = false;
    Search search = Search::None;
    int threadBits = 1;
    Format format = Format::Text;
    bool confusion = false;
    std::string dataFile = "heart_disease.tab";
};

// Defines the options on `app`, each value checked as it is parsed (integers by the program's
// one integer rule), writing into `options`, which must outlive the parse.
void addBatchOptions(CLI::App& app, BatchOptions& options);

// Why the options parsed cannot go together, or empty.
std::string optionConflict(const BatchOptions& options);
