#include "models/polynom.h"

#include "numeric/fpfault.h"

#include <cmath>
#include <utility>

namespace tavelo {

double Poly(double X, const TVector& Coef, int Deg) {
    if (Deg < 0) return 0.0;
    double p = Coef[Deg];
    for (int i = Deg - 1; i >= 0; --i)
        p = p * X + Coef[i];
    return p;
}

namespace {

constexpr double Tolerance = 1e-8;

// Bounds of the cubic's root search. A bracket search takes RootBracketUnitSteps
// steps of its base length, then doubles the step each time, for at most
// RootBracketMaxSteps steps: enough to pass any root a double can hold from a base
// step of 1e-9 (2^1100 > 1e308 / 1e-9), after which t or f(t) is no longer
// finite and the search gives up. A bisection halves its bracket at most
// RootBisectMaxSteps times (a double bracket cannot be halved more than about
// 2100 times before the midpoint equals an end, where it stops anyway).
constexpr int RootBracketUnitSteps = 16;
constexpr int RootBracketMaxSteps = 1100;
constexpr int RootBisectMaxSteps = 2200;

// Signs of two values without forming their product (which could overflow).
bool SameSign(double a, double b) {
    return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0);
}
bool OppositeSign(double a, double b) {
    return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

struct Cubic {
    double c0, c1, c2, c3;
    double operator()(double t) const { return c0 + t * (c1 + t * (c2 + t * c3)); }
};

// Outcome of the quadratic: real roots, none, or a fault (a root that is not
// a finite number, as from -c0/c1 with c1 = 0).
enum class QuadraticOutcome { Roots, NoRealRoot, Fault };

QuadraticOutcome SolveQuadraticCore(double c0, double c1, double c2, double& t1, double& t2,
                                    int& count) {
    if (std::fabs(c2) < Tolerance) {
        t1 = t2 = -c0 / c1;
        count = 0;
    } else {
        const double D = c1 * c1 - 4.0 * c2 * c0;
        if (std::fabs(D) < Tolerance) {
            count = 1;
            t1 = t2 = -c1 / 2.0 / c2;
        } else {
            if (D < 0.0) return QuadraticOutcome::NoRealRoot;
            if (std::isnan(D)) return QuadraticOutcome::Fault;
            const double s = std::sqrt(D);
            count = s < Tolerance ? 1 : 2;
            t1 = (-c1 + s) / 2.0 / c2;
            t2 = (-c1 - s) / 2.0 / c2;
        }
    }
    if (!std::isfinite(t1) || !std::isfinite(t2)) return QuadraticOutcome::Fault;
    return QuadraticOutcome::Roots;
}

// Moves t from `start` in steps of `step` (its sign is the direction) until
// `found(t)`: RootBracketUnitSteps steps of `step`, then doubling steps, at most
// RootBracketMaxSteps in all. False when the limit is reached or t or f(t) stops
// being a finite number.
template <class Found>
bool SearchBracket(const Cubic& f, double start, double step, Found found, double& t) {
    t = start;
    for (int k = 1; k <= RootBracketMaxSteps; ++k) {
        t += step;
        const double ft = f(t);
        if (!std::isfinite(t) || !std::isfinite(ft)) return false;
        if (found(ft)) return true;
        if (k >= RootBracketUnitSteps) step *= 2.0;
    }
    return false;
}

// Bisection of f on [a, b]: m is the midpoint of [lo, hi]; lo := m when f(m)
// has the sign of f(lo), else hi := m; until the bracket is narrower than 1e-8,
// the midpoint equals an end (roots beyond about 6.7e7, where neighbouring
// doubles are further apart than 1e-8) or RootBisectMaxSteps halvings. Returns the
// last midpoint.
double BisectCubic(const Cubic& f, double a, double b) {
    double lo = std::fmin(a, b);
    double hi = std::fmax(a, b);
    double m = lo;
    for (int k = 0; k < RootBisectMaxSteps; ++k) {
        // Halves first, so that ends near the largest double cannot overflow.
        m = lo / 2.0 + hi / 2.0;
        if (m <= lo || m >= hi) break;
        if (SameSign(f(m), f(lo)))
            lo = m;
        else
            hi = m;
        if (std::fabs(hi - lo) < Tolerance) break;
    }
    return m;
}

} // namespace

bool SolveQuadratic(double c0, double c1, double c2, double& t1, double& t2, int& count) {
    FpFlagsScope scope;
    return SolveQuadraticCore(c0, c1, c2, t1, t2, count) == QuadraticOutcome::Roots &&
           !FpFaultPending();
}

int SolveCubic(double c0, double c1, double c2, double c3, double& t1, double& t2, double& t3) {
    // Faults inside are this routine's own: a search that runs into values
    // that are not finite gives up, and the flags are put back on return.
    FpFlagsScope scope;
    t1 = t2 = t3 = 0.0;
    const Cubic f{c0, c1, c2, c3};
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(c3))
        return 0;

    double u1 = 0.0, u2 = 0.0;
    int ignored = 0;
    const QuadraticOutcome critical = SolveQuadraticCore(c1, 2.0 * c2, 3.0 * c3, u1, u2, ignored);
    if (critical == QuadraticOutcome::Fault || FpFaultPending()) return 0;

    double a = 0.0, b = 0.0;
    if (critical == QuadraticOutcome::NoRealRoot) {
        // Monotone: step by the leading coefficient to f(a) < 0, then on to f(b) > 0.
        if (!SearchBracket(
                f, 0.0, -c3, [](double fa) { return fa < 0.0; }, a))
            return 0;
        if (!SearchBracket(
                f, a, c3, [](double fb) { return fb > 0.0; }, b))
            return 0;
        t1 = t2 = t3 = BisectCubic(f, a, b);
        return 1;
    }

    if (u1 > u2) std::swap(u1, u2);
    const double f1 = f(u1);
    const double f2 = f(u2);
    if (!std::isfinite(f1) || !std::isfinite(f2)) return 0;
    // In extended precision, so that large turning values cannot overflow.
    const long double P = static_cast<long double>(f1) * static_cast<long double>(f2);

    if (P > Tolerance) {
        // Both turning values on one side: one real root, outside [u1, u2].
        // a and b move outward together until f changes sign between them.
        a = u1;
        b = u2;
        double step = 1.0;
        bool bracketed = false;
        for (int k = 1; k <= RootBracketMaxSteps && !bracketed; ++k) {
            a -= step;
            b += step;
            const double fa = f(a), fb = f(b);
            if (!std::isfinite(fa) || !std::isfinite(fb)) return 0;
            bracketed = OppositeSign(fa, fb);
            if (k >= RootBracketUnitSteps) step *= 2.0;
        }
        if (!bracketed) return 0;
        t1 = t2 = t3 = BisectCubic(f, a, b);
        return 1;
    }
    if (P < -Tolerance) {
        // Three real roots: one left of u1, one between, one right of u2.
        if (!SearchBracket(
                f, u1, -1.0, [&](double fa) { return OppositeSign(fa, f1); }, a))
            return 0;
        if (!SearchBracket(
                f, u2, 1.0, [&](double fb) { return OppositeSign(fb, f2); }, b))
            return 0;
        t1 = BisectCubic(f, a, u1);
        t2 = BisectCubic(f, u1, u2);
        t3 = BisectCubic(f, u2, b);
        return 3;
    }
    // A double root at a turning point. When the search for the other root
    // finds no sign change (both turning values zero: a triple root), the
    // turning point is the one root.
    if (std::fabs(f1) < Tolerance) {
        t1 = t2 = t3 = u1;
        if (!SearchBracket(
                f, u2, 1.0, [&](double fb) { return OppositeSign(fb, f2); }, b))
            return 1;
        t2 = t3 = BisectCubic(f, u2, b);
    } else {
        t1 = t2 = t3 = u2;
        if (!SearchBracket(
                f, u1, -1.0, [&](double fa) { return OppositeSign(fa, f1); }, a))
            return 1;
        t1 = BisectCubic(f, a, u1);
    }
    return 2;
}

} // namespace tavelo
