#pragma once
// How long a test waits before it calls a run hung. The waits are far longer than any run takes
// on a quiet machine: a guard must fail a hang, never a slow build on a loaded one.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#ifndef BREVOLD_TEST_TIME_SCALE
#define BREVOLD_TEST_TIME_SCALE 1
#endif

namespace brevold::test {

// The build's scale (sanitizer builds run several times slower), times BREVOLD_TEST_TIME_SCALE
// from the environment where it is a whole number above 1.
inline int hangGuardScale()
{
    int scale = BREVOLD_TEST_TIME_SCALE;
    if (const char* env = std::getenv("BREVOLD_TEST_TIME_SCALE")) {
        char* end = nullptr;
        const long more = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && more > 1 && more <= 1000)
            scale *= int(more);
    }
    return std::max(scale, 1);
}

// `base`, meant for a plain build on a quiet machine, scaled as hangGuardScale says.
inline std::chrono::milliseconds hangGuard(std::chrono::milliseconds base)
{
    return base * hangGuardScale();
}

// The same in whole milliseconds, as QTest's waits take it.
inline int hangGuardMs(std::chrono::milliseconds base)
{
    return int(std::min<long long>(hangGuard(base).count(), 0x7fffffff));
}

} // namespace brevold::test
