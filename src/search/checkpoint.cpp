#include "checkpoint.h"

#include "data/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <charconv>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brevold {

namespace {

const char* kMagic = "brevold-checkpoint 1";

std::string hexDouble(double v)
{
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex).ptr);
}

// The words of one line; `line` names it in errors.
class Fields {
public:
    Fields(const std::string& text, int line) : line_(line)
    {
        std::istringstream in(text);
        for (std::string w; in >> w;)
            words_.push_back(w);
    }
    std::size_t size() const { return words_.size(); }
    void expect(std::size_t n, const char* what) const
    {
        if (words_.size() != n)
            throw CheckpointError(std::string("Expected ") + what + ".", line_);
    }
    const std::string& word(std::size_t i) const { return words_[i]; }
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

// Why `s` is no state a walk of slot `slot` of this engine's search leaves, or empty. A walk
// keeps a mask only for an accuracy above 0 and publishes a state only after the mask's every
// K, so a kept mask is one of the slot's masks before `next`.
std::string slotRefusal(const SlotState& s, const SearchEngine& engine, int slot)
{
    const Workspace& ws = engine.workspace();
    if (!s.started) {
        if (s.next != 0 || s.bestAcc != 0.0 || s.bestK != 0 || !s.bestMask.empty())
            return "A slot not started holds a position or a best result.";
        return {};
    }
    if (s.next > engine.masksPerSlot())
        return "Next mask " + std::to_string(s.next) + " is past the slot's " + std::to_string(engine.masksPerSlot()) +
               " masks.";
    if (s.bestMask.empty()) {
        if (s.bestAcc != 0.0 || s.bestK != 1)
            return "A best accuracy or K without its mask.";
        return {};
    }
    if (s.bestMask.size() != std::size_t(ws.FAttrCount))
        return "Expected a mask of " + std::to_string(ws.FAttrCount) + " attributes.";
    const std::string prefix = engine.prefix(slot);
    std::int64_t number = 0;
    for (std::size_t i = prefix.size(); i < s.bestMask.size(); ++i)
        number |= std::int64_t(s.bestMask[i] == '1') << (i - prefix.size());
    if (s.bestMask.compare(0, prefix.size(), prefix) != 0 || number >= s.next)
        return "The mask is none of those the slot has walked.";
    if (s.bestAcc == 0.0)
        return "A best mask with an accuracy of 0.";
    const bool fixed = engine.plan().kind == SearchKind::FixedK;
    const int lowest = fixed ? engine.plan().K : 1;
    const int highest = fixed ? engine.plan().K : ws.FSmallestClass;
    if (s.bestK < lowest || s.bestK > highest)
        return "K " + std::to_string(s.bestK) + " is outside the search's " + std::to_string(lowest) + " to " +
               std::to_string(highest) + ".";
    return {};
}

// The lock beside the file a link names, so that every name of one checkpoint shares it.
std::string lockPathOf(const std::string& path)
{
    struct stat st{};
    char resolved[PATH_MAX];
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved) != nullptr)
        return std::string(resolved) + ".lock";
    return path + ".lock";
}

} // namespace

std::string Checkpoint::format() const
{
    std::ostringstream out;
    out << kMagic << '\n';
    out << "checksum " << std::hex << checksum << std::dec << '\n';
    out << "slots " << slotBits << ' ' << first << ' ' << end << '\n';
    for (std::size_t i = 0; i < states.size(); ++i) {
        const SlotState& s = states[i];
        out << first + int(i) << ' ' << s.next << ' ' << (s.started ? 1 : 0) << ' ' << hexDouble(s.bestAcc) << ' '
            << s.bestK << ' ' << (s.bestMask.empty() ? "-" : s.bestMask) << '\n';
    }
    return out.str();
}

Checkpoint Checkpoint::parse(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    if (lines.empty() || lines[0] != kMagic)
        throw CheckpointError("Not a checkpoint of this program.", 1);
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
    if (c.slotBits < 0 || c.slotBits > SearchEngine::kMaxSlotBits || c.first < 0 || c.end < c.first ||
        c.end > (1 << c.slotBits))
        throw CheckpointError("Slots out of range.", 3);
    if (lines.size() != std::size_t(3 + c.end - c.first))
        throw CheckpointError("Expected " + std::to_string(c.end - c.first) + " slot lines.", int(lines.size()) + 1);
    for (int i = 0; i < c.end - c.first; ++i) {
        const int line = 4 + i;
        const Fields f(lines[std::size_t(3 + i)], line);
        f.expect(6, "a slot, its next mask, started, best accuracy, K and mask");
        if (f.number<int>(0) != c.first + i)
            throw CheckpointError("Expected slot " + std::to_string(c.first + i) + ".", line);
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
        if (s.bestK < 0)
            throw CheckpointError("Expected a K of 0 or more, got " + std::to_string(s.bestK) + ".", line);
        if (s.bestMask.find_first_not_of("01") != std::string::npos)
            throw CheckpointError("Not a mask: \"" + printableToken(s.bestMask) + "\".", line);
        c.states.push_back(std::move(s));
    }
    return c;
}

std::size_t Checkpoint::sizeLimit(int slotCount, int attrs)
{
    return 256 + std::size_t(slotCount) * std::size_t(96 + attrs);
}

std::uint64_t checkpointChecksum(const SearchEngine& engine)
{
    SearchPlan plan = engine.plan();
    plan.slotBits = engine.slotBits();
    return searchChecksum(engine.workspace(), plan);
}

std::vector<SlotState> resumeStates(const std::string& path, const SearchEngine& engine, int first, int end)
{
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return std::vector<SlotState>(std::size_t(end - first));
    const Checkpoint c =
        Checkpoint::parse(readSmallFile(path, Checkpoint::sizeLimit(end - first, engine.workspace().FAttrCount)));
    if (c.checksum != checkpointChecksum(engine) || c.slotBits != engine.slotBits())
        throw CheckpointError("The checkpoint is of another search (other data, split, options or slot count).", 0);
    if (c.first != first || c.end != end)
        throw CheckpointError("The checkpoint holds slots " + std::to_string(c.first) + " to " +
                                  std::to_string(c.end - 1) + ", this process runs " + std::to_string(first) +
                                  " to " + std::to_string(end - 1) + ".",
                              0);
    for (std::size_t i = 0; i < c.states.size(); ++i)
        if (const std::string refusal = slotRefusal(c.states[i], engine, first + int(i)); !refusal.empty())
            throw CheckpointError(refusal, 4 + int(i));
    return c.states;
}

CheckpointClaim claimCheckpoint(const std::string& path, const SearchEngine& engine, int first, int end)
{
    if (const auto reason = saveRefusal(path))
        throw FileError(*reason);
    CheckpointClaim claim;
    const std::string lockPath = lockPathOf(path);
    bool locked = false;
    try {
        locked = claim.lock.tryLock(lockPath);
    } catch (const FileError& e) {
        throw FileError("Cannot lock " + lockPath + ": " + e.what());
    }
    if (!locked)
        throw CheckpointError("The checkpoint is in use by another search.", 0);
    claim.states = resumeStates(path, engine, first, end);
    return claim;
}

std::optional<std::string> saveCheckpoint(const std::string& path, const SearchEngine& engine, int first, int end,
                                          const std::vector<SlotState>& states)
{
    Checkpoint c;
    c.checksum = checkpointChecksum(engine);
    c.slotBits = engine.slotBits();
    c.first = first;
    c.end = end;
    c.states = states;
    return writeFileReplacing(path, c.format());
}

} // namespace brevold
