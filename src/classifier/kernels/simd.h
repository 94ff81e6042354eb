#pragma once

// The instruction-set variants of the numeric core: which sets the processor runs, which one
// new work uses, the eight-lane types of each set, and the cloning of a function for each set.
// Every variant gives the same bits as the plain one; only its speed differs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// Whether this build holds the variants of `isa`: every set, but a sanitizer build holds the
// one its stage checks (BREVOLD_ONLY_ISA, see src/classifier/CMakeLists.txt).
constexpr bool built(Isa isa)
{
#ifdef BREVOLD_ONLY_ISA
    return int(isa) == BREVOLD_ONLY_ISA;
#else
    (void)isa;
    return true;
#endif
}

// The sets this build holds and this processor runs, widest first; Sse2 always where it is
// built. Empty only in a build that holds a set alone the processor does not run.
const std::vector<Isa>& supported();

// The set new work on this thread uses: the widest supported, unless a ScopedIsa forces one.
// Evaluators take it when they are built and keep it. Throws std::runtime_error where none is
// supported.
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
// call passes one across the ABI that -Wpsabi warns about, in any unit that includes this;
// the warning is silenced for this header's own functions only.
#pragma GCC diagnostic push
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

// Eight lanes as N vectors of the set's own width, for sets narrower than eight doubles: GCC
// keeps such parts in registers, where an eight-lane vector wider than the set goes through
// scalar code and the stack. The operations are the vector extension's, part by part, so
// every result keeps its bits. Same layout as eight doubles (or their bits) in memory.
template <typename P, int N, typename M>
struct Parts {
    P p[N];

    static constexpr int kWidth = int(sizeof(P) / 8);

    [[gnu::always_inline]] auto operator[](int l) const { return p[l / kWidth][l % kWidth]; }
    // A bit-for-bit reinterpretation, as a cast between vector types is.
    template <typename Q>
    [[gnu::always_inline]] explicit operator Parts<Q, N, M>() const
    {
        Parts<Q, N, M> r;
        for (int i = 0; i < N; ++i)
            r.p[i] = (Q)p[i];
        return r;
    }
};

// Arithmetic and bitwise operations keep the part type; comparisons give the mask parts M
// (whose element type differs between compilers if taken from the comparison itself).
#define BREVOLD_PARTS_OP(op, R, cast)                                                                                  \
    template <typename P, int N, typename M>                                                                           \
    [[gnu::always_inline]] inline Parts<R, N, M> operator op(const Parts<P, N, M>& a, const Parts<P, N, M>& b)         \
    {                                                                                                                  \
        Parts<R, N, M> r;                                                                                              \
        for (int i = 0; i < N; ++i)                                                                                    \
            r.p[i] = cast(a.p[i] op b.p[i]);                                                                           \
        return r;                                                                                                      \
    }                                                                                                                  \
    template <typename P, int N, typename M, typename S>                                                               \
    [[gnu::always_inline]] inline Parts<R, N, M> operator op(const Parts<P, N, M>& a, S b)                             \
    {                                                                                                                  \
        using E = std::remove_cv_t<std::remove_reference_t<decltype(a.p[0][0])>>;                                      \
        Parts<R, N, M> r;                                                                                              \
        for (int i = 0; i < N; ++i)                                                                                    \
            r.p[i] = cast(a.p[i] op E(b));                                                                             \
        return r;                                                                                                      \
    }
BREVOLD_PARTS_OP(+, P, )
BREVOLD_PARTS_OP(-, P, )
BREVOLD_PARTS_OP(*, P, )
BREVOLD_PARTS_OP(&, P, )
BREVOLD_PARTS_OP(|, P, )
BREVOLD_PARTS_OP(<, M, (M))
BREVOLD_PARTS_OP(<=, M, (M))
BREVOLD_PARTS_OP(>, M, (M))
BREVOLD_PARTS_OP(==, M, (M))
#undef BREVOLD_PARTS_OP

template <typename P, int N, typename M>
[[gnu::always_inline]] inline Parts<P, N, M> operator~(const Parts<P, N, M>& a)
{
    Parts<P, N, M> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = ~a.p[i];
    return r;
}
template <typename P, int N, typename M, typename B>
[[gnu::always_inline]] inline Parts<P, N, M>& operator+=(Parts<P, N, M>& a, const B& b)
{
    return a = a + b;
}
template <typename P, int N, typename M, typename B>
[[gnu::always_inline]] inline Parts<P, N, M>& operator-=(Parts<P, N, M>& a, const B& b)
{
    return a = a - b;
}
template <typename P, int N, typename M, typename B>
[[gnu::always_inline]] inline Parts<P, N, M>& operator&=(Parts<P, N, M>& a, const B& b)
{
    return a = a & b;
}
template <typename P, int N, typename M, typename B>
[[gnu::always_inline]] inline Parts<P, N, M>& operator|=(Parts<P, N, M>& a, const B& b)
{
    return a = a | b;
}

// m ? a : b lane by lane, m all ones or all zeros in each lane.
template <typename M, typename V>
[[gnu::always_inline]] inline V select(const M& m, const V& a, const V& b)
{
    return m ? a : b;
}
template <typename P, int N, typename M>
[[gnu::always_inline]] inline Parts<P, N, M> select(const Parts<M, N, M>& m, const Parts<P, N, M>& a,
                                                    const Parts<P, N, M>& b)
{
    Parts<P, N, M> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = m.p[i] ? a.p[i] : b.p[i];
    return r;
}

// The sum of the eight lanes.
[[gnu::always_inline]] inline std::int64_t laneSum(I8 v)
{
    v += __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v += __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v += __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    return v[0];
}
template <typename P, int N, typename M>
[[gnu::always_inline]] inline std::int64_t laneSum(const Parts<P, N, M>& v)
{
    P s = v.p[0];
    for (int i = 1; i < N; ++i)
        s += v.p[i];
    std::int64_t sum = 0;
    for (int l = 0; l < Parts<P, N, M>::kWidth; ++l)
        sum += s[l];
    return sum;
}

// The lane types of each set: V eight doubles, I their bits; Native<W> one register of W
// doubles.
struct Wide {
    using V = V8;
    using I = I8;
};
struct Halves {
    typedef double V4 __attribute__((vector_size(32)));
    typedef std::int64_t I4 __attribute__((vector_size(32)));
    using V = Parts<V4, 2, I4>;
    using I = Parts<I4, 2, I4>;
};
struct Quarters {
    typedef double V2 __attribute__((vector_size(16)));
    typedef std::int64_t I2 __attribute__((vector_size(16)));
    using V = Parts<V2, 4, I2>;
    using I = Parts<I2, 4, I2>;
};

template <int W>
struct Native;
template <>
struct Native<2> {
    using V = Quarters::V2;
    using I = Quarters::I2;
};
template <>
struct Native<4> {
    using V = Halves::V4;
    using I = Halves::I4;
};
template <>
struct Native<8> {
    using V = V8;
    using I = I8;
};

template <typename T>
inline constexpr bool kIsParts = false;
template <typename P, int N, typename M>
inline constexpr bool kIsParts<Parts<P, N, M>> = true;

// Parts move part by part: copied whole, GCC moves the struct through general registers.
template <typename T>
[[gnu::always_inline]] inline T load(const double* p)
{
    T v;
    if constexpr (kIsParts<T>) {
        for (int i = 0; i < int(sizeof v.p / sizeof v.p[0]); ++i)
            std::memcpy(&v.p[i], p + i * T::kWidth, sizeof v.p[i]);
    } else {
        std::memcpy(&v, p, sizeof v);
    }
    return v;
}
template <typename T>
[[gnu::always_inline]] inline void store(double* p, const T& v)
{
    if constexpr (kIsParts<T>) {
        for (int i = 0; i < int(sizeof v.p / sizeof v.p[0]); ++i)
            std::memcpy(p + i * T::kWidth, &v.p[i], sizeof v.p[i]);
    } else {
        std::memcpy(p, &v, sizeof v);
    }
}

// One body per instruction set, each written over that set's lane types: of(isa) is its
// variant for isa, called through a function pointer, so the caller chooses at run time.
// Bodies should be always inlined, so each variant is compiled whole for its set; what they
// call that is not inlined stays plain, and no wide code reaches the plain variant. The AVX2
// variant may use fused multiply-add instructions where a body asks for them (supported()
// offers it only with FMA); -ffp-contract=off keeps the compiler from making any.
template <auto Wide, auto Halves, auto Quarters>
struct Variants;

template <typename R, typename... A, R (*W)(A...), R (*H)(A...), R (*Q)(A...)>
struct Variants<W, H, Q> {
    using Fn = R (*)(A...);
    // Null for a set this build does not hold, whose variant is never compiled.
    static constexpr Fn of(Isa isa)
    {
        if (isa == Isa::Avx512) {
            if constexpr (built(Isa::Avx512))
                return avx512;
        } else if (isa == Isa::Avx2) {
            if constexpr (built(Isa::Avx2))
                return avx2;
        } else {
            if constexpr (built(Isa::Sse2))
                return plain;
        }
        return nullptr;
    }

private:
    __attribute__((target("avx512f"))) static R avx512(A... a) { return W(a...); }
    __attribute__((target("avx2,fma"))) static R avx2(A... a) { return H(a...); }
    static R plain(A... a) { return Q(a...); }
};

// One body compiled once per instruction set.
template <auto Body>
struct Clones : Variants<Body, Body, Body> {
};

#pragma GCC diagnostic pop

} // namespace brevold::simd
