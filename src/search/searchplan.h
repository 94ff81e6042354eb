#pragma once

// What a subset search is and what it finds, as the front ends fill and read them: plain
// values, with no walk or evaluator behind them.
#include "classifier/distance.h"
#include "classifier/rules.h"
#include "data/workspace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brevold {

// The subsets a search walks: sizes minAttrs..maxAttrs, every required attribute in each, no
// excluded one in any. The default is the whole walk of every mask.
struct SubsetRange {
    int minAttrs = 0;
    int maxAttrs = -1;          // -1: the attribute count
    std::vector<int> required;  // attribute numbers from 1, ascending, in every subset
    std::vector<int> excluded;  // in none
    // Attributes (from 1, ascending) that enter and leave every subset as one unit; each other
    // attribute is a unit of its own. A group is wholly required, wholly excluded, or free.
    std::vector<std::vector<int>> groups;
    // The design's whole walk: sizes 0..attrCount, nothing required or excluded, no groups.
    bool isFull(int attrCount) const;
    // The whole walk but the empty subset: sizes 1..attrCount, nothing required or excluded,
    // no groups.
    bool allButEmpty(int attrCount) const;
    // Sizes 0 (or 1)..attrCount, nothing required or excluded, but groups: the whole walk of
    // the units.
    bool wholeOfGroups(int attrCount) const;
    // maxAttrs with -1 read as the attribute count.
    int largest(int attrCount) const { return maxAttrs < 0 ? attrCount : maxAttrs; }
};

// The units neither required nor excluded, each its attributes from 1 ascending, ordered by
// their lowest attribute.
std::vector<std::vector<int>> freeUnits(int attrCount, const SubsetRange& range);

// The number of subsets the range walks for attrCount attributes, saturating at UINT64_MAX.
std::uint64_t subsetCount(int attrCount, const SubsetRange& range);

// What keeps a range from being searched on attrCount attributes, the first found in this
// order; each front end words it.
enum class RangeFault {
    None,
    WholeTooWide,        // the whole walk (also without the empty subset) past 31 attributes
    WholeOfGroupsTooWide, // the whole walk of groups past 31 units
    TooManyAttributes,   // a narrower range past the attributes a workspace holds
    OutsideAttributes,   // `attribute` not among 1..attrCount (required first, then excluded)
    RequiredAndExcluded, // `attribute`, the first required one also excluded
    MinAboveMax,         // minAttrs below 0 or above the largest size
    RequiredAboveMax,    // more required attributes than the largest size
    TooFewLeft,          // fewer attributes left after the excluded ones than minAttrs
};
struct RangeCheck {
    RangeFault fault = RangeFault::None;
    int attribute = 0;
};
RangeCheck checkRange(int attrCount, const SubsetRange& range, int maxAttrs = kMaxAttrs);

// One ranked result: accuracy, its K, and the mask as '0'/'1' characters, attribute 1 first.
struct RankedMask {
    double acc = 0.0;
    std::int32_t K = 0;
    std::string mask;
};

// The tie order of ranked results: higher accuracy first, then the order the search's tie rule
// meets them (lower slot over the first slotBits attributes, then the remaining attributes read
// as a number with the later attribute more significant, then lower K). A total order that
// does not depend on how the walk is split among threads.
bool rankedBefore(const RankedMask& a, const RankedMask& b, int slotBits);

// The slot bits of a ranked search unless asked otherwise: fixed, as its ties go by slot first
// and must not depend on the threads or ranks that run it.
inline constexpr int kRankedSlotBits = 6;

// What a search is: the evaluation per mask (its K mode, measure and rule; the sets come
// scaled; rules other than Sum go mask by mask through RuleEvaluator, without the shared
// blocks), and its slots. Slot s takes the masks that start with s written in base 2 over the
// first slotBits attributes, least significant first; how many threads run the slots changes
// nothing of the result.
struct SearchPlan : EvaluationMethod {
    std::int32_t K = 1; // fixed K only
    int slotBits = 0;   // 2^slotBits slots, narrowed to the attribute count
    SubsetRange subsets{};
    int top = 1;         // how many of the best results top() keeps
    bool ranked = false; // keep top() and bestPerSize() also with top 1 over the full range
    // What a checkpoint tells apart beyond the sets it reads: the data's shape and how it was
    // read, as the front end words them; empty for nothing more.
    std::vector<std::int32_t> dataShape{};
    // Whether the search keeps ranked lists: any of the three above not at its default.
    bool keepsRanks(int attrCount) const { return ranked || top != 1 || !subsets.isFull(attrCount); }
};

// Where a slot stands and the best it has met: the first strictly better result in mask order
// (lowest mask number, then lowest K). A slot never started keeps K 0.
struct SlotState {
    std::int64_t next = 0; // number of the next mask to evaluate
    bool started = false;
    double bestAcc = 0.0;
    std::int32_t bestK = 0;
    std::string bestMask;
    // Plans that keep ranks: the slot's best results in the tie order (at most the plan's top),
    // and its best of each size 0..FAttrCount (K 0 where none yet).
    std::vector<RankedMask> top{};
    std::vector<RankedMask> bySize{};
    std::uint64_t rankChanges = 0; // counts changes of the two, so that unchanged ones are not copied
};

// The best of whole slots: the first strictly better in slot order, so the lowest slot keeps
// a tie.
struct SearchBest {
    double acc = 0.0;
    std::int32_t K = 0;
    std::string mask;
};
SearchBest bestOfSlots(const std::vector<SlotState>& slots);
// One more slot's best onto those of lower slots.
void takeIfBetter(SearchBest& best, const SlotState& slot);

// A checksum of what a search reads (the reference and query sets and their counts) and of
// what it is (its plan), so that processes and checkpoints can tell they agree.
std::uint64_t searchChecksum(const Workspace& ws, const SearchPlan& plan);

} // namespace brevold
