#include "checkpoint.h"

#include "data/files.h"

#include <cerrno>
#include <charconv>
#include <sstream>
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
        s.started = f.number<int>(2) != 0;
        s.bestAcc = f.hexNumber(3);
        s.bestK = f.number<std::int32_t>(4);
        s.bestMask = f.word(5) == "-" ? std::string() : f.word(5);
        if (s.next < 0 || s.bestMask.find_first_not_of("01") != std::string::npos)
            throw CheckpointError("Not a slot's state.", line);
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
        if (c.states[i].next > engine.masksPerSlot() ||
            (c.states[i].started && c.states[i].bestMask.size() != std::size_t(engine.workspace().FAttrCount) &&
             !c.states[i].bestMask.empty()))
            throw CheckpointError("Not a slot's state of this search.", 4 + int(i));
    return c.states;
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
