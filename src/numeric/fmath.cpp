// Error-code convention of the mathematical units and guarded elementary
// functions. exp and ln are evaluated in extended precision (long double) and
// stored as doubles. Substitute values are chosen before any operation could
// overflow, so no fault flag is left raised by a substitution.
#include "numeric/fmath.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace tavelo {

constinit thread_local int MathErrorCode = FOk;

double SetMathError(int Code, double Value) {
    MathErrorCode = Code;
    return Value;
}

int IntMin(int A, int B) {
    return A <= B ? A : B;
}

double FloatMin(double A, double B) {
    return A <= B ? A : B;
}

double FloatMax(double A, double B) {
    return A >= B ? A : B;
}

double SignOf(double X) {
    if (X > 0.0) return 1.0;
    if (X == 0.0) return SignOfZero;
    return -1.0;
}

double SignTransfer(double A, double B) {
    return A >= 0.0 ? std::fabs(B) : -std::fabs(B);
}

void SwapFloats(double& A, double& B) {
    std::swap(A, B);
}

double ExpChecked(double X) {
    MathErrorCode = FOk;
    if (X < MinLog) return SetMathError(FUnderflow, 0.0);
    if (X > MaxLog) return SetMathError(FOverflow, MaxNum);
    return static_cast<double>(std::exp(static_cast<long double>(X)));
}

double LnChecked(double X) {
    MathErrorCode = FOk;
    if (X < 0.0) return SetMathError(FDomain, -MaxNum);
    if (X == 0.0) return SetMathError(FSingularity, -MaxNum);
    return static_cast<double>(std::log(static_cast<long double>(X)));
}

double Log10Checked(double X) {
    MathErrorCode = FOk;
    if (X < 0.0) return SetMathError(FDomain, -MaxNum);
    if (X == 0.0) return SetMathError(FSingularity, -MaxNum);
    return static_cast<double>(std::log(static_cast<long double>(X)) * 0.43429448190325182765L);
}

double PowerInt(double X, int N) {
    if (X != 0.0 && N == 0) return 1.0;
    if (X != 0.0 && N == 1) return X;
    if (X == 0.0) {
        if (N == 0) return 1.0;
        if (N > 0) return 0.0;
        return SetMathError(FSingularity, MaxNum);
    }

    // Powers of bases above 1 in magnitude are formed from the reciprocal and
    // inverted at the end, so the products themselves can only underflow.
    const bool negative = N < 0;
    bool invert = negative;
    if (std::fabs(X) > 1.0) {
        invert = !negative;
        X = 1.0 / X;
    }

    double r = 1.0;
    // |N| as unsigned so that the smallest int has a magnitude too.
    unsigned m = N < 0 ? 0u - static_cast<unsigned>(N) : static_cast<unsigned>(N);
    for (;;) {
        if (m & 1u) r *= X;
        if (m < 2u) break;
        m /= 2u;
        X *= X;
    }

    if (invert) {
        // The sign is read from the sign bit: a product that underflowed to -0
        // still carries the sign of the true power.
        if (std::fabs(r) < MinReciprocal)
            return SetMathError(FOverflow, std::signbit(r) ? -MaxNum : MaxNum);
        r = 1.0 / r;
    }
    return r;
}

double PowerReal(double X, double Y) {
    if (X != 0.0 && Y == 0.0) return 1.0;
    if (X != 0.0 && Y == 1.0) return X;
    if (X == 0.0) {
        if (Y == 0.0) return 1.0;
        if (Y > 0.0) return 0.0;
        if (Y < 0.0) return SetMathError(FSingularity, MaxNum);
    }

    if (std::fabs(Y) < 2147483647.0 && std::trunc(Y) == Y) return PowerInt(X, static_cast<int>(Y));

    if (X <= 0.0) return SetMathError(FDomain, 0.0);

    const double lnX = static_cast<double>(std::log(static_cast<long double>(X)));
    // 1 to any power is 1; handled here so that an infinite exponent does not
    // turn into inf * 0.
    if (lnX == 0.0) return 1.0;
    // A huge exponent would overflow the double product before it could be
    // compared, so products clearly outside the bounds are caught on the
    // extended product first. The bounds themselves are tested on the product
    // rounded to a double: near them the two can fall on different sides.
    const long double wide = static_cast<long double>(Y) * static_cast<long double>(lnX);
    if (wide < static_cast<long double>(MinLog) - 1.0L) return SetMathError(FUnderflow, 0.0);
    if (wide > static_cast<long double>(MaxLog) + 1.0L) return SetMathError(FOverflow, MaxNum);
    const double L = Y * lnX;
    if (L < MinLog) return SetMathError(FUnderflow, 0.0);
    if (L > MaxLog) return SetMathError(FOverflow, MaxNum);
    return static_cast<double>(std::exp(static_cast<long double>(L)));
}

double HypotSafe(double A, double B) {
    MathErrorCode = FOk;
    const double p = std::fabs(A);
    const double q = std::fabs(B);
    if (std::isinf(p) || std::isinf(q)) return HUGE_VAL;
    // The final product is formed in extended precision: for arguments near
    // the largest double the hypotenuse itself is not representable.
    long double r;
    if (q > p) {
        const double t = p / q;
        r = static_cast<long double>(q) * std::sqrt(static_cast<long double>(t * t + 1.0));
    } else if (p != 0.0) {
        const double t = q / p;
        r = static_cast<long double>(p) * std::sqrt(static_cast<long double>(t * t + 1.0));
    } else {
        return 0.0;
    }
    if (r > static_cast<long double>(DBL_MAX)) return SetMathError(FOverflow, MaxNum);
    return static_cast<double>(r);
}

} // namespace tavelo
