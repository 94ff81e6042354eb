#include "slotrunner.h"

#include "orderedlog.h"
#include "report/searchreport.h"
#include "searchstrategy.h"
#include "topkeeper.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace brevold {

// A slot's state as its walk last published it, on a cache line of its own.
struct alignas(64) SlotRunner::Slot {
    mutable std::mutex mutex;
    SlotState published;
    SlotState last; // as its walk left it, also part way through a mask's K; read after join
    std::atomic<std::int64_t> done{0};
    std::string failure; // written by its walking thread, read after join
};

// Per mask: the line (with a log), and the state published for snapshots.
class SlotRunner::Hooks : public SlotHooks {
public:
    Hooks(SlotRunner& runner, int slot, const SlotState& published)
        : runner_(runner), slot_(slot), listsPublished_(published.rankChanges)
    {
    }

    // An ordered log gets each line at once under its slot number; otherwise the lines gather
    // until the mask ends, so that the live sink gets them in one call.
    void result(const std::string& mask, int K, double acc) override
    {
        if (!runner_.report_)
            return;
        searchResultLine(line_, mask, K, acc, runner_.report_->numbers().decimalPoint());
        if (runner_.log_)
            runner_.log_->add(slot_, line_);
        else
            maskLines_.push_back(line_);
    }

    // Passes on the lines of the mask walked, whole or not, when they go as they come.
    void passOnMaskLines()
    {
        if (runner_.live_ && !maskLines_.empty())
            runner_.live_->takeLines(maskLines_);
        maskLines_.clear();
    }

    // The start is published as it is: a stop inside the first mask leaves results of it in
    // the walk's state that no checkpoint may hold.
    void started(const SlotState& state) override
    {
        Slot& s = runner_.slots_[std::size_t(slot_ - runner_.first_)];
        std::lock_guard<std::mutex> lock(s.mutex);
        s.published = state;
        listsPublished_ = state.rankChanges;
        unpublished_ = 0;
    }

    // A ranked list of thousands changes at almost every mask early on, and copying it each
    // time cost more than the search: a state whose lists changed is published after at least
    // kListEvery masks and one per eight entries of its list, so that copying costs about eight
    // entries a mask. What is published stays a whole state of mask boundaries; the walk's own
    // state is read after the join.
    void advanced(const SlotState& state) override
    {
        passOnMaskLines();
        Slot& s = runner_.slots_[std::size_t(slot_ - runner_.first_)];
        if (state.rankChanges == listsPublished_ ||
            ++unpublished_ >= std::max(kListEvery, int((state.top.size() + state.bySize.size()) / 8)))
            publish(state);
        s.done.fetch_add(1, std::memory_order_relaxed);
    }

    // The state a walk ended with at a mask boundary, published whatever the count.
    void publish(const SlotState& state)
    {
        Slot& s = runner_.slots_[std::size_t(slot_ - runner_.first_)];
        std::lock_guard<std::mutex> lock(s.mutex);
        publishState(s.published, state);
        listsPublished_ = state.rankChanges;
        unpublished_ = 0;
    }

private:
    static constexpr int kListEvery = 64;

    SlotRunner& runner_;
    int slot_;
    std::string line_;
    std::vector<std::string> maskLines_;
    std::uint64_t listsPublished_; // rankChanges of the state last published
    int unpublished_ = 0;          // masks advanced since
};

SlotRunner::SlotRunner(const SearchEngine& engine, int first, int end, std::vector<SlotState> states)
    : engine_(engine), first_(first), end_(end), slots_(new Slot[std::size_t(std::max(end - first, 0))])
{
    for (int i = 0; i < end_ - first_ && std::size_t(i) < states.size(); ++i) {
        slots_[std::size_t(i)].published = std::move(states[std::size_t(i)]);
        slots_[std::size_t(i)].last = slots_[std::size_t(i)].published;
        slots_[std::size_t(i)].done.store(engine.masksBefore(first + i, slots_[std::size_t(i)].published.next),
                                          std::memory_order_relaxed);
    }
}

SlotRunner::~SlotRunner()
{
    // The threads use this object's slots and flags, so they must have ended before the members
    // go.
    stop();
    join();
}

// The ordered log's way into the report.
class SlotRunner::ReportLines : public LineSink {
public:
    explicit ReportLines(Report& report) : report_(report) {}
    void LogLine(const std::string& s) override { report_.line(s); }

private:
    Report& report_;
};

void SlotRunner::setLog(const Report& report)
{
    live_ = nullptr;
    // The log writes through reportLines_, which refers to the Report held in report_, so the log
    // is dropped first and built last.
    log_.reset();
    report_.reset();
    report_.emplace(report);
    reportLines_ = std::make_unique<ReportLines>(*report_);
    log_ = std::make_unique<OrderedLog>(*reportLines_, first_, end_);
}

void SlotRunner::setLiveLog(const Report& format, MaskLineSink& take)
{
    log_.reset();
    report_.reset();
    report_.emplace(format);
    // Only the address is kept, so the sink must outlive the walks.
    live_ = &take;
}

void SlotRunner::work()
{
    try {
        const std::unique_ptr<UnitWalker> walker = engine_.strategy().walker(engine_);
        for (int slot; (slot = first_ + nextSlot_.fetch_add(1)) < end_;) {
            Slot& s = slots_[std::size_t(slot - first_)];
            SlotState state;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                state = s.published;
            }
            Hooks hooks(*this, slot, state);
            try {
                walker->run(slot, state, stop_, hooks);
                hooks.passOnMaskLines();
                // A walk not stopped ends at a mask boundary: its end is published whole.
                if (!stop_.load())
                    hooks.publish(state);
                s.last = state;
                if (log_ && !stop_.load())
                    log_->finish(slot);
            } catch (const std::exception& e) {
                hooks.passOnMaskLines();
                s.failure = e.what();
                failed_.store(true);
                stop();
            }
        }
    } catch (const std::exception& e) {
        // The walker's working memory could not be had: the first slot left takes the blame.
        const int slot = std::min(first_ + nextSlot_.load(), end_ - 1);
        slots_[std::size_t(slot - first_)].failure = e.what();
        failed_.store(true);
        stop();
    }
    std::lock_guard<std::mutex> lock(doneMutex_);
    --running_;
    doneCv_.notify_all();
}

int SlotRunner::start(int threads)
{
    const int n = std::clamp(threads, 1, std::max(end_ - first_, 1));
    running_.store(n);
    for (int i = 0; i < n; ++i) {
        try {
            threads_.push_back(threadStart_ ? threadStart_([this] { work(); }) : std::thread([this] { work(); }));
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(doneMutex_);
            running_ -= n - i;
            if (i == 0)
                throw;
            return i;
        }
    }
    return n;
}

bool SlotRunner::waitFor(std::chrono::milliseconds d)
{
    if (d <= std::chrono::milliseconds(0))
        return running_.load() == 0;
    std::unique_lock<std::mutex> lock(doneMutex_);
    return doneCv_.wait_for(lock, d, [this] { return running_.load() == 0; });
}

void SlotRunner::stop() { stop_.store(true); }

void SlotRunner::join()
{
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

std::int64_t SlotRunner::masksDone() const
{
    std::int64_t sum = 0;
    for (int i = 0; i < end_ - first_; ++i)
        sum += slots_[std::size_t(i)].done.load(std::memory_order_relaxed);
    return sum;
}

std::int64_t SlotRunner::slotMasksDone(int i) const
{
    return slots_[std::size_t(i)].done.load(std::memory_order_relaxed);
}

std::vector<SlotState> SlotRunner::snapshot() const
{
    // Slots are locked one at a time, so each state is consistent in itself, though they may stem
    // from slightly different moments.
    std::vector<SlotState> states(std::size_t(std::max(end_ - first_, 0)));
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::lock_guard<std::mutex> lock(slots_[i].mutex);
        states[i] = slots_[i].published;
    }
    return states;
}

std::string SlotRunner::failure() const
{
    for (int i = 0; i < end_ - first_; ++i)
        if (!slots_[std::size_t(i)].failure.empty())
            return slots_[std::size_t(i)].failure;
    return {};
}

SearchBest SlotRunner::best() const
{
    if (!engine_.strategy().meetsInTieOrder()) {
        const std::vector<RankedMask> ranked = top();
        if (ranked.empty())
            return {};
        return {ranked[0].acc, ranked[0].K, ranked[0].mask};
    }
    std::vector<SlotState> states(std::size_t(std::max(end_ - first_, 0)));
    for (std::size_t i = 0; i < states.size(); ++i)
        states[i] = slots_[i].last;
    return bestOfSlots(states);
}

std::vector<RankedMask> SlotRunner::top() const
{
    if (!engine_.plan().keepsRanks(engine_.workspace().FAttrCount)) {
        const SearchBest b = best();
        return {RankedMask{b.acc, b.K, b.mask}};
    }
    std::vector<const std::vector<RankedMask>*> lists;
    for (int i = 0; i < end_ - first_; ++i)
        lists.push_back(&slots_[std::size_t(i)].last.top);
    return mergeTop(lists, engine_.plan().top, engine_.slotBits());
}

std::vector<RankedMask> SlotRunner::topSoFar() const
{
    // The merge gets pointers into these copies, so they must stay alive until it returns.
    const std::vector<SlotState> states = snapshot();
    std::vector<const std::vector<RankedMask>*> lists;
    for (const SlotState& s : states)
        lists.push_back(&s.top);
    return mergeTop(lists, engine_.plan().top, engine_.slotBits());
}

std::vector<RankedMask> SlotRunner::bestPerSize() const
{
    if (!engine_.plan().keepsRanks(engine_.workspace().FAttrCount))
        return {};
    std::vector<const std::vector<RankedMask>*> lists;
    for (int i = 0; i < end_ - first_; ++i)
        lists.push_back(&slots_[std::size_t(i)].last.bySize);
    return mergeBySize(lists, engine_.workspace().FAttrCount, engine_.slotBits());
}

} // namespace brevold
