#pragma once

#include "batchoptions.h"
#include "data/workspace.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brevold {

// About the bytes a run of `o` holds on data of capacity `c` at its peak: the tables the load
// and the steps write, the evaluators' layouts of the sets, and each evaluator's distances,
// `evaluators` of them at once. A conversion holds the raw tables alone.
std::uint64_t runBytes(const Capacity& c, const BatchOptions& o, int evaluators);

// MemAvailable of /proc/meminfo in bytes; nothing where it cannot be read.
std::optional<std::uint64_t> availableMemory();

// The refusal of a run that would need more than --max-memory, else than the memory
// available, naming both in MiB; nothing when it fits or nothing bounds it.
std::optional<std::string> memoryRefusal(const Capacity& c, const BatchOptions& o, int evaluators);

} // namespace brevold
