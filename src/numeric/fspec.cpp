// Special functions: gamma (rational approximation on [2, 3), Stirling's
// formula above 13, reflection below -13), the logarithm of |gamma|, the
// regularised incomplete beta function (power series or one of two continued
// fractions), the upper tail of the F distribution built on it and the Student
// quantile found on that tail by bisection.
// exp, ln and sin are evaluated in extended precision (long double). Results
// that would not fit a double are replaced by MaxNum with FOverflow before they
// are stored, so no overflow flag is left raised.
#include "numeric/fspec.h"

#include <cfloat>
#include <cmath>

#include "numeric/fmath.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

constexpr long double PiL = 3.141592653589793238462643383279502884L;
// Words of 2^63 and 2^-63 used to rescale the continued-fraction recurrences.
constexpr double Big = 9.223372036854775808E18;
constexpr double BigInv = 1.0842021724855044340E-19;
constexpr double ContFracTolerance = 6.661338147750939E-16; // 3 * MachineEpsilon
constexpr int ContFracMaxSteps = 401;
// Bound on the power-series terms; its terms decrease at least geometrically
// with ratio <= 0.95, so far fewer are ever needed.
constexpr int PowerSeriesMaxTerms = 100000;
// Largest exponent whose exponential a long double still holds.
constexpr long double MaxLogExtended = 11356.0L;

// Coefficient tables, highest power first.
constexpr double StirT[] = {0.0007147391378143611,  -2.363848809501759E-05, -0.000595023755405633,
                            6.989332260623193E-05,  0.0007840334842744753,  -0.00022947197478731854,
                            -0.0026813271618763043, 0.003472222222230075,   0.08333333333333331};
constexpr double SmallPlus[] = {-0.00119394505138151,  0.00722059947803691, -0.009622023360406271,
                                -0.042197733607059154, 0.1665386113720805,  -0.04200263503403344,
                                -0.655878071520254,    0.5772156649015329,  1.0};
constexpr double SmallMinus[] = {0.0011333741672438944, 0.00722083726189317,  0.009621911155035977,
                                 -0.04219773343731192,  -0.16653861139444134, -0.04200263503402113,
                                 0.6558780715202537,    0.5772156649015329,   -1.0};
constexpr double GamP[] = {
    4.212760487471622E-05, 0.00045429319606080093, 0.004092666828394036, 0.023853632434611083,
    0.11130628160193616,   0.36295154366402393,    0.8378004301573126,   1.0};
constexpr double GamQ[] = {-1.3971485174761705E-05, 0.0002346584059160635, -0.0012377992466531523,
                           -0.0007955933682494738,  0.02773706565840073,   -0.04633887671244534,
                           -0.22435109056703292,    0.41501609505884557,   1.0};
constexpr double LnStirA[] = {0.004885026142432271,   -0.001880801938119377, 0.0008412723297322498,
                              -0.0005952345851765688, 0.0007936507795855071, -0.0027777777777503497,
                              0.08333333333333331};
constexpr double LnGamB[] = {-2163.690827643813, -87238.71522843512,  -1104326.8146914642,
                             -6111225.012005215, -16255680.625437006, -20039374.181038152,
                             -8875666.783650704};
constexpr double LnGamC[] = {-513.948148443537,  -34035.708405343044, -622744.116406622,
                             -4814940.379411882, -17854332.87045078,  -31386464.076561827,
                             -20993367.17757896};

// Horner's rule over a table given from the highest power down.
template <std::size_t N> double Polynomial(const double (&c)[N], double x) {
    double r = c[0];
    for (std::size_t i = 1; i < N; ++i)
        r = r * x + c[i];
    return r;
}

// The same for a monic polynomial whose leading 1 is not stored.
template <std::size_t N> double MonicPolynomial(const double (&c)[N], double x) {
    double r = x + c[0];
    for (std::size_t i = 1; i < N; ++i)
        r = r * x + c[i];
    return r;
}

double LnExt(double x) {
    return static_cast<double>(std::log(static_cast<long double>(x)));
}

// Stores an extended result as a double; magnitudes beyond the double range
// become MaxNum with FOverflow instead of an overflowing conversion.
double Narrow(long double v) {
    if (std::isgreater(std::fabs(v), static_cast<long double>(DBL_MAX)))
        return SetMathError(FOverflow, v > 0 ? MaxNum : -MaxNum);
    return static_cast<double>(v);
}

// Stirling's formula for x > 13. The exponent and the exponential are formed
// in extended precision, so the value stays representable for every x the
// gamma routines pass (the reflection formula passes x beyond MaxGam); an
// exponent beyond the extended range gives +infinity without a fault.
long double StirlingGamma(double x) {
    const double w = 1.0 / x;
    double c;
    if (x > 1024.0) {
        c = ((((5246819.0 / 75246796800.0 * w + 163879.0 / 209018880.0) * w - 571.0 / 2488320.0) *
                  w -
              139.0 / 51840.0) *
                 w +
             1.0 / 288.0) *
                w +
            1.0 / 12.0;
    } else {
        c = Polynomial(StirT, w);
    }
    const long double lx = static_cast<long double>(x);
    const long double exponent = (lx - 0.5L) * std::log(lx) - lx;
    if (exponent > MaxLogExtended) return HUGE_VALL;
    return std::exp(exponent) * static_cast<long double>(Sqrt2Pi) *
           static_cast<long double>(1.0 + w * c);
}

// Gamma near 0: z / (x * S(x)) for |x| <= 1/32, where z carries the factors of
// the argument reduction. Formed in extended precision; the caller narrows it.
long double SmallArgumentGamma(double z, double x) {
    if (x >= 0.0)
        return static_cast<long double>(z) /
               (static_cast<long double>(x) * static_cast<long double>(Polynomial(SmallPlus, x)));
    const double ax = std::fabs(x);
    return static_cast<long double>(z) /
           (static_cast<long double>(ax) * static_cast<long double>(Polynomial(SmallMinus, ax)));
}

// ln Gamma(x) for x >= 13 by Stirling's series, in extended precision.
long double LnStirlingExtended(long double lx) {
    const long double r = (lx - 0.5L) * std::log(lx) - lx + static_cast<long double>(LnSqrt2Pi);
    if (lx > 1E+10L) return r;
    const double x = static_cast<double>(lx);
    const double q = 1.0 / (x * x);
    return r + static_cast<long double>(Polynomial(LnStirA, q) / x);
}

double LnStirling(double x) {
    return Narrow(LnStirlingExtended(x));
}

// ln Gamma(x) for x > 0, kept in extended precision where it is large: the
// incomplete beta function takes differences of such values, and rounding each
// (or the argument a + b) to a double would cost their magnitude in units of
// rounding.
long double LnGammaExtended(long double x) {
    if (x >= 13.0L && x <= static_cast<long double>(MaxLgm)) return LnStirlingExtended(x);
    return LnGammaAbs(static_cast<double>(x));
}

// exp of an extended exponent; 0 below MinLog.
double ExpOfLogProbability(long double e) {
    if (e < static_cast<long double>(MinLog)) return 0.0;
    return static_cast<double>(std::exp(e));
}

long double LnExtended(double x) {
    return std::log(static_cast<long double>(x));
}

// Gamma(a + b) / (Gamma(a) * Gamma(b)), with the product of the denominators
// formed in extended precision so that it cannot overflow.
double GammaRatio(double a, double b) {
    const long double num = GammaFunc(a + b);
    const long double den = static_cast<long double>(GammaFunc(a)) * GammaFunc(b);
    return Narrow(num / den);
}

// Power series of I_x(a, b), used for small b * x.
double BetaPowerSeries(double a, double b, double x) {
    double u = (1.0 - b) * x;
    double v = u / (a + 1.0);
    const double t1 = v;
    double t = u;
    double s = 0.0;
    double n = 2.0;
    const double limit = MachineEpsilon / a;
    for (int term = 0; std::fabs(v) > limit && term < PowerSeriesMaxTerms; ++term) {
        u = (n - b) * x / n;
        t *= u;
        v = t / (a + n);
        s += v;
        n += 1.0;
    }
    s = s + t1 + 1.0 / a;

    const int savedCode = MathErrorCode;
    double result;
    if (a + b < MaxGam && std::fabs(a * LnExt(x)) < MaxLog) {
        const double ratio = GammaRatio(a, b);
        result = s * PowerReal(x, a) * ratio;
    } else {
        const long double e = LnGammaExtended(static_cast<long double>(a) + b) -
                              LnGammaExtended(a) - LnGammaExtended(b) +
                              static_cast<long double>(a) * LnExtended(x) + LnExtended(s);
        result = ExpOfLogProbability(e);
    }
    if (MathErrorCode == FOk) MathErrorCode = savedCode;
    return result;
}

// One continued fraction of the incomplete beta integral. Each step applies
// the partial terms -z*k1*k2/(k3*k4) and z*k5*k6/(k7*k8); then k1 and k5 move
// by 1, k2 by d2, k6 by d6, and k3, k4, k7, k8 by 2.
double BetaContFrac(double z, double k1, double k2, double k3, double k4, double k5, double k6,
                    double k7, double k8, double d2, double d6) {
    double pkm2 = 0.0, qkm2 = 1.0, pkm1 = 1.0, qkm1 = 1.0;
    double answer = 1.0, r = 1.0;
    for (int step = 0; step < ContFracMaxSteps; ++step) {
        double xk = -(z * k1 * k2) / (k3 * k4);
        double pk = pkm1 + pkm2 * xk;
        double qk = qkm1 + qkm2 * xk;
        pkm2 = pkm1;
        pkm1 = pk;
        qkm2 = qkm1;
        qkm1 = qk;

        xk = (z * k5 * k6) / (k7 * k8);
        pk = pkm1 + pkm2 * xk;
        qk = qkm1 + qkm2 * xk;
        pkm2 = pkm1;
        pkm1 = pk;
        qkm2 = qkm1;
        qkm1 = qk;

        if (qk != 0.0) r = pk / qk;
        double change;
        if (r != 0.0) {
            change = std::fabs((answer - r) / r);
            answer = r;
        } else {
            change = 1.0;
        }
        if (change < ContFracTolerance) return answer;

        k1 += 1.0;
        k2 += d2;
        k3 += 2.0;
        k4 += 2.0;
        k5 += 1.0;
        k6 += d6;
        k7 += 2.0;
        k8 += 2.0;

        if (std::fabs(qk) + std::fabs(pk) > Big) {
            pkm2 *= BigInv;
            pkm1 *= BigInv;
            qkm2 *= BigInv;
            qkm1 *= BigInv;
        }
        if (std::fabs(qk) < BigInv || std::fabs(pk) < BigInv) {
            pkm2 *= Big;
            pkm1 *= Big;
            qkm2 *= Big;
            qkm1 *= Big;
        }
    }
    return SetMathError(FPrecisionLoss, answer);
}

// Expansion for x < (a - 1) / (a + b - 2).
double BetaContFracA(double a, double b, double x) {
    return BetaContFrac(x, a, a + b, a, a + 1.0, 1.0, b - 1.0, a + 1.0, a + 2.0, 1.0, -1.0);
}

// Expansion in z = x / (1 - x) for the remaining x.
double BetaContFracB(double a, double b, double x) {
    const double z = x / (1.0 - x);
    return BetaContFrac(z, a, b - 1.0, a, a + 1.0, 1.0, a + b, a + 1.0, a + 2.0, -1.0, 1.0);
}

} // namespace

int SignOfGamma(double X) {
    if (X > 0.0) return 1;
    const double k = std::trunc(std::fabs(X));
    // Every double of 2^53 and above is even, infinity included.
    if (!(k < 9007199254740992.0)) return -1;
    return std::fmod(k, 2.0) == 0.0 ? -1 : 1;
}

double GammaFunc(double X) {
    MathErrorCode = FOk;
    if (std::isnan(X)) return SetMathError(FDomain, X);
    const double s = SignOfGamma(X);
    if (X == 0.0 || (X < 0.0 && std::trunc(X) == X)) return SetMathError(FSingularity, s * MaxNum);
    if (X > MaxGam) return SetMathError(FOverflow, MaxNum);

    double x = X;
    if (std::fabs(x) <= 13.0) {
        double z = 1.0;
        while (x >= 3.0) {
            x -= 1.0;
            z *= x;
        }
        while (x < -0.03125) {
            z /= x;
            x += 1.0;
        }
        if (x <= 0.03125) {
            if (x == 0.0) return SetMathError(FSingularity, MaxNum);
            return Narrow(SmallArgumentGamma(z, x));
        }
        while (x < 2.0) {
            z /= x;
            x += 1.0;
        }
        if (x == 2.0) return z;
        x -= 2.0;
        return z * Polynomial(GamP, x) / Polynomial(GamQ, x);
    }
    if (x > 13.0) return Narrow(StirlingGamma(x));

    // Reflection: Gamma(x) = pi / (-x * Gamma(-x) * sin(pi x)), with |sin| taken
    // at the distance of -x from the nearest integer.
    const double q = -x;
    const double p = std::trunc(q);
    double f = q - p;
    if (f > 0.5) f = q - (p + 1.0);
    const double sinPiF = static_cast<double>(std::sin(PiL * static_cast<long double>(f)));
    const long double d = StirlingGamma(q) * std::fabs(static_cast<long double>(q * sinPiF));
    if (d <= static_cast<long double>(GammaReflectionLimit))
        return SetMathError(FOverflow, s * MaxNum);
    return Narrow(static_cast<long double>(s) * PiL / d);
}

double LnGammaAbs(double X) {
    MathErrorCode = FOk;
    if (std::isnan(X)) return SetMathError(FDomain, X);
    if (X == 0.0 || (X < 0.0 && std::trunc(X) == X)) return SetMathError(FSingularity, MaxNum);
    if (X > MaxLgm) return SetMathError(FOverflow, MaxNum);

    double x = X;
    if (std::fabs(x) > 34.0) {
        if (x > 34.0) return LnStirling(x);
        const double q = -x;
        const double p = std::trunc(q);
        double f = q - p;
        if (f > 0.5) f = p + 1.0 - q;
        const double z = q * static_cast<double>(std::sin(PiL * static_cast<long double>(f)));
        if (z == 0.0) return SetMathError(FOverflow, SignOfGamma(x) * MaxNum);
        return LnPi - LnExt(z) - LnStirling(q);
    }
    if (x >= 13.0) return LnStirling(x);

    double z = 1.0;
    while (x >= 3.0) {
        x -= 1.0;
        z *= x;
    }
    for (;;) {
        if (x >= 2.0) break;
        if (std::fabs(x) <= 0.03125) {
            if (x == 0.0) return SetMathError(FSingularity, MaxNum);
            return static_cast<double>(std::log(std::fabs(SmallArgumentGamma(z, x))));
        }
        z /= x;
        x += 1.0;
    }
    if (x == 2.0) return LnExt(std::fabs(z));
    x -= 2.0;
    return x * Polynomial(LnGamB, x) / MonicPolynomial(LnGamC, x) + LnExt(std::fabs(z));
}

double IncompleteBeta(double A, double B, double X) {
    MathErrorCode = FOk;
    if (std::isnan(A) || std::isnan(B) || std::isnan(X)) return SetMathError(FDomain, NAN);
    if (A <= 0.0 || B <= 0.0) return SetMathError(FDomain, 0.0);
    if (X < 0.0) return SetMathError(FDomain, 0.0);
    if (X > 1.0) return SetMathError(FDomain, 1.0);
    if (X == 0.0 || X == 1.0) return X;

    double a = A, b = B, x = X;
    if (b * x <= 1.0 && x <= 0.95) return BetaPowerSeries(a, b, x);

    double xc = 1.0 - x;
    bool flipped = false;
    if (x > a / (a + b)) {
        SwapFloats(a, b);
        SwapFloats(x, xc);
        flipped = true;
    }

    double t;
    if (flipped && b * x <= 1.0 && x <= 0.95) {
        t = BetaPowerSeries(a, b, x);
    } else {
        double w;
        if (x * (a + b - 2.0) - (a - 1.0) < 0.0)
            w = BetaContFracA(a, b, x);
        else
            w = BetaContFracB(a, b, x) / xc;
        const int fracCode = MathErrorCode;

        const double y = a * LnExt(x);
        const double u = b * LnExt(xc);
        if (a + b < MaxGam && std::fabs(y) < MaxLog && std::fabs(u) < MaxLog) {
            t = PowerReal(xc, b);
            t *= PowerReal(x, a);
            t /= a;
            t *= w;
            t *= GammaRatio(a, b);
        } else {
            const long double e = static_cast<long double>(a) * LnExtended(x) +
                                  static_cast<long double>(b) * LnExtended(xc) +
                                  LnGammaExtended(static_cast<long double>(a) + b) -
                                  LnGammaExtended(a) - LnGammaExtended(b) + LnExtended(w / a);
            t = ExpOfLogProbability(e);
        }
        if (MathErrorCode == FOk) MathErrorCode = fracCode;
    }

    if (flipped) return t <= MachineEpsilon ? 0.9999999999999998 : 1.0 - t;
    return t;
}

double FisherUpperTail(int Nu1, int Nu2, double F) {
    MathErrorCode = FOk;
    if (Nu1 <= 0 || Nu2 <= 0 || F <= 0.0) return SetMathError(FDomain, 0.0);
    const double n1 = Nu1;
    const double n2 = Nu2;
    // For F near the top of the double range n1 * F would overflow; the argument, which
    // is then tiny but representable, is formed in extended precision instead.
    const double x = F > DBL_MAX / n1
                         ? static_cast<double>(n2 / (n2 + static_cast<long double>(n1) * F))
                         : n2 / (n2 + n1 * F);
    return IncompleteBeta(0.5 * n2, 0.5 * n1, x);
}

// Bound of the quantile's bisection: far more halvings than a double's 53 bits need.
constexpr int StudentBisections = 200;

double StudentQuantile(int df, double confidence) {
    if (df < 1 || !(confidence > 0.0 && confidence < 1.0)) return 0.0;
    const double alpha = 1.0 - confidence;
    FpFlagsScope flags;
    auto tail = [&](double t) { return FisherUpperTail(1, df, t * t); };
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 64 && tail(hi) > alpha; ++k) {
        lo = hi;
        hi *= 2.0;
    }
    for (int k = 0; k < StudentBisections && hi - lo > 1e-15 * hi; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        if (tail(mid) > alpha)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace tavelo
