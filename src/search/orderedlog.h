#pragma once

#include "report/report.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brevold {

// Lines of many slots, written by their threads, passed on in slot order: the lowest slot not
// yet finished writes straight through, later ones are kept (in memory, then in a temporary
// file once large) until every slot before them has finished.
class OrderedLog {
public:
    // Held lines of a slot go to a temporary file once they pass `spillAt` bytes.
    OrderedLog(LineSink& sink, int first, int end, std::size_t spillAt = std::size_t(16) << 20)
        : spillAt_(spillAt), sink_(sink), head_(first), end_(end)
    {
    }
    ~OrderedLog();
    OrderedLog(const OrderedLog&) = delete;
    OrderedLog& operator=(const OrderedLog&) = delete;

    void add(int slot, const std::string& line);
    // The slot has no more lines; passes on what now may go.
    void finish(int slot);

private:
    struct Spool {
        std::string text; // lines, each ending in '\n'
        std::FILE* spill = nullptr;
        bool finished = false;
    };
    void passOn(Spool& spool);

    std::size_t spillAt_;

    std::mutex mutex_;
    LineSink& sink_;
    int head_;
    int end_;
    std::unordered_map<int, Spool> held_;
};

} // namespace brevold
