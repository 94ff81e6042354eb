/*
 * Writes the state of a slotted mask search as text whose lines carry running checksums, and reads
 * such text back to continue the search. Saving goes from the slot states through the plain text
 * and its sealing to a file replacement. Claiming takes the lock first and reads afterwards. The
 * text is unsealed and parsed, then compared with the engine's own search and slot range. Each
 * slot's state is next held against what its walk could have left, and only then are the kept
 * masks evaluated again, which is the costly step. Errors carry the 1-based line of the text, or 0
 * when no single line is to blame.
 */
#include "checkpoint.h"

#include "data/datafile.h"
#include "data/files.h"
#include "fnv.h"
#include "maskevaluator.h"
#include "rangewalk.h"
#include "searchstrategy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace brevold {

namespace {

// The first line of the text, compared whole when it is read. A change to the line layout needs
// another number here, or texts of the two layouts could not be told apart.
const char* kMagic = "brevold-checkpoint 2";
// The form before every line carried its checksum, when an every-K search ranked a subset once
// per K.
const char* kOldMagic = "brevold-checkpoint 1";

// Hexadecimal digits without "0x", so 0.75 becomes "1.8p-1". The form loses no bit, which the
// exact comparisons of accuracies after loading depend on.
std::string hexDouble(double v)
{
    // The longest double in this form takes well under 64 characters, so the result's error code
    // needs no test.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex).ptr);
}

// The words of one line; `line` names it in errors.
class Fields {
public:
    // Splitting at white space drops empty words. A field that may be empty must therefore be
    // written as some character, as the "-" of an empty best mask is, or the words after it would
    // move up.
    Fields(const std::string& text, int line) : line_(line)
    {
        std::istringstream in(text);
        for (std::string w; in >> w;)
            words_.push_back(w);
    }
    std::size_t size() const { return words_.size(); }
    // Comes before any access to a word: the accessors index without a range check of their own.
    void expect(std::size_t n, const char* what) const
    {
        if (words_.size() != n)
            throw CheckpointError(std::string("Expected ") + what + ".", line_);
    }
    const std::string& word(std::size_t i) const { return words_[i]; }
    // The whole word must be the number: "12x" is refused because the scan stops before its end,
    // "+5" because from_chars takes no plus sign, and a value too large for T through the error
    // code. A minus sign is refused for an unsigned T.
    template <typename T>
    T number(std::size_t i, int base = 10) const
    {
        T v{};
        const std::string& w = words_[i];
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v, base);
        if (r.ec != std::errc() || r.ptr != w.data() + w.size())
            throw CheckpointError("Not a number: \"" + printableToken(w) + "\".", line_);
        return v;
    }
    // from_chars also reads "inf" and "nan", so the callers test the range themselves.
    double hexNumber(std::size_t i) const
    {
        double v = 0;
        const std::string& w = words_[i];
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v, std::chars_format::hex);
        if (r.ec != std::errc() || r.ptr != w.data() + w.size())
            throw CheckpointError("Not an accuracy: \"" + printableToken(w) + "\".", line_);
        return v;
    }

private:
    std::vector<std::string> words_;
    int line_;
};

// Whether mask is one slot `slot` of this engine's search has walked before its position `next`.
bool walkedBefore(const SearchEngine& engine, int slot, const std::string& mask, std::int64_t next)
{
    return engine.strategy().walkedBefore(slot, mask, next);
}

// Why K is none the search can give, or empty. A fixed-K search allows its own K alone, any other
// 1 to the smallest class: with a smallest class of 20, K 20 passes and K 21 is refused.
std::string kRefusal(const SearchEngine& engine, int K)
{
    const bool fixed = engine.plan().kMode == KMode::FixedK;
    const int lowest = fixed ? engine.plan().K : 1;
    const int highest = fixed ? engine.plan().K : engine.workspace().FSmallestClass;
    if (K < lowest || K > highest)
        return "K " + std::to_string(K) + " is outside the search's " + std::to_string(lowest) + " to " +
               std::to_string(highest) + ".";
    return {};
}

// Why a slot's ranked results are none its walk can have left, or empty. A walk offers its
// lists every mask, so a list not full holds them all.
std::string ranksRefusal(const SlotState& s, const SearchEngine& engine, int slot)
{
    const int attrs = engine.workspace().FAttrCount;
    if (!engine.plan().keepsRanks(attrs))
        return {}; // its checkpoint holds no ranked results
    // A started slot has one best entry for each size from 0 to attrs, so 11 entries for 10
    // attributes, while a slot not started has no lists at all.
    if (s.top.size() > std::size_t(engine.plan().top) || (s.started && s.bySize.size() != std::size_t(attrs + 1)) ||
        (!s.started && (!s.top.empty() || !s.bySize.empty())))
        return "Ranked results that do not fit the search.";
    // With a top of 10 and 7 masks walked the list must hold exactly 7, and from the tenth mask on
    // exactly 10.
    if (const std::int64_t offered = std::min<std::int64_t>(engine.plan().top, engine.masksBefore(slot, s.next));
        s.started && std::int64_t(s.top.size()) != offered)
        return "The slot holds " + std::to_string(s.top.size()) + " ranked results where its walk keeps " +
               std::to_string(offered) + ".";
    // A walk that meets its masks in the tie order has the first ranked for its best.
    if (engine.strategy().meetsInTieOrder() && !s.top.empty()) {
        // An accuracy of 0 can be ranked but is never kept as the best. When the first ranked
        // result has 0, the slot must therefore have no best mask.
        const RankedMask& first = s.top[0];
        const bool differs = first.acc > 0.0 ? s.bestMask != first.mask || s.bestK != first.K || s.bestAcc != first.acc
                                             : !s.bestMask.empty();
        if (differs)
            return "The slot's best is not the first of its ranked results.";
    }
    for (std::size_t i = 0; i < s.top.size(); ++i) {
        const RankedMask& r = s.top[i];
        if (!walkedBefore(engine, slot, r.mask, s.next))
            return "A ranked mask is none of those the slot has walked.";
        if (i > 0 && !rankedBefore(s.top[i - 1], r, engine.slotBits()))
            return "The ranked masks are out of order.";
        if (std::string refusal = kRefusal(engine, r.K); !refusal.empty())
            return refusal;
    }
    for (std::size_t size = 0; size < s.bySize.size(); ++size) {
        const RankedMask& r = s.bySize[size];
        // K 0 marks a size of which no mask has been ranked yet.
        if (r.K == 0)
            continue;
        // The index is the number of ones in the mask, so "0110" can stand only at size 2.
        if (!walkedBefore(engine, slot, r.mask, s.next) ||
            std::size_t(std::count(r.mask.begin(), r.mask.end(), '1')) != size)
            return "A best mask of " + std::to_string(size) + " attributes is none of those the slot has walked.";
        if (std::string refusal = kRefusal(engine, r.K); !refusal.empty())
            return refusal;
    }
    return {};
}

// Why `s` is no state a walk of slot `slot` of this engine's search leaves, or empty. A walk
// keeps a mask only for an accuracy above 0 and publishes a state only after the mask's every
// K, so a kept mask is one of the slot's masks before `next`.
std::string slotRefusal(const SlotState& s, const SearchEngine& engine, int slot)
{
    // Such a slot must equal a fresh one in every field, since its walk will begin at position 0.
    if (!s.started) {
        if (s.next != 0 || s.bestAcc != 0.0 || s.bestK != 0 || !s.bestMask.empty())
            return "A slot not started holds a position or a best result.";
        return ranksRefusal(s, engine, slot);
    }
    // A position equal to the slot's count is allowed: that slot is finished.
    if (s.next > engine.positionsIn(slot))
        return "Next mask " + std::to_string(s.next) + " is past the slot's " + std::to_string(engine.positionsIn(slot)) +
               " masks.";
    // A started slot without a best carries accuracy 0 and K 1, where a slot not started has K 0.
    if (s.bestMask.empty()) {
        if (s.bestAcc != 0.0 || s.bestK != 1)
            return "A best accuracy or K without its mask.";
        return ranksRefusal(s, engine, slot);
    }
    // The length is settled before the strategy is asked about the mask.
    if (s.bestMask.size() != std::size_t(engine.workspace().FAttrCount))
        return "Expected a mask of " + std::to_string(engine.workspace().FAttrCount) + " attributes.";
    if (!walkedBefore(engine, slot, s.bestMask, s.next))
        return "The mask is none of those the slot has walked.";
    if (s.bestAcc == 0.0)
        return "A best mask with an accuracy of 0.";
    if (std::string refusal = kRefusal(engine, s.bestK); !refusal.empty())
        return refusal;
    return ranksRefusal(s, engine, slot);
}

// The shortest decimal text that reads back as the same double, for messages. Two accuracies that
// differ in the last bit thus still print differently.
std::string decimal(double v)
{
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Why the results a slot keeps are not what the search gives their masks, or empty, with
// `line` set to the line of the first that is not. Each mask is evaluated once, so a slot
// costs at most its ranked results, its best of each size and its best.
std::string resultRefusal(MaskEvaluator& masks, const SlotState& s, int slotLine, int& line)
{
    std::vector<std::pair<RankedMask, int>> kept; // a result and its line
    if (!s.bestMask.empty())
        kept.push_back({{s.bestAcc, s.bestK, s.bestMask}, slotLine});
    for (std::size_t i = 0; i < s.top.size(); ++i)
        kept.push_back({s.top[i], slotLine + 2 + int(i)});
    // Counts only the sizes held, because the text leaves out the others. Counting by size would
    // name the wrong line after the first gap.
    int held = 0;
    for (const RankedMask& r : s.bySize)
        if (r.K != 0)
            kept.push_back({r, slotLine + 2 + int(s.top.size()) + held++});
    // One mask can be the best, a ranked result and the best of its size at once, hence the cache
    // by mask.
    std::map<std::string, RankedMask> evaluated;
    for (const auto& [r, at] : kept) {
        // Set before the evaluation, so that a mask that throws is reported at its own line too.
        // When nothing is refused the value left here has no meaning.
        line = at;
        auto it = evaluated.find(r.mask);
        try {
            if (it == evaluated.end())
                it = evaluated.emplace(r.mask, masks.result(r.mask)).first;
        } catch (const std::exception& e) {
            return "Mask " + r.mask + " cannot have been kept: " + e.what();
        }
        // Exact equality is meant: the file's form keeps every bit, and a kept result has to be
        // the very one the evaluation gives.
        if (it->second.acc != r.acc || it->second.K != r.K)
            return "Mask " + r.mask + " is kept with accuracy " + decimal(r.acc) + " at K " + std::to_string(r.K) +
                   ", but the search gives it " + decimal(it->second.acc) + " at K " + std::to_string(it->second.K) +
                   ".";
    }
    return {};
}

// Throws the refusal of the lowest slot whose kept results are not the search's, the slots
// taken by `threads` threads as they come.
void checkResults(const SearchEngine& engine, const Checkpoint& c, int threads)
{
    const std::size_t n = c.states.size();
    std::vector<std::string> refusals(n);
    std::vector<int> lines(n, 0);
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure; // an evaluator's working memory that could not be had
    // Each thread has its own evaluator and writes only to the entries of the index it drew from
    // the counter, so the two vectors need no lock. The catch is needed because an exception
    // leaving a thread's function would end the program.
    const auto work = [&] {
        try {
            MaskEvaluator masks(engine);
            for (std::size_t i; (i = next.fetch_add(1)) < n;)
                refusals[i] = resultRefusal(masks, c.states[i], c.slotLines[i], lines[i]);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread works as well: 4 threads and 3 slots make two
    // helpers. A thread count below 1 counts as 1.
    for (std::size_t t = 1; t < std::min(std::size_t(std::max(threads, 1)), n); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    // Comes only after every join, and before the refusals, since a failed thread can leave a slot
    // unchecked.
    if (failure)
        std::rethrow_exception(failure);
    // Going by index makes the reported error the same whichever thread finished first.
    for (std::size_t i = 0; i < n; ++i)
        if (!refusals[i].empty())
            throw CheckpointError(refusals[i], lines[i]);
}

// The lock beside the file a link names, so that every name of one checkpoint shares it.
std::string lockPathOf(const std::string& path)
{
    struct stat st{};
    char resolved[PATH_MAX];
    // lstat looks at the link itself, where stat would follow it and never report one. A link
    // whose target cannot be resolved falls through to the lock beside the link.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved) != nullptr)
        return std::string(resolved) + ".lock";
    return path + ".lock";
}

} // namespace

namespace {

void formatRanked(std::ostream& out, const RankedMask& r)
{
    out << hexDouble(r.acc) << ' ' << r.K << ' ' << r.mask << '\n';
}

// The header counts the ranked results, the sizes held and all sizes. With 3 attributes, two
// ranked results and one size held it reads "top 2 1 4", followed by two lines and then one that
// begins with its size.
void formatRanks(std::ostream& out, const SlotState& s)
{
    const auto sizes = std::count_if(s.bySize.begin(), s.bySize.end(), [](const RankedMask& r) { return r.K != 0; });
    out << "top " << s.top.size() << ' ' << sizes << ' ' << s.bySize.size() << '\n';
    for (const RankedMask& r : s.top)
        formatRanked(out, r);
    for (std::size_t size = 0; size < s.bySize.size(); ++size)
        if (s.bySize[size].K != 0) {
            out << size << ' ';
            formatRanked(out, s.bySize[size]);
        }
}

// One ranked result from f's words from `at`: accuracy, K and mask.
RankedMask parseRanked(const Fields& f, std::size_t at, int line)
{
    RankedMask r;
    r.acc = f.hexNumber(at);
    // Written as a negation so that NaN, which fails every comparison, is refused.
    if (!(r.acc >= 0.0 && r.acc <= 1.0))
        throw CheckpointError("Not an accuracy from 0 to 1: \"" + printableToken(f.word(at)) + "\".", line);
    r.K = f.number<std::int32_t>(at + 1);
    r.mask = f.word(at + 2);
    if (r.K < 1)
        throw CheckpointError("Expected a K of 1 or more, got " + std::to_string(r.K) + ".", line);
    // Only the characters are tested here, as parsing knows nothing of the search and its
    // attribute count.
    if (r.mask.find_first_not_of("01") != std::string::npos)
        throw CheckpointError("Not a mask: \"" + printableToken(r.mask) + "\".", line);
    return r;
}

// A slot's ranked results from lines[at] on; `at` is left past them.
void parseRanks(const std::vector<std::string>& lines, std::size_t& at, SlotState& s)
{
    // Hands out the next line as words and moves `at` past it, refusing both the end of the text
    // and a wrong word count.
    auto next = [&](std::size_t n, const char* what) {
        if (at >= lines.size())
            throw CheckpointError("The checkpoint is cut short.", int(lines.size()) + 1);
        Fields f(lines[at], int(at) + 1);
        f.expect(n, what);
        ++at;
        return f;
    };
    const Fields head = next(4, "\"top\", the count of ranked results, of sizes held, and of sizes");
    // `at` has already moved on, so the index from 0 now equals the header's line number from 1.
    const int line = int(at);
    if (head.word(0) != "top")
        throw CheckpointError("Expected \"top\".", line);
    const auto count = head.number<std::size_t>(1);
    const auto sizes = head.number<std::size_t>(2);
    const auto all = head.number<std::size_t>(3);
    // Tested before the sizes are allocated, so that a count in the text cannot ask for more
    // entries than the attribute limit allows.
    if (count > lines.size() || sizes > all || all > std::size_t(kBatchLimits.attrs) + 1)
        throw CheckpointError("Counts out of range.", line);
    for (std::size_t i = 0; i < count; ++i)
        s.top.push_back(parseRanked(next(3, "an accuracy, K and mask"), 0, int(at)));
    s.bySize.assign(all, RankedMask{});
    for (std::size_t i = 0; i < sizes; ++i) {
        const Fields f = next(4, "a size, an accuracy, K and mask");
        const auto size = f.number<std::size_t>(0);
        // A K other than 0 shows that the size was already filled, since a parsed result has a K
        // of at least 1.
        if (size >= all || s.bySize[size].K != 0)
            throw CheckpointError("Size " + std::to_string(size) + " out of range or held twice.", int(at));
        s.bySize[size] = parseRanked(f, 1, int(at));
    }
}

// The slot number must be the one expected, so the lines stand in slot order without gaps. Whether
// the values suit the search is left to the later checks against the engine.
SlotState parseSlot(const std::string& text, int line, int slot)
{
    const Fields f(text, line);
    f.expect(6, "a slot, its next mask, started, best accuracy, K and mask");
    if (f.number<int>(0) != slot)
        throw CheckpointError("Expected slot " + std::to_string(slot) + ".", line);
    SlotState s;
    s.next = f.number<std::int64_t>(1);
    const int started = f.number<int>(2);
    if (started != 0 && started != 1)
        throw CheckpointError("Expected 0 or 1 for started, got " + std::to_string(started) + ".", line);
    s.started = started == 1;
    s.bestAcc = f.hexNumber(3);
    if (!(s.bestAcc >= 0.0 && s.bestAcc <= 1.0)) // NaN too
        throw CheckpointError("Not an accuracy from 0 to 1: \"" + printableToken(f.word(3)) + "\".", line);
    s.bestK = f.number<std::int32_t>(4);
    s.bestMask = f.word(5) == "-" ? std::string() : f.word(5);
    if (s.next < 0)
        throw CheckpointError("Expected a mask number of 0 or more, got " + std::to_string(s.next) + ".", line);
    // K 0 passes here because a slot not started is written with it.
    if (s.bestK < 0)
        throw CheckpointError("Expected a K of 0 or more, got " + std::to_string(s.bestK) + ".", line);
    if (s.bestMask.find_first_not_of("01") != std::string::npos)
        throw CheckpointError("Not a mask: \"" + printableToken(s.bestMask) + "\".", line);
    return s;
}

} // namespace

// The order of lines is the one parsing expects: the magic, the checksum, the slot range, "ranked"
// if the lists are kept, the slots with their lists, and "end". A change here needs the same
// change there.
std::string Checkpoint::format() const
{
    std::ostringstream out;
    out << kMagic << '\n';
    // The return to decimal matters: the stream would otherwise write the slot numbers and
    // positions below in hexadecimal.
    out << "checksum " << std::hex << checksum << std::dec << '\n';
    out << "slots " << slotBits << ' ' << first << ' ' << end << '\n';
    if (ranked)
        out << "ranked\n";
    for (std::size_t i = 0; i < states.size(); ++i) {
        const SlotState& s = states[i];
        out << first + int(i) << ' ' << s.next << ' ' << (s.started ? 1 : 0) << ' ' << hexDouble(s.bestAcc) << ' '
            << s.bestK << ' ' << (s.bestMask.empty() ? "-" : s.bestMask) << '\n';
        if (ranked)
            formatRanks(out, s);
    }
    // A text cut off after a whole line still has matching checksums up to there, so only this
    // closing line shows that nothing is lost.
    out << "end\n";
    return seal(out.str());
}

namespace {

// The checksum a line carries: of the text up to its end, so that a line changed, moved, lost
// or repeated breaks the sums from there on.
std::string lineSum(Fnv& sum, const std::string& line)
{
    // The sum runs on from line to line and is not started afresh. Adding the line end keeps "ab",
    // "c" apart from "a", "bc".
    sum.add(line.data(), line.size());
    sum.add('\n');
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(sum.value()));
    return buf;
}

// Must equal the width that the checksum is printed with, leading zeros included.
constexpr std::size_t kSumDigits = 16;

// The lines of a sealed text without their checksums; throws for the first line whose sum
// does not match.
std::vector<std::string> unsealedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    Fnv sum;
    for (std::string l; std::getline(in, l);) {
        const int line = int(lines.size()) + 1;
        // Tested first because the old form has no checksums and would otherwise be refused
        // without the advice to delete it.
        if (line == 1 && l == kOldMagic)
            throw CheckpointError("A checkpoint of an earlier version of this program, whose every-K ranked lists "
                                  "held a subset once per K and whose lines carry no checksums; delete it to "
                                  "start the search afresh.",
                                  1);
        // The last space is the divider, as the line's own text contains spaces too.
        const std::size_t space = l.rfind(' ');
        const bool sealed = space != std::string::npos && l.size() - space - 1 == kSumDigits;
        // The magic is compared before the sum, so that a foreign file is called foreign and not
        // damaged.
        if (line == 1 && (!sealed || l.compare(0, space, kMagic) != 0))
            throw CheckpointError("Not a checkpoint of this program.", 1);
        if (!sealed || lineSum(sum, l.substr(0, space)) != l.substr(space + 1))
            throw CheckpointError("The line does not match its checksum: the checkpoint is damaged.", line);
        lines.push_back(l.substr(0, space));
    }
    if (lines.empty())
        throw CheckpointError("Not a checkpoint of this program.", 1);
    if (lines.back() != "end")
        throw CheckpointError("The checkpoint is cut short.", int(lines.size()) + 1);
    lines.pop_back();
    return lines;
}

} // namespace

// Gives each line of plain text a space and the sum of everything up to its end. Reading back must
// feed the lines to the sum in the same order.
std::string Checkpoint::seal(const std::string& plain)
{
    std::string out;
    std::istringstream in(plain);
    Fnv sum;
    for (std::string l; std::getline(in, l);)
        out += l + ' ' + lineSum(sum, l) + '\n';
    return out;
}

// Judges the text alone: its checksums, its syntax and its counts. Whether it belongs to the
// running search is decided by the caller, for whom the line of each slot is recorded.
Checkpoint Checkpoint::parse(const std::string& text)
{
    const std::vector<std::string> lines = unsealedLines(text);
    if (lines.size() < 3)
        throw CheckpointError("The checkpoint is cut short.", int(lines.size()) + 1);
    Checkpoint c;
    const Fields sum(lines[1], 2);
    sum.expect(2, "\"checksum\" and a number");
    c.checksum = sum.number<std::uint64_t>(1, 16);
    const Fields range(lines[2], 3);
    range.expect(4, "\"slots\", the slot bits and the first and end slot");
    c.slotBits = range.number<int>(1);
    c.first = range.number<int>(2);
    c.end = range.number<int>(3);
    // No slot line can be taken for this word, as a slot line has six words.
    c.ranked = lines.size() > 3 && lines[3] == "ranked";
    // A range walk's units stand for its slots.
    const int bits = std::clamp(c.slotBits, 0, SearchEngine::kMaxSlotBits); // refused below when outside
    // The shift uses the clamped bits, because shifting by a negative or too large count is
    // undefined. For 3 bits it gives 8 slots.
    const int slots = c.ranked ? std::max(1 << bits, RangeUnits::unitsFor(bits)) : 1 << bits;
    if (c.slotBits < 0 || c.slotBits > SearchEngine::kMaxSlotBits || c.first < 0 || c.end < c.first ||
        c.end > slots)
        throw CheckpointError("Slots out of range.", 3);
    if (!c.ranked) {
        // Without ranked lists each slot takes one line, so slots 2 to 5, with an end of 6, need 3
        // + 4 lines.
        if (lines.size() != std::size_t(3 + c.end - c.first))
            throw CheckpointError("Expected " + std::to_string(c.end - c.first) + " slot lines.",
                                  int(lines.size()) + 1);
        for (int i = 0; i < c.end - c.first; ++i) {
            c.states.push_back(parseSlot(lines[std::size_t(3 + i)], 4 + i, c.first + i));
            c.slotLines.push_back(4 + i);
        }
        return c;
    }
    std::size_t at = 4;
    for (int i = 0; i < c.end - c.first; ++i) {
        if (at >= lines.size())
            throw CheckpointError("The checkpoint is cut short.", int(lines.size()) + 1);
        c.states.push_back(parseSlot(lines[at], int(at) + 1, c.first + i));
        // Recorded before `at` moves on, since the lines of ranked results are counted from the
        // slot's own.
        c.slotLines.push_back(int(at) + 1);
        ++at;
        parseRanks(lines, at, c.states.back());
    }
    if (at != lines.size())
        throw CheckpointError("Expected no more lines.", int(at) + 1);
    return c;
}

// An upper bound in bytes, from an allowance for the head, one for each slot line and one for each
// ranked line. 4 slots, 20 attributes and 32 ranked lines give 256 + 4 * (150 + 32 * 92) = 12632.
std::size_t Checkpoint::sizeLimit(int slotCount, int attrs, int ranks)
{
    // Each line also carries a space and its 16-digit checksum.
    return 256 + std::size_t(slotCount) * (std::size_t(130 + attrs) + std::size_t(ranks) * std::size_t(72 + attrs));
}

// The engine's own slot bits replace the plan's, so the sum stands for the slot division that is
// really walked. Saving and resuming both take it from here and so agree.
std::uint64_t checkpointChecksum(const SearchEngine& engine)
{
    SearchPlan plan = engine.plan();
    plan.slotBits = engine.slotBits();
    return searchChecksum(engine.workspace(), plan);
}

std::vector<SlotState> resumeStates(const std::string& path, const SearchEngine& engine, int first, int end,
                                    int threads)
{
    // Only a file that does not exist means a fresh start. Any other failure goes on to the read,
    // so that an existing checkpoint is not passed over in silence.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return std::vector<SlotState>(std::size_t(end - first));
    const int attrs = engine.workspace().FAttrCount;
    const bool ranked = engine.plan().keepsRanks(attrs);
    // The lines a slot adds at most: the top results, one for each size from 0 to attrs, and the
    // "top" header. A top of 10 with 20 attributes gives 32.
    const int ranks = ranked ? std::max(engine.plan().top, 0) + attrs + 2 : 0;
    const Checkpoint c = Checkpoint::parse(readSmallFile(path, Checkpoint::sizeLimit(end - first, attrs, ranks)));
    // Must come before the slot checks, which measure masks and positions by this engine.
    if (c.checksum != checkpointChecksum(engine) || c.slotBits != engine.slotBits() || c.ranked != ranked)
        throw CheckpointError("The checkpoint is of another search (other data, split, options or slot count).", 0);
    // A separate error type that carries the range held, so a caller can tell this case from
    // another search. The end is exclusive, hence the 1 taken off in the message.
    if (c.first != first || c.end != end)
        throw CheckpointSlotsError("The checkpoint holds slots " + std::to_string(c.first) + " to " +
                                       std::to_string(c.end - 1) + ", this process runs " + std::to_string(first) +
                                       " to " + std::to_string(end - 1) + ".",
                                   c.first, c.end);
    for (std::size_t i = 0; i < c.states.size(); ++i)
        if (const std::string refusal = slotRefusal(c.states[i], engine, first + int(i)); !refusal.empty())
            throw CheckpointError(refusal, c.slotLines[i]);
    // The text's checksums catch damage; a forged result is caught by evaluating it again.
    checkResults(engine, c, threads);
    return c.states;
}

// Returns the states together with the lock on them, so the caller keeps the claim for as long as
// it writes the checkpoint.
CheckpointClaim claimCheckpoint(const std::string& path, const SearchEngine& engine, int first, int end,
                                int threads)
{
    if (const auto reason = saveRefusal(path))
        throw FileError(*reason);
    CheckpointClaim claim;
    const std::string lockPath = lockPathOf(path);
    bool locked = false;
    try {
        // Taken before the file is read: otherwise another search could replace the checkpoint
        // between the reading and the locking, and this one would go on from old states.
        locked = claim.lock.tryLock(lockPath);
    } catch (const FileError& e) {
        throw FileError("Cannot lock " + lockPath + ": " + e.what());
    }
    if (!locked)
        throw CheckpointError("The checkpoint is in use by another search.", 0);
    claim.states = resumeStates(path, engine, first, end, threads);
    return claim;
}

// `states` must hold one entry for each slot from first up to end, in that order, because a text
// with another count is refused when it is read. The result is that of the file replacement.
std::optional<std::string> saveCheckpoint(const std::string& path, const SearchEngine& engine, int first, int end,
                                          const std::vector<SlotState>& states)
{
    Checkpoint c;
    c.checksum = checkpointChecksum(engine);
    c.slotBits = engine.slotBits();
    c.first = first;
    c.end = end;
    c.ranked = engine.plan().keepsRanks(engine.workspace().FAttrCount);
    c.states = states;
    return writeFileReplacing(path, c.format());
}

} // namespace brevold
