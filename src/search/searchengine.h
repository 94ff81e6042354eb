#pragma once

#include "classifier/distance.h"
#include "classifier/fastevaluator.h"
#include "classifier/rules.h"
#include "data/workspace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevold {

// The attribute mask of number c of a slot: its prefix followed by c written in base 2 with
// n digits, least significant first.
std::string SearchMask(const std::string& prefix, std::uint32_t c, int n);

enum class SearchKind { FixedK, EveryK };

// The subsets a search walks: sizes minAttrs..maxAttrs, every required attribute in each, no
// excluded one in any. The default is the whole walk of every mask.
struct SubsetRange {
    int minAttrs = 0;
    int maxAttrs = -1;          // -1: the attribute count
    std::vector<int> required;  // attribute numbers from 1, ascending, in every subset
    std::vector<int> excluded;  // in none
    // The design's whole walk: sizes 0..attrCount, nothing required or excluded.
    bool isFull(int attrCount) const;
    // The whole walk but the empty subset: sizes 1..attrCount, nothing required or excluded.
    bool allButEmpty(int attrCount) const;
    // maxAttrs with -1 read as the attribute count.
    int largest(int attrCount) const { return maxAttrs < 0 ? attrCount : maxAttrs; }
};

// The number of subsets the range walks for attrCount attributes, saturating at UINT64_MAX.
std::uint64_t subsetCount(int attrCount, const SubsetRange& range);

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

// What a search is: the evaluation per mask, the measure, and its slots. Slot s takes the
// masks that start with s written in base 2 over the first slotBits attributes, least
// significant first; how many threads run the slots changes nothing of the result.
struct SearchPlan {
    SearchKind kind = SearchKind::FixedK;
    std::int32_t K = 1; // fixed K only
    int slotBits = 0;   // 2^slotBits slots, narrowed to the attribute count
    Measure distance = Measure::Cartesian;
    SubsetRange subsets{};
    int top = 1;         // how many of the best results top() keeps
    bool ranked = false; // keep top() and bestPerSize() also with top 1 over the full range
    // Rules other than Sum are evaluated mask by mask (RuleEvaluator), without the shared blocks.
    Rule rule = Rule::Sum;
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

// A slot walk's view of its masks, for whoever shows or keeps them. Each is called on the
// walking thread.
class SlotHooks {
public:
    virtual ~SlotHooks() = default;
    // A slot not started has just been reset: `state` is where it starts.
    virtual void started(const SlotState& state) { (void)state; }
    // Before mask c of 0..last is evaluated, after the stop flag was looked at.
    virtual void beforeEvaluate(std::int64_t c, std::int64_t last) { (void)c, (void)last; }
    // After the evaluation, also when it throws.
    virtual void afterEvaluate() {}
    // One accuracy of a mask (every K of a mask in turn), before it is kept.
    virtual void result(const std::string& mask, int K, double acc) { (void)mask, (void)K, (void)acc; }
    // The mask is wholly done: `state` is consistent, its next mask the one to resume from.
    virtual void advanced(const SlotState& state) { (void)state; }
};

// The exhaustive attribute subset search, without any thread of its own. Built once per
// search from the reference and query sets as the workspace holds them; only read after, so
// every thread's walker shares it.
class RangeUnits;
class TopKeeper;

class SearchEngine {
public:
    static constexpr int kMaxSearchAttrs = 31;
    static constexpr int kMaxSlotBits = 20;

    // The refusal of a search outside the defined range (more than 31 attributes), or empty.
    static std::string rangeRefusal(const Workspace& ws);
    // The same for a plan: the 31-attribute limit holds only for the full range (also without
    // the empty subset); a narrower range takes up to kMaxAttrs. Also refuses a range no subset
    // fits (empty: minAttrs above maxAttrs or the attributes left, required and excluded sharing
    // one, numbers outside 1..FAttrCount).
    static std::string rangeRefusal(const Workspace& ws, const SearchPlan& plan);

    // Throws what the evaluation throws for labels that do not match the class count.
    SearchEngine(const Workspace& ws, const SearchPlan& plan);

    const SearchPlan& plan() const { return plan_; }
    const Workspace& workspace() const { return ws_; }
    int slotBits() const { return bits_; }
    // A range narrower than the full one is walked by the units of RangeUnits, which then
    // stand for the slots; the slot bits still decide the tie order, and the unit count. All but
    // the empty subset (of at most 31 attributes) takes the full walk, slot 0 starting past the
    // empty subset.
    bool rangeWalk() const { return units_ != nullptr; }
    bool leavesOutEmpty() const { return !units_ && plan_.subsets.minAttrs >= 1; }
    const RangeUnits* units() const { return units_.get(); }
    int slotCount() const;
    // Masks of each slot of the full walk.
    std::int64_t masksPerSlot() const { return std::int64_t(1) << (ws_.FAttrCount - bits_); }
    // Masks of slot s (of either walk), and of slots first..end-1: the subsets they walk.
    std::int64_t masksIn(int s) const;
    std::int64_t masksIn(int first, int end) const;
    // The positions of slot s: a finished slot's next mask.
    std::int64_t positionsIn(int s) const;
    // The masks slot s has walked before position `next`.
    std::int64_t masksBefore(int s, std::int64_t next) const;
    std::string prefix(int slot) const { return SearchMask("", std::uint32_t(slot), bits_); }
    const std::shared_ptr<const ReferenceLayout>& layout() const { return layout_; }

private:
    const Workspace& ws_;
    SearchPlan plan_;
    int bits_ = 0;
    std::shared_ptr<const ReferenceLayout> layout_;
    std::shared_ptr<const RangeUnits> units_;
};

// Walks slots of a search on one thread, with that thread's evaluator and working memory.
class SlotWalker {
public:
    explicit SlotWalker(const SearchEngine& engine);
    ~SlotWalker();

    // What a walk keeps of `mask` in its ranked lists, evaluated alone: the plan's K and its
    // accuracy, or with every K the best K (the lower on ties) and its accuracy. Throws what
    // the evaluation throws.
    RankedMask result(const std::string& mask);

    // Walks the slot's masks from state.next on, until its last or until `stop` is set (looked
    // at before each mask, and for every K before each K). A slot not yet started is reset
    // first, unless stop is already set.
    void run(int slot, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);

private:
    void runFixedK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runEveryK(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    void runRange(int unit, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks);
    // Reports every K of one evaluated mask in turn and keeps them, the ranked lists the mask at
    // its best K (the lower on ties); false when stopped before one.
    bool keepEveryK(SlotState& state, const std::string& mask, int size, EveryKOutcome outcome, const double* acc,
                    const std::atomic<bool>& stop, SlotHooks& hooks);
    void keep(SlotState& state, const std::string& mask, int size, int K, double acc);
    // One mask alone, with the plan's rule.
    double evaluateAlone(int K, const std::string& mask);
    EveryKOutcome sweepAlone(const std::string& mask, int maxK, double* acc);
    template <typename Evaluate, typename Report>
    void walk(const std::string& prefix, SlotState& state, const std::atomic<bool>& stop, SlotHooks& hooks,
              Evaluate evaluate, Report report);

    const SearchEngine& engine_;
    FastEvaluator evaluator_;
    std::unique_ptr<RuleEvaluator> rules_; // plans of a rule other than Sum
    int blockBits_ = 0;
    std::vector<double> blockAcc_;
    std::vector<SumFault> blockFaults_;       // fixed K
    std::vector<EveryKOutcome> blockOutcomes_; // every K
    std::vector<double> accByK_;
    std::unique_ptr<TopKeeper> ranks_; // plans that keep ranks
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
