#include "simd.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brevold::simd {
namespace {

// The set a ScopedIsa forces on this thread, or -1.
thread_local int forced = -1;

std::vector<Isa> detect()
{
    std::vector<Isa> sets;
    __builtin_cpu_init();
    if (built(Isa::Avx512) && __builtin_cpu_supports("avx512f"))
        sets.push_back(Isa::Avx512);
    // The distance kernel's variant also computes half its differences with fused
    // multiply-add instructions.
    if (built(Isa::Avx2) && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        sets.push_back(Isa::Avx2);
    if (built(Isa::Sse2))
        sets.push_back(Isa::Sse2);
    return sets;
}

} // namespace

const char* isaName(Isa isa)
{
    switch (isa) {
    case Isa::Avx512:
        return "avx512";
    case Isa::Avx2:
        return "avx2";
    case Isa::Sse2:
        break;
    }
    return "sse2";
}

const std::vector<Isa>& supported()
{
    static const std::vector<Isa> sets = detect();
    return sets;
}

Isa active()
{
    if (forced >= 0)
        return Isa(forced);
    const std::vector<Isa>& sets = supported();
    if (sets.empty()) // a build that holds one set alone
        throw std::runtime_error("this processor runs none of the instruction-set variants of this build");
    return sets.front();
}

ScopedIsa::ScopedIsa(Isa isa) : previous_(forced)
{
    const std::vector<Isa>& sets = supported();
    if (std::find(sets.begin(), sets.end(), isa) == sets.end())
        throw std::invalid_argument(std::string("instruction set not supported here: ") + isaName(isa));
    forced = int(isa);
}

ScopedIsa::~ScopedIsa() { forced = previous_; }

} // namespace brevold::simd
