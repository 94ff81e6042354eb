#pragma once

// The instruction-set variants of the numeric core: which sets the processor runs, which one
// new work uses, the eight-lane vector type, and the cloning of a function for each set.
// Every variant gives the same bits as the plain one; only its speed differs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brevold::simd {

// Numbered from 0, narrowest first: tables of variants are indexed by them.
enum class Isa { Sse2, Avx2, Avx512 };
inline constexpr int kIsaCount = 3;

const char* isaName(Isa isa);

// make(isa) for every set, indexed by Isa: a table of variants.
template <typename Make>
constexpr auto perIsa(Make make) -> std::array<decltype(make(Isa::Sse2)), kIsaCount>
{
    return {make(Isa::Sse2), make(Isa::Avx2), make(Isa::Avx512)};
}

// The sets this processor runs, widest first; Sse2 always. Sanitizer builds offer Sse2 alone
// (see BREVOLD_CLONES).
const std::vector<Isa>& supported();

// The set new work on this thread uses: the widest supported, unless a ScopedIsa forces one.
// Evaluators take it when they are built and keep it.
Isa active();

// Forces `isa` on this thread for the object's life, so tests can run every variant; the one
// in force before comes back at its end. Throws std::invalid_argument for a set the
// processor does not run.
class ScopedIsa {
public:
    explicit ScopedIsa(Isa isa);
    ~ScopedIsa();
    ScopedIsa(const ScopedIsa&) = delete;
    ScopedIsa& operator=(const ScopedIsa&) = delete;

private:
    int previous_;
};

// Eight doubles, and their bits. Functions that take or give them are always inlined, so no
// call passes one across the ABI that -Wpsabi warns about, in any unit that includes this.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V8 __attribute__((vector_size(64)));
typedef std::int64_t I8 __attribute__((vector_size(64)));

[[gnu::always_inline]] inline V8 load8(const double* p)
{
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store8(double* p, V8 v) { std::memcpy(p, &v, sizeof v); }

// 1 when cloned functions get a variant per instruction set. Sanitizer builds define
// BREVOLD_NO_CLONES and keep one plain version of each: the sanitizers check the logic every
// variant shares, on whatever processor runs them.
#ifdef BREVOLD_NO_CLONES
#define BREVOLD_CLONES 0
#else
#define BREVOLD_CLONES 1
#endif

// Body compiled once per instruction set: of(isa) is its variant for isa, called through a
// function pointer, so the caller chooses at run time. Body should be always inlined, so each
// variant is compiled whole for its set; what it calls that is not inlined stays plain, and
// no wide code reaches the plain variant.
template <auto Body>
struct Clones;

template <typename R, typename... A, R (*Body)(A...)>
struct Clones<Body> {
    using Fn = R (*)(A...);
    static constexpr Fn of(Isa isa)
    {
        if constexpr (BREVOLD_CLONES) {
            if (isa == Isa::Avx512)
                return avx512;
            if (isa == Isa::Avx2)
                return avx2;
        }
        return plain;
    }

private:
    __attribute__((target("avx512f"))) static R avx512(A... a) { return Body(a...); }
    __attribute__((target("avx2"))) static R avx2(A... a) { return Body(a...); }
    static R plain(A... a) { return Body(a...); }
};

} // namespace brevold::simd
