// Array exp and ln: the classic reductions to a small interval (e^x = 2^k.e^r with
// |r| <= ln2/2; ln x = k.ln2 + ln m with m in [sqrt(1/2), sqrt(2))) and rational kernels
// of the freely distributable fdlibm, rewritten without branches: both of ln's kernel
// forms are computed and one is selected, the integer k is formed by the round-to-
// nearest shifter instead of a conversion, and the scale 2^k is built from bits in two
// halves so that k = 1024 needs no special case. The kernels work on eight elements at
// a time in the compiler's vector extension.
#include "numeric/vecmath.h"

#include "numeric/fmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavelo {

namespace {

constexpr double Bits(std::uint64_t b) {
    return std::bit_cast<double>(b);
}

// Adding it rounds a double below 2^51 in magnitude to an integer held in the low bits.
constexpr double Shifter = 6755399441055744.0; // 1.5 * 2^52
constexpr std::uint64_t ShifterBits = std::bit_cast<std::uint64_t>(Shifter);

// ln 2 split so that k.Ln2Hi is exact for |k| < 2^11.
constexpr double Ln2Hi = Bits(0x3FE62E42FEE00000ull);
constexpr double Ln2Lo = Bits(0x3DEA39EF35793C76ull);
constexpr double InvLn2 = Bits(0x3FF71547652B82FEull);

// e^r = 1 + 2r / (R(r^2) - r), R(z) = 2 + P1.z + ... + P5.z^5 on |r| <= ln2/2.
constexpr double P1 = Bits(0x3FC555555555553Eull);
constexpr double P2 = Bits(0xBF66C16C16BEBD93ull);
constexpr double P3 = Bits(0x3F11566AAF25DE2Cull);
constexpr double P4 = Bits(0xBEBBBD41C5D26BF1ull);
constexpr double P5 = Bits(0x3E66376972BEA4D0ull);

// ln m = 2s + s.R(s^2), s = (m - 1)/(m + 1), R(z) = Lg1.z + ... + Lg7.z^7.
constexpr double Lg1 = Bits(0x3FE5555555555593ull);
constexpr double Lg2 = Bits(0x3FD999999997FA04ull);
constexpr double Lg3 = Bits(0x3FD2492494229359ull);
constexpr double Lg4 = Bits(0x3FCC71C51D8E78AFull);
constexpr double Lg5 = Bits(0x3FC7466496CB03DEull);
constexpr double Lg6 = Bits(0x3FC39A09D078C69Full);
constexpr double Lg7 = Bits(0x3FC2F112DF3E5244ull);

// Eight doubles and eight 64-bit words, operated on element by element (the compiler's
// vector extension: one instruction for all eight on a machine with 512-bit vectors,
// two or four on others). Casts between the two reinterpret the bits.
// Every routine on them is inlined into each compiled version of the array functions:
// a call between versions built for different vector widths would not agree on how
// the vectors are passed.
#define TAVELO_ALWAYS_INLINE [[gnu::always_inline]] inline

using Doubles = double __attribute__((vector_size(64)));
using Words = std::uint64_t __attribute__((vector_size(64)));
constexpr int Width = 8;

TAVELO_ALWAYS_INLINE Words BitsOf(Doubles X) {
    return reinterpret_cast<Words>(X);
}
TAVELO_ALWAYS_INLINE Doubles FromBits(Words W) {
    return reinterpret_cast<Doubles>(W);
}
// IfSet where Mask (a comparison's result) is all ones, Otherwise where it is 0.
template <class M> TAVELO_ALWAYS_INLINE Doubles Select(M Mask, Doubles IfSet, Doubles Otherwise) {
    return Mask ? IfSet : Otherwise;
}
TAVELO_ALWAYS_INLINE Doubles Splat(double X) {
    return Doubles{X, X, X, X, X, X, X, X};
}

// 2^k for |k| <= 1022 from the bits of Shifter + k.
TAVELO_ALWAYS_INLINE Doubles ScaleFromShifted(Words ShiftedBits) {
    return FromBits((ShiftedBits - ShifterBits + 1023u) << 52);
}

// e^x for MinLog <= x <= MaxLog.
TAVELO_ALWAYS_INLINE Doubles ExpKernel(Doubles x) {
    const Doubles t = x * InvLn2 + Shifter;
    const Doubles k = t - Shifter; // nearest integer to x / ln 2, |k| <= 1024
    const Doubles hi = x - k * Ln2Hi;
    const Doubles lo = k * Ln2Lo;
    const Doubles r = hi - lo;
    const Doubles z = r * r;
    const Doubles c = r - z * (P1 + z * (P2 + z * (P3 + z * (P4 + z * P5))));
    const Doubles y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // 2^k as 2^k1 . 2^(k - k1) with k1 the nearest integer to k/2: each factor is normal.
    const Doubles t1 = k * 0.5 + Shifter;
    const Doubles k1 = t1 - Shifter;
    const Doubles t2 = (k - k1) + Shifter;
    return y * ScaleFromShifted(BitsOf(t1)) * ScaleFromShifted(BitsOf(t2));
}

// e^x with ExpChecked's substitutes for x outside [MinLog, MaxLog]; no element is NaN.
// The kernel runs on clamped arguments, so that no flag is raised for the others.
TAVELO_ALWAYS_INLINE Doubles ExpSubstituted(Doubles x) {
    const auto below = x < MinLog;
    const auto above = x > MaxLog;
    const Doubles clamped = Select(below, Splat(MinLog), Select(above, Splat(MaxLog), x));
    return Select(below, Splat(0.0), Select(above, Splat(MaxNum), ExpKernel(clamped)));
}

// ln x for positive normal x.
TAVELO_ALWAYS_INLINE Doubles LnKernel(Doubles x) {
    const Words bits = BitsOf(x);
    const Words top = bits >> 32 & 0x000FFFFFu; // leading mantissa bits
    // i = 2^20 when the mantissa is at least sqrt(2)/2 of the next power of two: m is
    // then x scaled into [sqrt(1/2), 1), else into [1, sqrt(2)).
    const Words i = (top + 0x95F64u) & 0x100000u;
    const Doubles m = FromBits((bits & 0xFFFFFFFFu) | (top | (i ^ 0x3FF00000u)) << 32);
    const Doubles k = FromBits(ShifterBits + (bits >> 52) + (i >> 20)) - (Shifter + 1023.0);
    const Doubles f = m - 1.0;
    const Doubles s = f / (2.0 + f);
    const Doubles z = s * s;
    const Doubles w = z * z;
    const Doubles t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const Doubles t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const Doubles R = t2 + t1;
    const Doubles hfsq = 0.5 * f * f;
    const Doubles nearOne = k * Ln2Hi - ((hfsq - (s * (hfsq + R) + k * Ln2Lo)) - f);
    const Doubles general = k * Ln2Hi - ((s * (f - R) - k * Ln2Lo) - f);
    // The first form is the more accurate one for leading mantissa bits in
    // [0x6147A, 0x6B851] (x/2^e in [1.3800, 1.4200)): one unsigned comparison.
    const auto useNearOne = top - 0x6147Au <= 0x6B851u - 0x6147Au;
    return Select(useNearOne, nearOne, general);
}

// OnePlusExpPower: (1 + e^x)^Power = e^(Power.ln(1 + e^x)), both exponentials with
// ExpChecked's substitutes; 1 + e^x lies in [1, MaxNum], where the ln kernel applies.
// PowerTimesLnOnePlus: Power.ln(1 + x) for x in [0, MaxNum], its middle step.
enum class Function { Exp, Ln, OnePlusExpPower, PowerTimesLnOnePlus };

// Arguments the kernel does not take, read from the bits (no comparison that could
// signal): NaN for exp, anything but a positive normal number for ln. Bits is one
// word (a bool answers) or a group of words (a mask answers, all ones where special).
template <Function F, class W> TAVELO_ALWAYS_INLINE auto SpecialBits(W Bits) {
    if constexpr (F == Function::Ln)
        return Bits - 0x0010000000000000ull >= 0x7FE0000000000000ull;
    else
        return (Bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

template <Function F> TAVELO_ALWAYS_INLINE bool Special(double v) {
    return SpecialBits<F>(std::bit_cast<std::uint64_t>(v));
}

template <Function F> TAVELO_ALWAYS_INLINE Doubles Kernel(Doubles x, double Power) {
    if constexpr (F == Function::Exp)
        return ExpSubstituted(x);
    else if constexpr (F == Function::Ln)
        return LnKernel(x);
    else if constexpr (F == Function::PowerTimesLnOnePlus)
        return Power * LnKernel(1.0 + x);
    else
        return ExpSubstituted(Power * LnKernel(1.0 + ExpSubstituted(x)));
}

// F's kernel over V[0..N) in groups of Width, the last one padded with Pad (a value the
// kernel takes without a flag); no argument is special.
template <Function F> TAVELO_ALWAYS_INLINE void Sweep(double* V, int N, double Pad, double Power) {
    int i = 0;
    for (; i + Width <= N; i += Width) {
        Doubles x;
        std::memcpy(&x, V + i, sizeof x);
        x = Kernel<F>(x, Power);
        std::memcpy(V + i, &x, sizeof x);
    }
    if (i < N) {
        Doubles x = Splat(Pad);
        const auto rest = static_cast<std::size_t>(N - i);
        std::memcpy(&x, V + i, rest * sizeof(double));
        x = Kernel<F>(x, Power);
        std::memcpy(V + i, &x, rest * sizeof(double));
    }
}

// Applies F to V[0..N) in groups (see Sweep). When an argument is special, element by element:
// NaN stays as it is, ln of a special argument is std::log's.
template <Function F>
TAVELO_ALWAYS_INLINE void ForEachGroup(double* V, int N, double Pad, double Power = 0.0) {
    // Special arguments, found a group at a time from the bits.
    Words special{};
    int i = 0;
    for (; i + Width <= N; i += Width) {
        Words w;
        std::memcpy(&w, V + i, sizeof w);
        special |= reinterpret_cast<Words>(SpecialBits<F>(w));
    }
    bool any = false;
    for (int lane = 0; lane < Width; ++lane)
        any |= special[lane] != 0;
    for (; i < N; ++i)
        any |= Special<F>(V[i]);
    if (any) {
        for (i = 0; i < N; ++i) {
            if (!Special<F>(V[i]))
                V[i] = Kernel<F>(Splat(V[i]), Power)[0];
            else if constexpr (F == Function::Ln)
                V[i] = std::log(V[i]);
        }
        return;
    }
    if constexpr (F == Function::OnePlusExpPower) {
        // Three sweeps over the row rather than the chain per group: the groups of one
        // sweep are independent, so the processor overlaps them.
        Sweep<Function::Exp>(V, N, 0.0, Power);
        Sweep<Function::PowerTimesLnOnePlus>(V, N, 0.0, Power);
        Sweep<Function::Exp>(V, N, 0.0, Power);
    } else {
        Sweep<F>(V, N, Pad, Power);
    }
}

// F over a row, compiled once per vector width: for 512-bit vectors, for 256-bit
// vectors and for any x86-64. The unit is compiled without contracting a product and a
// sum into one operation, so every version gives the same bits.
template <Function F> TAVELO_ALWAYS_INLINE void Row(double* V, int N, double Power) {
    ForEachGroup<F>(V, N, F == Function::Ln ? 1.0 : 0.0, Power);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <Function F> __attribute__((target("avx512f"))) void Row512(double* V, int N, double P) {
    Row<F>(V, N, P);
}
template <Function F> __attribute__((target("avx2"))) void Row256(double* V, int N, double P) {
    Row<F>(V, N, P);
}
#endif
template <Function F> void RowAny(double* V, int N, double P) {
    Row<F>(V, N, P);
}

// The version the machine runs, chosen at the first call. (Chosen here rather than by
// the loader, whose resolver runs before the sanitizers' runtime is set up.)
template <Function F> void Dispatch(double* V, int N, double Power) {
    using Version = void (*)(double*, int, double);
    static const Version version = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return Version{Row512<F>};
        if (__builtin_cpu_supports("avx2")) return Version{Row256<F>};
#endif
        return Version{RowAny<F>};
    }();
    version(V, N, Power);
}

} // namespace

void ExpArray(double* V, int N) {
    Dispatch<Function::Exp>(V, N, 0.0);
}

void LnArray(double* V, int N) {
    Dispatch<Function::Ln>(V, N, 0.0);
}

void OnePlusExpPowerArray(double* V, int N, double Power) {
    Dispatch<Function::OnePlusExpPower>(V, N, Power);
}

} // namespace tavelo

#undef TAVELO_ALWAYS_INLINE
