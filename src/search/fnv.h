#pragma once

#include <cstddef>
#include <cstdint>

namespace brevold {

// FNV-1a, 64 bits: enough to tell two data sets, searches or texts apart, not a guard against
// forgery.
class Fnv {
public:
    void add(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h_ = (h_ ^ b[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void add(T v)
    {
        add(&v, sizeof v);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

} // namespace brevold
