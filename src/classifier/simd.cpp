/*
 * Detects the processor's instruction sets and tracks the one in force on each thread. The list is
 * built once, widest first, so active can take its front unless a ScopedIsa has set the thread's
 * forced value.
 */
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
    if constexpr (BREVOLD_CLONES) {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            sets.push_back(Isa::Avx512);
        // The distance kernel's variant also computes half its differences with fused
        // multiply-add instructions.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            sets.push_back(Isa::Avx2);
    }
    // Added unconditionally, so the list is never empty and active may call front.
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

Isa active() { return forced >= 0 ? Isa(forced) : supported().front(); }

ScopedIsa::ScopedIsa(Isa isa) : previous_(forced)
{
    const std::vector<Isa>& sets = supported();
    if (std::find(sets.begin(), sets.end(), isa) == sets.end())
        throw std::invalid_argument(std::string("instruction set not supported here: ") + isaName(isa));
    // Set only after the check: a throwing constructor runs no destructor, so forced must still be
    // unchanged then.
    forced = int(isa);
}

// Nested scopes must end in reverse order, on the thread that made them, as forced is
// thread-local.
ScopedIsa::~ScopedIsa() { forced = previous_; }

} // namespace brevold::simd
