#pragma once

// Sequential subset selection: forward and backward steps, and their floating variants, along
// one deterministic path, each step's candidates scored by a ScorerSource on several threads.
#include "searchplan.h"
#include "strategychoice.h"
#include "subsetscorer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevold {

// Attributes that enter and leave a subset together, as one unit.
struct AttributeGroup {
    std::string name;
    std::vector<int> attributes; // numbers from 1, ascending
};

// What keeps groups from being used with a range on attrCount attributes, the first found.
enum class GroupFault {
    None,
    Empty,          // `group` holds no attribute
    Outside,        // `attribute` of `group` is not among 1..attrCount
    Overlap,        // `attribute` is in `group` and in an earlier one
    SplitRequired,  // `attribute` of `group` is required, but not the whole group
    SplitExcluded,  // `attribute` of `group` is excluded, but not the whole group
    AboveMax,       // `group` holds more attributes than the range's largest size
};
struct GroupCheck {
    GroupFault fault = GroupFault::None;
    int group = 0;     // from 0
    int attribute = 0; // from 1
};
GroupCheck checkGroups(int attrCount, const SubsetRange& range, const std::vector<AttributeGroup>& groups);

// The units a search moves: each group, and every attribute of none on its own, ordered by
// their lowest attribute (numbers from 1 inside).
std::vector<std::vector<int>> searchUnits(int attrCount, const std::vector<AttributeGroup>& groups);

// A sequential search's range unless asked otherwise: every size but the empty subset's.
inline SubsetRange sequentialRange()
{
    SubsetRange r;
    r.minAttrs = 1;
    return r;
}

struct PathStep;

struct SequentialSettings {
    Strategy strategy = Strategy::Forward;
    SubsetRange subsets = sequentialRange(); // a unit is required (excluded) when its attributes are
    std::vector<AttributeGroup> groups;
    // A step whose score lies less than tol above that of the subset before it ends the path,
    // its subset not taken (the empty subset has no score, so a path's first addition is taken).
    std::optional<double> tol;
    int top = 1;
    int tieBits = kRankedSlotBits; // of the tie order (rankedBefore)
    int threads = 1;
    // Looked at before each step: once set, the path ends where it stands.
    const std::atomic<bool>* stop = nullptr;
    // Called on the search's thread with each subset the path takes, its start included.
    std::function<void(const PathStep&)> stepTaken;
};

// One subset of the path: where it starts, or the unit a step added or removed.
struct PathStep {
    enum class Action { Start, Add, Remove };
    Action action = Action::Start;
    int attribute = 0;   // the unit's lowest attribute, from 1; 0 for the start
    std::string group;   // the unit's group, empty for an attribute of none
    std::string mask;
    SubsetScore score;
};

// Step i's number as reports write it: the start 0, the steps from 1.
int pathStepNumber(const std::vector<PathStep>& path, std::size_t i);
// What a step did as reports write it: "początek", "dodany 3 (name)", "usunięta grupa g", ...,
// attributes named as attributeName names them.
std::string pathStepText(const PathStep& step, const std::vector<std::string>& names);

struct SequentialResult {
    std::vector<PathStep> path;
    // Over every subset evaluated whose size lies in the range: the best in the tie order (at
    // most top), and the best of each size 0..attrCount (K 0 where none).
    std::vector<RankedMask> top;
    std::vector<RankedMask> bySize;
    std::vector<std::optional<double>> bySizeSd; // the sd of bySize's scores, where they have one
    std::uint64_t evaluated = 0; // distinct subsets scored
    bool stopped = false;        // ended by settings.stop before its last step
};

// Scores a step's masks, each at its place, however the work is shared.
class StepScores {
public:
    virtual ~StepScores() = default;
    // Throws what the scorers throw (the lowest mask's).
    virtual std::vector<SubsetScore> scoreAll(const std::vector<std::string>& masks) = 0;
};

// A step's masks shared among `threads` scorers of `source` by an atomic counter, each score
// kept at its mask's place, so the threads that ran them change nothing.
class ThreadedScores : public StepScores {
public:
    ThreadedScores(const ScorerSource& source, int threads);
    std::vector<SubsetScore> scoreAll(const std::vector<std::string>& masks) override;

private:
    std::vector<std::unique_ptr<SubsetScorer>> scorers_;
};

// The path of settings.strategy (sequential) over attrCount attributes, from the required
// units (forward) or every unit not excluded (backward). A step takes the candidate of the
// best score, the lowest unit on a tie; a forward step adds a unit that keeps the subset within
// maxAttrs, a backward step removes one that keeps it at minAttrs or more. A floating forward
// path follows each addition, while its subset holds at least two units not required, with
// the removal of the best score, taken only when that score is strictly above the best
// recorded for the smaller size before it (over every subset evaluated); floating backward
// the same with additions. The path ends where no step is left, or at tol. The result is the
// same for every thread count. Throws what the scorers throw (the lowest candidate's).
SequentialResult runSequential(int attrCount, const SequentialSettings& settings, const ScorerSource& scores);
// The same path with each step's candidates scored by `scores` (settings.threads unused).
SequentialResult runSequential(int attrCount, const SequentialSettings& settings, StepScores& scores);

} // namespace brevold
