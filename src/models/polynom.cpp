#include "models/polynom.h"

#include "numeric/fpfault.h"

#include <algorithm>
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

namespace {

// The roots by the steps of the conversion views: the critical points from the
// quadratic with its tolerance, then a bracket search from them. When the
// leading coefficient is below that tolerance (a cubic fitted to points on a
// line or a parabola), the critical point found is the quadratic part's, not
// the cubic's, and the search can pass over roots; AllRealRoots then decides.
int CubicRootsBySteps(const Cubic& f, double& t1, double& t2, double& t3) {
    const double c1 = f.c1, c2 = f.c2, c3 = f.c3;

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

// Sign of f beyond every root towards +infinity (up = true) or -infinity: the
// sign of the highest non-zero term there; 0 when every coefficient above c0
// is 0.
int SignAtInfinity(const Cubic& f, bool up) {
    const double terms[] = {f.c3, f.c2, f.c1};
    const bool odd[] = {true, false, true};
    for (int k = 0; k < 3; ++k)
        if (terms[k] != 0.0) {
            const int sign = terms[k] > 0.0 ? 1 : -1;
            return up || !odd[k] ? sign : -sign;
        }
    return 0;
}

int SignOf(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

// Sign of f(t), also where f(t) itself overflows (a tiny leading coefficient
// puts turning points and roots near the largest doubles): then from
// f(t)/t^2 = c3 t + c2 + c1/t + c0/t^2, which has the same sign. 0 as well
// when that is not a number either.
int SignAt(const Cubic& f, double t) {
    const double v = f(t);
    if (std::isfinite(v)) return SignOf(v);
    return SignOf(f.c3 * t + f.c2 + f.c1 / t + f.c0 / t / t);
}

// Bisection of f on [lo, hi] (f(lo) and f(hi) of opposite signs) down to
// neighbouring doubles, at most RootBisectMaxSteps halvings.
double BisectToAdjacent(const Cubic& f, double lo, double hi) {
    const int signLo = SignAt(f, lo);
    for (int k = 0; k < RootBisectMaxSteps; ++k) {
        const double m = lo / 2.0 + hi / 2.0;
        if (m <= lo || m >= hi) break;
        const int sign = SignAt(f, m);
        if (sign == 0) return m;
        if (sign == signLo)
            lo = m;
        else
            hi = m;
    }
    return std::fabs(f(lo)) <= std::fabs(f(hi)) ? lo : hi; // lo when both overflow
}

// The root of f beyond `from` (where f has sign `signFrom`, not 0) in the
// direction `dir` (+1 or -1), where f tends to the other sign: steps of
// max(1, |from|) that double, at most RootBracketMaxSteps; false when t stops
// being finite first.
bool RootBeyond(const Cubic& f, double from, int signFrom, double dir, double& root) {
    double step = std::fmax(1.0, std::fabs(from));
    double near = from;
    for (int k = 0; k < RootBracketMaxSteps; ++k) {
        const double t = near + dir * step;
        if (!std::isfinite(t)) return false;
        const int sign = SignAt(f, t);
        if (sign != signFrom) {
            root = sign == 0 ? t : BisectToAdjacent(f, std::fmin(near, t), std::fmax(near, t));
            return true;
        }
        near = t;
        step *= 2.0;
    }
    return false;
}

// Every real root of f where f changes sign, and every critical point where f
// is exactly 0, ascending; the count (at most 3). The critical points come
// from f' = 3 c3 t^2 + 2 c2 t + c1 without a tolerance (the root of larger
// magnitude by the formula that does not cancel, the other from their
// product), so that between and beyond them f is monotone; each monotone piece
// whose ends differ in sign holds one root. -1 when a critical point or a
// bracket end is not finite.
int AllRealRoots(const Cubic& f, double roots[3]) {
    double crit[2];
    int critCount = 0;
    if (f.c3 != 0.0) {
        const long double c3 = f.c3, c2 = f.c2, c1 = f.c1;
        const long double disc = c2 * c2 - 3.0L * c3 * c1;
        if (disc > 0.0L) {
            const long double q = -(c2 + (c2 < 0.0L ? -1.0L : 1.0L) * std::sqrt(disc));
            const long double a = q / (3.0L * c3);
            const long double b = q != 0.0L ? c1 / q : a;
            crit[0] = static_cast<double>(std::fmin(a, b));
            crit[1] = static_cast<double>(std::fmax(a, b));
            critCount = crit[0] < crit[1] ? 2 : 1;
        }
    } else if (f.c2 != 0.0) {
        crit[0] = -f.c1 / (2.0 * f.c2);
        critCount = 1;
    }
    for (int k = 0; k < critCount; ++k)
        if (!std::isfinite(crit[k])) return -1;
    if (critCount == 0 && f.c1 == 0.0) return 0; // a constant: no root to list

    int count = 0;
    // The pieces between -infinity, the critical points and +infinity.
    int signLeft = SignAtInfinity(f, false);
    for (int k = 0; k <= critCount; ++k) {
        const bool last = k == critCount;
        const int signRight = last ? SignAtInfinity(f, true) : SignAt(f, crit[k]);
        if (signRight == 0 && !last) {
            roots[count++] = crit[k]; // a root at a critical point
        } else if (signLeft != 0 && signLeft != signRight) {
            double root = 0.0;
            bool found = false;
            if (k == 0 && last) { // monotone throughout: from 0 outward
                const int signZero = SignOf(f.c0);
                if (signZero == 0) {
                    root = 0.0;
                    found = true;
                } else {
                    const double dir = signZero == signLeft ? 1.0 : -1.0;
                    found = RootBeyond(f, 0.0, signZero, dir, root);
                }
            } else if (k == 0) {
                found = RootBeyond(f, crit[0], signRight, -1.0, root);
            } else if (last) {
                found = RootBeyond(f, crit[k - 1], signLeft, 1.0, root);
            } else {
                root = BisectToAdjacent(f, crit[k - 1], crit[k]);
                found = true;
            }
            if (!found) return -1;
            roots[count++] = root;
        }
        signLeft = signRight;
    }
    return count;
}

// Whether the roots the steps found include every root AllRealRoots found:
// each of those lies within a relative 1e-6 (at least 1e-6) of one of them.
bool CoversEveryRoot(const double steps[3], int stepCount, const double roots[3], int count) {
    for (int i = 0; i < count; ++i) {
        bool near = false;
        for (int j = 0; j < stepCount && !near; ++j)
            near = std::fabs(steps[j] - roots[i]) <= 1e-6 * std::fmax(1.0, std::fabs(roots[i]));
        if (!near) return false;
    }
    return true;
}

// Whether f touches 0 at x: |f(x)| at most 1e-8 of the sum of its terms'
// magnitudes (a double root, which no sign change shows).
bool Touches(const Cubic& f, double x) {
    const double scale = std::fabs(f.c0) + std::fabs(f.c1 * x) + std::fabs(f.c2 * x * x) +
                         std::fabs(f.c3 * x * x * x);
    return std::fabs(f(x)) <= 1e-8 * scale;
}

} // namespace

int SolveCubicBySteps(double c0, double c1, double c2, double c3, double& t1, double& t2,
                      double& t3) {
    FpFlagsScope scope;
    t1 = t2 = t3 = 0.0;
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(c3))
        return 0;
    return CubicRootsBySteps(Cubic{c0, c1, c2, c3}, t1, t2, t3);
}

int SolveCubic(double c0, double c1, double c2, double c3, double& t1, double& t2, double& t3) {
    // Faults inside are this routine's own: a search that runs into values
    // that are not finite gives up, and the flags are put back on return.
    FpFlagsScope scope;
    t1 = t2 = t3 = 0.0;
    const Cubic f{c0, c1, c2, c3};
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(c3))
        return 0;

    // The steps' answer stands whenever each of its roots is a root (beside
    // one where f changes sign, or a double root where f touches 0) and it
    // lists every root where f changes sign. Otherwise every such root is
    // listed, with the double roots the steps found.
    double steps[3] = {0.0, 0.0, 0.0};
    const int stepCount = CubicRootsBySteps(f, steps[0], steps[1], steps[2]);
    ClearFpFaults();
    double roots[3] = {0.0, 0.0, 0.0};
    const int count = AllRealRoots(f, roots);
    ClearFpFaults();
    if (count < 0) {
        t1 = steps[0];
        t2 = steps[1];
        t3 = steps[2];
        return stepCount;
    }
    bool stepsHold = stepCount > 0;
    bool holds[3] = {false, false, false};
    for (int j = 0; j < stepCount; ++j) {
        holds[j] = CoversEveryRoot(roots, count, &steps[j], 1) || Touches(f, steps[j]);
        stepsHold = stepsHold && holds[j];
    }
    ClearFpFaults();
    if (stepsHold && CoversEveryRoot(steps, stepCount, roots, count)) {
        t1 = steps[0];
        t2 = steps[1];
        t3 = steps[2];
        return stepCount;
    }
    double merged[3];
    int total = 0;
    for (int i = 0; i < count; ++i)
        merged[total++] = roots[i];
    for (int j = 0; j < stepCount; ++j) {
        const bool known = CoversEveryRoot(merged, total, &steps[j], 1);
        if (holds[j] && !known && total < 3) merged[total++] = steps[j];
    }
    if (total == 0) return 0;
    for (int i = 1; i < total; ++i) // ascending: at most three values
        for (int j = i; j > 0 && merged[j] < merged[j - 1]; --j)
            std::swap(merged[j], merged[j - 1]);
    t1 = merged[0];
    t2 = merged[std::min(1, total - 1)];
    t3 = merged[total - 1];
    return total;
}

} // namespace tavelo
