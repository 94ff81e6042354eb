/*
 * Greedy search over units of attributes, each unit moving whole. A run keeps one current subset,
 * builds the neighbours one unit away, has a StepScores object score those not met before, and
 * moves to the best one if the step's conditions hold. Scores are cached by mask, so the final
 * ranking covers what was scored along the way and not just the path. Groups are expected to have
 * passed checkGroups first, since the later code indexes by their attributes and reads their first
 * one unchecked.
 */
#include "sequentialsearch.h"

#include "ranking.h"

#include "data/printable.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <map>
#include <thread>

namespace brevold {

// Groups are checked in order and the first fault ends the check, so a later group's fault shows
// up once the earlier ones are mended. The required and excluded lists must be sorted ascending,
// because they are looked up by binary search.
GroupCheck checkGroups(int attrCount, const SubsetRange& range, const std::vector<AttributeGroup>& groups)
{
    // Index 0 stays unused, so attribute numbers from 1 index directly.
    std::vector<int> owner(std::size_t(std::max(attrCount, 0) + 1), -1);
    const auto holds = [](const std::vector<int>& list, int a) { return std::binary_search(list.begin(), list.end(), a); };
    for (int g = 0; g < int(groups.size()); ++g) {
        const std::vector<int>& attrs = groups[std::size_t(g)].attributes;
        if (attrs.empty())
            return {GroupFault::Empty, g, 0};
        for (int a : attrs) {
            if (a < 1 || a > attrCount)
                return {GroupFault::Outside, g, a};
            if (owner[std::size_t(a)] >= 0)
                return {GroupFault::Overlap, g, a};
            owner[std::size_t(a)] = g;
        }
        for (const auto& [list, fault] : {std::pair{&range.required, GroupFault::SplitRequired},
                                          std::pair{&range.excluded, GroupFault::SplitExcluded}}) {
            const auto in = std::count_if(attrs.begin(), attrs.end(), [&](int a) { return holds(*list, a); });
            // A list may hold all of a group or none of it. With required {2} and a group {2, 5}
            // the count is 1 of 2, which gives SplitRequired with attribute 2.
            if (in > 0 && in < std::ptrdiff_t(attrs.size()))
                for (int a : attrs)
                    if (holds(*list, a))
                        return {fault, g, a};
        }
        if (int(attrs.size()) > range.largest(attrCount))
            return {GroupFault::AboveMax, g, 0};
    }
    return {};
}

// A group is emitted when the loop reaches its first attribute, and its other attributes are
// passed over, which gives the order by lowest attribute. With 5 attributes and one group {2, 4}
// the units are {1}, {2, 4}, {3}, {5}.
std::vector<std::vector<int>> searchUnits(int attrCount, const std::vector<AttributeGroup>& groups)
{
    std::vector<int> owner(std::size_t(std::max(attrCount, 0) + 1), -1);
    for (int g = 0; g < int(groups.size()); ++g)
        for (int a : groups[std::size_t(g)].attributes)
            owner[std::size_t(a)] = g;
    std::vector<std::vector<int>> units;
    for (int a = 1; a <= attrCount; ++a) {
        const int g = owner[std::size_t(a)];
        if (g < 0)
            units.push_back({a});
        else if (groups[std::size_t(g)].attributes.front() == a)
            units.push_back(groups[std::size_t(g)].attributes);
    }
    return units;
}

// A path that began from the empty subset has no Start entry, so its index 0 is already step 1;
// with a Start entry, index and number agree.
int pathStepNumber(const std::vector<PathStep>& path, std::size_t i)
{
    return int(i) + (!path.empty() && path.front().action == PathStep::Action::Start ? 0 : 1);
}

std::string pathStepText(const PathStep& step, const std::vector<std::string>& names)
{
    switch (step.action) {
    case PathStep::Action::Start:
        return "początek";
    case PathStep::Action::Add:
    case PathStep::Action::Remove:
        break;
    }
    const bool add = step.action == PathStep::Action::Add;
    if (!step.group.empty())
        return (add ? "dodana grupa " : "usunięta grupa ") + printableText(step.group);
    return (add ? "dodany " : "usunięty ") + std::to_string(step.attribute) + " (" +
           printableText(attributeName(step.attribute, names)) + ")";
}

// At least one scorer is made even for a thread count of 0 or less, as scoreAll runs scorer 0 on
// the calling thread.
ThreadedScores::ThreadedScores(const ScorerSource& source, int threads)
{
    for (int t = 0; t < std::max(threads, 1); ++t)
        scorers_.push_back(source.scorer());
}

std::vector<SubsetScore> ThreadedScores::scoreAll(const std::vector<std::string>& masks)
{
    std::vector<SubsetScore> out(masks.size());
    std::vector<std::exception_ptr> errors(masks.size());
    // Runs of consecutive masks, each scored as one list: neighbours in a step's order share
    // the most. A few runs per thread keep the threads' ends close.
    constexpr std::size_t kRunsPerThread = 4;
    // Both divisions round up. Ten masks on 2 scorers give runs of (10 + 7) / 8 = 2 masks, hence 5
    // runs; an empty list gives a run length of 1 and no runs.
    const std::size_t run = std::max<std::size_t>(1, (masks.size() + kRunsPerThread * scorers_.size() - 1) /
                                                         (kRunsPerThread * scorers_.size()));
    const std::size_t runs = (masks.size() + run - 1) / run;
    std::atomic<std::size_t> next{0};
    const auto work = [&](SubsetScorer& scorer) {
        // The counter hands each run to a single thread, so the slices of out and errors being
        // written are disjoint and need no lock.
        for (std::size_t r; (r = next.fetch_add(1)) < runs;) {
            const std::size_t first = r * run;
            scorer.scoreList(masks.data() + first, std::min(run, masks.size() - first), out.data() + first,
                             errors.data() + first);
        }
    };
    // The calling thread does a share itself, so one helper fewer is started, and no more threads
    // than runs. With no runs nothing is subtracted, which would wrap the unsigned value.
    const std::size_t helpers = std::min(scorers_.size(), runs) - (runs == 0 ? 0 : 1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back(work, std::ref(*scorers_[t + 1]));
    work(*scorers_[0]);
    for (std::thread& t : threads)
        t.join();
    // Errors are looked at after all joins and in mask order, so which one is thrown does not
    // depend on thread timing.
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    return out;
}

namespace {

class SequentialRun {
public:
    SequentialRun(int attrCount, const SequentialSettings& settings, StepScores& scores)
        : attrs_(attrCount), settings_(settings), units_(searchUnits(attrCount, settings.groups)), scores_(scores),
          in_(units_.size(), false), free_(units_.size(), true),
          record_(std::size_t(attrCount + 1), -std::numeric_limits<double>::infinity()),
          mask_(std::size_t(attrCount), '0')
    {
        for (std::size_t u = 0; u < units_.size(); ++u) {
            const int first = units_[u].front();
            // The first attribute speaks for the whole unit, because checkGroups refuses a group
            // that is partly required or partly excluded.
            const bool required =
                std::binary_search(settings.subsets.required.begin(), settings.subsets.required.end(), first);
            free_[u] = !required &&
                       !std::binary_search(settings.subsets.excluded.begin(), settings.subsets.excluded.end(), first);
            if (required)
                toggle(u);
        }
        groupOf_.resize(units_.size());
        for (std::size_t u = 0; u < units_.size(); ++u)
            for (const AttributeGroup& g : settings.groups)
                if (g.attributes.front() == units_[u].front())
                    groupOf_[u] = g.name;
    }

    SequentialResult run()
    {
        const bool adds = strategyRow(settings_.strategy).adds;
        // A backward path starts full: the required units are already in from the constructor, and
        // the free ones join them here.
        if (!adds)
            for (std::size_t u = 0; u < units_.size(); ++u)
                if (free_[u] && !in_[u])
                    toggle(u);
        // An empty start is not scored and leaves previous_ unset, which exempts the first
        // addition from the tol test.
        if (size_ > 0) {
            const std::vector<SubsetScore> start = scoreAndRecord({{-1, mask_, size_}});
            previous_ = start.front();
            take({PathStep::Action::Start, 0, {}, mask_, start.front()});
        }
        // The floating loop ends because each conditional step must strictly raise the record of
        // its size, and there are finitely many subsets. A stop still leads to finish(), which
        // ranks what was scored so far.
        while (!stopped() && step(adds, false))
            if (strategyRow(settings_.strategy).floating)
                while (!stopped() && step(!adds, true)) {
                }
        SequentialResult r = finish();
        r.stopped = stopped_;
        return r;
    }

private:
    struct Candidate {
        int unit;
        std::string mask;
        int size;
    };

    // Latches: once the flag has been seen set, the run stays stopped even if the flag is cleared.
    bool stopped()
    {
        stopped_ = stopped_ || (settings_.stop && settings_.stop->load());
        return stopped_;
    }

    // The callback gets a reference into path_, which a later step may invalidate when the vector
    // grows.
    void take(PathStep step)
    {
        path_.push_back(std::move(step));
        if (settings_.stepTaken)
            settings_.stepTaken(path_.back());
    }

    // Keeps in_, mask_ and size_ in agreement; membership should change through here alone.
    // Calling it twice restores the subset.
    void toggle(std::size_t u)
    {
        in_[u] = !in_[u];
        for (int a : units_[u])
            mask_[std::size_t(a - 1)] = in_[u] ? '1' : '0';
        size_ += in_[u] ? int(units_[u].size()) : -int(units_[u].size());
    }

    // The candidates of a step that adds (or removes): the free units out of (in) the subset,
    // within the range's sizes for a main step; none for a conditional step unless the path
    // has moved at least two units its way back.
    std::vector<Candidate> candidates(bool add, bool conditional) const
    {
        std::vector<Candidate> out;
        int movable = 0;
        for (std::size_t u = 0; u < units_.size(); ++u)
            movable += free_[u] && in_[u] != add;
        if (conditional && movable < 2)
            return out;
        const SubsetRange& r = settings_.subsets;
        for (std::size_t u = 0; u < units_.size(); ++u) {
            if (!free_[u] || in_[u] == add)
                continue;
            const int n = int(units_[u].size());
            const int size = add ? size_ + n : size_ - n;
            // Conditional steps may leave the size range; finish() drops such subsets from the
            // ranking. A main addition of a two-attribute group to a subset of 3 is skipped when
            // the largest size is 4, while a single attribute still fits.
            if (!conditional && (add ? size > r.largest(attrs_) : size < r.minAttrs))
                continue;
            std::string mask = mask_;
            for (int a : units_[u])
                mask[std::size_t(a - 1)] = add ? '1' : '0';
            out.push_back({int(u), std::move(mask), size});
        }
        return out;
    }

    // Scores the masks not met before and records every one at its size.
    std::vector<SubsetScore> scoreAndRecord(const std::vector<Candidate>& cands)
    {
        // Floating paths return to subsets they have scored, and those are answered from met_.
        // Units are disjoint, so one step's masks differ and fresh holds no duplicates.
        std::vector<std::string> fresh;
        for (const Candidate& c : cands)
            if (!met_.count(c.mask))
                fresh.push_back(c.mask);
        const std::vector<SubsetScore> scored = scores_.scoreAll(fresh);
        for (std::size_t i = 0; i < fresh.size(); ++i)
            met_.emplace(fresh[i], scored[i]);
        std::vector<SubsetScore> out;
        for (const Candidate& c : cands) {
            out.push_back(met_.at(c.mask));
            double& best = record_[std::size_t(c.size)];
            best = std::max(best, out.back().acc);
        }
        return out;
    }

    // One step; false when none is taken.
    bool step(bool add, bool conditional)
    {
        const std::vector<Candidate> cands = candidates(add, conditional);
        if (cands.empty())
            return false;
        // The records must be copied before scoring, since scoreAndRecord raises them with these
        // very scores and the strict comparison below could then not succeed.
        std::vector<double> before;
        for (const Candidate& c : cands)
            before.push_back(record_[std::size_t(c.size)]);
        const std::vector<SubsetScore> scored = scoreAndRecord(cands);
        std::size_t best = 0;
        for (std::size_t i = 1; i < cands.size(); ++i)
            if (scored[i].acc > scored[best].acc)
                best = i;
        // Each candidate is held against the record of its own size, as groups make sizes differ
        // within a step. If the record was 0.90, a score of 0.90 is refused and 0.91 is taken. A
        // refused step still leaves its scores in met_ and record_.
        if (conditional && !(scored[best].acc > before[best]))
            return false;
        // With tol 0.01 and a current score of 0.800, a best candidate of 0.805 gains too little
        // and ends the path. A negative tol allows a loss of up to that size.
        if (!conditional && settings_.tol && previous_ && scored[best].acc - previous_->acc < *settings_.tol)
            return false;
        const auto u = std::size_t(cands[best].unit);
        // Must precede take(), which stores mask_ as the subset after the move.
        toggle(u);
        previous_ = scored[best];
        take({add ? PathStep::Action::Add : PathStep::Action::Remove, units_[u].front(), groupOf_[u], mask_,
              scored[best]});
        return true;
    }

    // Moves path_ out, so a run object serves for one search.
    SequentialResult finish()
    {
        SequentialResult r;
        r.path = std::move(path_);
        r.evaluated = met_.size();
        const SubsetRange& range = settings_.subsets;
        std::vector<RankedMask> all;
        for (const auto& [mask, score] : met_) {
            const int size = maskSize(mask);
            if (size >= range.minAttrs && size <= range.largest(attrs_))
                all.push_back({score.acc, score.K, mask});
        }
        const int bits = std::min(settings_.tieBits, attrs_);
        std::sort(all.begin(), all.end(), [bits](const RankedMask& a, const RankedMask& b) { return rankedBefore(a, b, bits); });
        r.bySize.resize(std::size_t(attrs_ + 1));
        r.bySizeSd.resize(r.bySize.size());
        // The list is sorted best first, so the first mask seen of a size is its best; K 0 marks a
        // size still unfilled. This has to happen before the list is cut to top, or sizes without
        // a mask among the top would stay empty.
        for (const RankedMask& m : all) {
            const auto size = std::size_t(maskSize(m.mask));
            if (RankedMask& e = r.bySize[size]; e.K == 0) {
                e = m;
                r.bySizeSd[size] = met_.at(m.mask).sd;
            }
        }
        all.resize(std::min(all.size(), std::size_t(std::max(settings_.top, 0))));
        r.top = std::move(all);
        return r;
    }

    int attrs_;
    const SequentialSettings& settings_;
    // Must stay declared before in_ and free_, whose initializers take their length from it.
    std::vector<std::vector<int>> units_;
    std::vector<std::string> groupOf_;
    StepScores& scores_;
    std::vector<bool> in_;
    std::vector<bool> free_;
    std::vector<double> record_; // the best score met of each size
    std::string mask_;
    int size_ = 0;
    std::optional<SubsetScore> previous_;
    // Holds each distinct subset scored, including those outside the size range, so its size is
    // the evaluated count.
    std::map<std::string, SubsetScore> met_;
    std::vector<PathStep> path_;
    bool stopped_ = false;
};

} // namespace

SequentialResult runSequential(int attrCount, const SequentialSettings& settings, const ScorerSource& scores)
{
    ThreadedScores threaded(scores, settings.threads);
    return runSequential(attrCount, settings, threaded);
}

SequentialResult runSequential(int attrCount, const SequentialSettings& settings, StepScores& scores)
{
    // The run keeps references to settings and scores, so both must outlive this call's work,
    // including the callbacks.
    return SequentialRun(attrCount, settings, scores).run();
}

} // namespace brevold
