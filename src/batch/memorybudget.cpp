#include "memorybudget.h"

#include "data/files.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace brevold {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// n rows of `attrs` values and their labels.
std::uint64_t rowBytes(std::uint64_t n, std::uint64_t attrs) { return n * (attrs * sizeof(double) + 4); }

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

} // namespace

std::uint64_t runBytes(const Capacity& c, const BatchOptions& o, int evaluators)
{
    const std::uint64_t n = std::uint64_t(c.objects), attrs = std::uint64_t(c.attrs);
    // The values as read, and the raw tables.
    std::uint64_t bytes = 2 * rowBytes(n, attrs);
    if (!o.convertFile.empty())
        return bytes;
    const std::uint64_t folds = std::uint64_t(std::max(o.folds, 2));
    std::uint64_t refs = n, queries = n;
    switch (o.protocol) {
    case Protocol::ReferenceFold:
        refs = n / folds;
        queries = n - refs;
        break;
    case Protocol::KFold:
        queries = n / folds;
        refs = n - queries;
        break;
    case Protocol::LeaveOneOut:
        break;
    }
    // The folds as dealt, a step's two sets, and a left-out object's step.
    bytes += rowBytes(n, attrs) + rowBytes(refs + queries, attrs);
    if (o.protocol == Protocol::LeaveOneOut && o.scale != Scaling::None)
        bytes += rowBytes(n, attrs);
    // A nested search copies the whole workspace, whose fold tables hold five times the objects'
    // rows, and makes a training part and a step beside it.
    if (o.nested > 0)
        bytes += 12 * rowBytes(n, attrs);
    // The layouts: reference rows and columns, query columns.
    bytes += (2 * refs + queries) * attrs * sizeof(double);
    // Each evaluator's distances: the class sums' lanes hold every pair of the step, the other
    // rules a block of rows.
    const std::uint64_t distances = ruleRow(o.rule).classSums ? refs * queries : refs * 64;
    bytes += std::uint64_t(std::max(evaluators, 1)) * (distances * sizeof(double) + refs * 16);
    return bytes;
}

std::optional<std::uint64_t> availableMemory()
{
    std::string text;
    try {
        text = readSmallFile("/proc/meminfo", 1 << 16);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const std::string key = "MemAvailable:";
    const auto at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream line(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    std::uint64_t kib = 0;
    std::string unit;
    if (!(line >> kib >> unit) || unit != "kB")
        return std::nullopt;
    return kib * 1024;
}

std::optional<std::string> memoryRefusal(const Capacity& c, const BatchOptions& o, int evaluators)
{
    const bool given = o.maxMemory.has_value();
    const std::optional<std::uint64_t> available = given ? std::optional(*o.maxMemory * kMiB) : availableMemory();
    if (!available)
        return std::nullopt;
    const std::uint64_t need = runBytes(c, o, evaluators);
    if (need <= *available)
        return std::nullopt;
    return "The data (" + std::to_string(c.objects) + " objects, " + std::to_string(c.attrs) +
           " attributes) needs about " + std::to_string(mebibytes(need)) + " MiB for this run, more than the " +
           std::to_string(*available / kMiB) + " MiB " +
           (given ? "--max-memory allows." : "available (MemAvailable of /proc/meminfo).");
}

} // namespace brevold
