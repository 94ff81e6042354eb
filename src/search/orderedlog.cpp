/*
 * Merges the lines of concurrently running slots into one sink in slot order. The head slot's
 * lines go straight out, while another slot's lines gather in its spool and move to a temporary
 * file when that grows large. Finishing the head drains the spools that follow it, all under one
 * mutex.
 */
#include "orderedlog.h"

#include <stdexcept>

namespace brevold {

OrderedLog::~OrderedLog()
{
    for (auto& [slot, spool] : held_)
        if (spool.spill)
            std::fclose(spool.spill);
}

void OrderedLog::add(int slot, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot == head_) {
        sink_.LogLine(line);
        return;
    }
    Spool& spool = held_[slot];
    spool.text += line;
    spool.text += '\n';
    if (spool.text.size() < spillAt_)
        return;
    if (!spool.spill && !(spool.spill = std::tmpfile()))
        throw std::runtime_error("Cannot create a temporary file for the held lines.");
    if (std::fwrite(spool.text.data(), 1, spool.text.size(), spool.spill) != spool.text.size())
        throw std::runtime_error("Cannot write the held lines to a temporary file.");
    spool.text.clear();
}

void OrderedLog::passOn(Spool& spool)
{
    auto emit = [this](const std::string& text) {
        std::size_t at = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            sink_.LogLine(text.substr(at, nl - at));
        // The start of the incomplete last line: "ab\ncd" passes on "ab" and returns 3.
        return at;
    };
    // The file holds the older lines, so it goes out before the text in memory.
    if (spool.spill) {
        std::rewind(spool.spill);
        std::string chunk;
        char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, spool.spill)) > 0;) {
            chunk.append(buffer, n);
            // A read can end inside a line; that tail stays until the next read completes it.
            chunk.erase(0, emit(chunk));
        }
        if (std::ferror(spool.spill))
            throw std::runtime_error("Cannot read the held lines back from a temporary file.");
        std::fclose(spool.spill);
        spool.spill = nullptr;
    }
    emit(spool.text);
    spool.text.clear();
}

void OrderedLog::finish(int slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot != head_) {
        held_[slot].finished = true;
        return;
    }
    // The head is done: later slots follow in order, each finished one whole, then the first
    // unfinished one with what it has so far, after which it writes straight through.
    for (++head_; head_ < end_; ++head_) {
        // No entry means the slot has neither written nor finished: it becomes the head with
        // nothing to pass on.
        auto it = held_.find(head_);
        if (it == held_.end())
            break;
        passOn(it->second);
        const bool finished = it->second.finished;
        held_.erase(it);
        if (!finished)
            break;
    }
}

} // namespace brevold
