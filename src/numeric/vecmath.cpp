// Array exp and ln: the classic reductions to a small interval (e^x = 2^k.e^r with
// |r| <= ln2/2; ln x = k.ln2 + ln m with m in [sqrt(1/2), sqrt(2))) and rational kernels
// of the freely distributable fdlibm, rewritten without branches: both of ln's kernel
// forms are computed and one is selected, the integer k is formed by the round-to-
// nearest shifter instead of a conversion, and the scale 2^k is built from bits in two
// halves so that k = 1024 needs no special case. Compiled at -O3 the loops below run
// several elements per instruction.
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

// Four doubles and four 64-bit words, operated on element by element (the compiler's
// vector extension: one instruction for all four on a machine with 256-bit vectors,
// two on any other x86-64). Casts between the two reinterpret the bits.
// Every routine on them is inlined into each compiled version of the array functions:
// a call between versions built for different vector widths would not agree on how
// the vectors are passed.
#define Inline [[gnu::always_inline]] inline

using Doubles = double __attribute__((vector_size(32)));
using Words = std::uint64_t __attribute__((vector_size(32)));
constexpr int Width = 4;

Inline Words BitsOf(Doubles X) {
    return reinterpret_cast<Words>(X);
}
Inline Doubles FromBits(Words W) {
    return reinterpret_cast<Doubles>(W);
}
// IfSet where Mask (a comparison's result) is all ones, Otherwise where it is 0.
template <class M> Inline Doubles Select(M Mask, Doubles IfSet, Doubles Otherwise) {
    const Words m = reinterpret_cast<Words>(Mask);
    return FromBits((BitsOf(IfSet) & m) | (BitsOf(Otherwise) & ~m));
}
Inline Doubles Splat(double X) {
    return Doubles{X, X, X, X};
}

// 2^k for |k| <= 1022 from the bits of Shifter + k.
Inline Doubles ScaleFromShifted(Words ShiftedBits) {
    return FromBits((ShiftedBits - ShifterBits + 1023u) << 52);
}

// e^x for MinLog <= x <= MaxLog.
Inline Doubles ExpKernel(Doubles x) {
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
Inline Doubles ExpSubstituted(Doubles x) {
    const auto below = x < MinLog;
    const auto above = x > MaxLog;
    const Doubles clamped = Select(below, Splat(MinLog), Select(above, Splat(MaxLog), x));
    return Select(below, Splat(0.0), Select(above, Splat(MaxNum), ExpKernel(clamped)));
}

// ln x for positive normal x.
Inline Doubles LnKernel(Doubles x) {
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
    // [0x6147A, 0x6B851], that is for x/2^e in [1.3800, 1.4200) read from the top bits.
    const Doubles unit = FromBits((bits & 0x000FFFFF00000000ull) | 0x3FF0000000000000ull);
    const auto useNearOne =
        (unit >= Bits(0x3FF6147A00000000ull)) & (unit < Bits(0x3FF6B85200000000ull));
    return Select(useNearOne, nearOne, general);
}

// Applies F's kernel to V[0..N) in groups of Width; the last, partial group is padded with
// Pad, a value every kernel takes without a flag.
enum class Function { Exp, Ln };

// Lanes the kernel does not take: NaN for exp (an ordered comparison would signal on
// it), anything but a positive normal number for ln. All ones in such a lane.
template <Function F> Inline Words Special(Doubles x) {
    if constexpr (F == Function::Exp) {
        return reinterpret_cast<Words>(x != x); // quiet comparison
    } else {
        using Signed = std::int64_t __attribute__((vector_size(32)));
        const Signed bits = reinterpret_cast<Signed>(x);
        return reinterpret_cast<Words>((bits < 0x0010000000000000ll) |
                                       (bits >= 0x7FF0000000000000ll));
    }
}

template <Function F> Inline Doubles Kernel(Doubles x) {
    if constexpr (F == Function::Exp)
        return ExpSubstituted(x);
    else
        return LnKernel(x);
}

// One element, special or not: NaN stays as it is, ln of a special argument is
// std::log's.
template <Function F> Inline double OneElement(double v) {
    const Doubles x = Splat(v);
    if (Special<F>(x)[0] == 0) return Kernel<F>(x)[0];
    if constexpr (F == Function::Exp)
        return v;
    else
        return std::log(v);
}

// Applies F to V[0..N) in groups of Width; a group with a special element, and the
// elements after the last whole group, are done one by one.
template <Function F> Inline void ForEachGroup(double* V, int N) {
    int i = 0;
    for (; i + Width <= N; i += Width) {
        Doubles x;
        std::memcpy(&x, V + i, sizeof x);
        const Words special = Special<F>(x);
        if ((special[0] | special[1] | special[2] | special[3]) == 0) {
            x = Kernel<F>(x);
            std::memcpy(V + i, &x, sizeof x);
        } else {
            for (int j = i; j < i + Width; ++j)
                V[j] = OneElement<F>(V[j]);
        }
    }
    for (; i < N; ++i)
        V[i] = OneElement<F>(V[i]);
}

} // namespace

// Both array functions are compiled twice, for 256-bit vectors and for any x86-64; the
// loader picks the version the machine runs. Neither lets the compiler contract a
// product and a sum into one operation, so both give the same bits.
__attribute__((target_clones("avx2", "default"))) void ExpArray(double* V, int N) {
    ForEachGroup<Function::Exp>(V, N);
}

__attribute__((target_clones("avx2", "default"))) void LnArray(double* V, int N) {
    ForEachGroup<Function::Ln>(V, N);
}

} // namespace tavelo
