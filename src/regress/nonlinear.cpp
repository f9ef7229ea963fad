// Non-linear least squares: the fit driver on the Marquardt minimiser, with the
// residual-sum-of-squares objective and the Gauss-Newton gradient and matrix callbacks.
// The data of the fit in progress are copied into a workspace of the calling thread,
// which the callbacks read.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <utility>

#include "numeric/fpfault.h"
#include "regress/regress.h"

namespace tavelo {

namespace {

struct NonlinearFitState {
    int N = 0;
    TVector X, Y, W, Ycalc;
    TVector Bmin, Bmax;
    int FirstPar = 0;
    int LastPar = -1;
    TRegFunc Func;
    TDerivProc Deriv;
    const TBatchModel* Batch = nullptr; // fast path, when set and its Values are; the
                                        // caller's, for the duration of the fit
    bool StopAtFault = false;
    bool RejectFaultyPoints = false;
    int Held = -1;
    NonlinearFitCounts Counts;
    TVector BatchYcalc; // values of the fast path before they are taken over
    TMatrix BatchD;     // derivatives of the fast path, D[j][i]
    TVector D;          // derivatives at one point
    TVector R;          // residuals at the points
};

// One workspace per thread, its rows kept from fit to fit: fits running side by
// side each have their own.
NonlinearFitState& Fit() {
    thread_local NonlinearFitState state;
    return state;
}

// Magnitudes up to which the difference Y - Ycalc cannot overflow.
constexpr double SafeOperand = 1E300;
// Residuals below this size square to below 1E32: no overflow.
constexpr double CapResidual = 1E16;
// Weights up to this size times a square below 1E32 stay finite.
constexpr double SafeWeight = 1E270;

// Weighted (or plain) squared residual W.(Y - Yc)^2, computed without overflow. Returns
// false when the term alone is certain to put the sum past OutOfBoundsValue; the caller
// then answers OutOfBoundsValue, as it would after adding the term.
bool SquaredTerm(double Y, double Yc, double W, bool Weighted, double& Term) {
    // r = Y - Yc; with huge operands via the half difference, which cannot overflow.
    double r = 0.0;
    double logAbsR = 0.0; // ln|r|, used for huge residuals only
    bool huge = false;
    if (std::islessequal(std::fabs(Y), SafeOperand) &&
        std::islessequal(std::fabs(Yc), SafeOperand)) {
        r = Y - Yc;
        huge = std::isgreaterequal(std::fabs(r), CapResidual);
        if (huge) logAbsR = std::log(std::fabs(r));
    } else {
        const double h = 0.5 * Y - 0.5 * Yc;
        huge = std::isgreaterequal(std::fabs(h), 0.5 * CapResidual);
        if (huge) logAbsR = std::log(std::fabs(h)) + std::log(2.0);
        r = huge && std::fabs(h) > SafeOperand ? h : 2.0 * h;
    }

    if (!huge) {
        const double r2 = r * r;
        if (!Weighted) {
            Term = r2;
            return true;
        }
        if (W > SafeWeight && r2 >= 1.0) return false;
        Term = W * r2;
        return true;
    }

    if (!Weighted) return false;
    if (W == 0.0) {
        Term = 0.0;
        return true;
    }
    if (W > 0.0) {
        // Decide by logarithms with a margin; below it the product stays finite and the
        // caller's test against the cap decides.
        if (std::log(W) + 2.0 * logAbsR > std::log(OutOfBoundsValue) + 1.0) return false;
        Term = W * r * r;
        return true;
    }
    Term = W * r * r; // negative weight: an unguarded product like any other arithmetic
    return true;
}

// The careful sum over the points in order, each term guarded, stopping as soon as
// the sum passes the cap; the predicted values are taken over point by point (from
// the fast path's row, or from Func), so that a sum stopped early leaves the later
// points as they were. Reached receives the last point taken.
double CarefulSum(NonlinearFitState& s, const TVector& B, bool Weighted, bool FromRow,
                  int& Reached) {
    double SS = 0.0;
    for (int i = FirstPoint; i <= s.N; ++i) {
        Reached = i;
        s.Ycalc[i] = FromRow ? s.BatchYcalc[i] : s.Func(B, s.X[i]);
        double term = 0.0;
        if (!SquaredTerm(s.Y[i], s.Ycalc[i], Weighted ? s.W[i] : 1.0, Weighted, term))
            return OutOfBoundsValue;
        SS += term;
        if (std::isgreater(SS, OutOfBoundsValue)) return OutOfBoundsValue;
    }
    return SS;
}

double SumSqOf(const TVector& B, bool Weighted) {
    if (ParamsOutOfBounds(B)) return OutOfBoundsValue;
    NonlinearFitState& s = Fit();
    // The fast path evaluates every point before the sum is formed; the flags
    // before the row are kept to tell the row's own faults (see below). Its
    // arithmetic is the vector unit's, whose flags alone are read: the cheap read.
    int before = 0;
    bool batch = false;
    if (s.Batch && s.Batch->Values) {
        before = VectorFpFlags();
        batch = s.Batch->Values(B, s.BatchYcalc);
    }
    if (batch && !Weighted) {
        // When no operand is huge and no residual reaches CapResidual, no difference,
        // square or partial sum can overflow or pass the cap (a partial sum stays below
        // N.1E32 and only the final one is tested): the plain sum in the same order is
        // the sum of the careful loop, which handles every other case.
        double plain = 0.0;
        bool ordinary = true;
        for (int i = FirstPoint; i <= s.N; ++i) {
            const double y = s.Y[i], yc = s.BatchYcalc[i], r = y - yc;
            if (!(std::fabs(y) <= SafeOperand && std::fabs(yc) <= SafeOperand &&
                  std::fabs(r) < CapResidual)) {
                ordinary = false;
                break;
            }
            plain += r * r;
        }
        if (ordinary && !std::isgreater(plain, OutOfBoundsValue)) {
            // The row becomes the fitted values (both rows hold 0..N; the
            // next evaluation writes the other one afresh).
            std::swap(s.Ycalc, s.BatchYcalc);
            return plain;
        }
    }
    int reached = 0;
    const double SS = CarefulSum(s, B, Weighted, batch, reached);
    // The sum stopped before the row's last point, and the row raised a fault: it may
    // belong to a point the sum never reaches, which point by point is never
    // evaluated. The row's flags are taken back and the values formed again point by
    // point, in order, as far as the sum goes, raising exactly the faults of the
    // points it reaches. (Where the sum takes every point, the row's faults are those
    // of the points themselves.)
    constexpr int Faults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    if (batch && reached < s.N && (VectorFpFlags() & Faults & ~before) != 0) {
        SetVectorFpFlags(before);
        return CarefulSum(s, B, Weighted, false, reached);
    }
    return SS;
}

double SumSq(const TVector& B, bool Weighted) {
    NonlinearFitState& s = Fit();
    ++s.Counts.Evaluations;
    const double ss = SumSqOf(B, Weighted);
    if (s.RejectFaultyPoints && FpFaultPending()) {
        ClearFpFaults();
        return OutOfBoundsValue;
    }
    if (s.StopAtFault && FpFaultPending()) CheckFpFaults();
    return ss;
}

void HessGradOf(const TVector& B, int Lb, int Ub, TVector& G, TMatrix& H, bool Weighted) {
    NonlinearFitState& s = Fit();
    TVector& D = s.D;
    AllocVector(D, Ub);
    for (int j = Lb; j <= Ub; ++j) {
        G[j] = 0.0;
        for (int k = j; k <= Ub; ++k)
            H[j][k] = 0.0;
    }
    const bool batch = s.Batch && s.Batch->Derivs && s.Batch->Derivs(B, s.Ycalc, s.BatchD);
    if (batch) {
        // The fast path's rows, one sum at a time over the points in order:
        // the same operations in the same order as point by point below, with
        // each sum held in a register instead of the matrix.
        TVector& r = s.R;
        for (int i = FirstPoint; i <= s.N; ++i)
            r[i] = s.Y[i] - s.Ycalc[i];
        for (int j = Lb; j <= Ub; ++j) {
            const double* dj = s.BatchD[j].data();
            double g = G[j];
            if (Weighted)
                for (int i = FirstPoint; i <= s.N; ++i)
                    g = g - s.W[i] * dj[i] * r[i];
            else
                for (int i = FirstPoint; i <= s.N; ++i)
                    g = g - dj[i] * r[i];
            G[j] = g;
            for (int k = j; k <= Ub; ++k) {
                const double* dk = s.BatchD[k].data();
                double h = H[j][k];
                if (Weighted)
                    for (int i = FirstPoint; i <= s.N; ++i)
                        h = h + s.W[i] * dj[i] * dk[i];
                else
                    for (int i = FirstPoint; i <= s.N; ++i)
                        h = h + dj[i] * dk[i];
                H[j][k] = h;
            }
        }
    }
    for (int i = FirstPoint; !batch && i <= s.N; ++i) {
        const double r = s.Y[i] - s.Ycalc[i];
        s.Deriv(s.Func, B, D, s.X[i], s.Ycalc[i]);
        if (Weighted) {
            const double w = s.W[i];
            for (int j = Lb; j <= Ub; ++j) {
                G[j] = G[j] - w * D[j] * r;
                for (int k = j; k <= Ub; ++k)
                    H[j][k] = H[j][k] + w * D[j] * D[k];
            }
        } else {
            for (int j = Lb; j <= Ub; ++j) {
                G[j] = G[j] - D[j] * r;
                for (int k = j; k <= Ub; ++k)
                    H[j][k] = H[j][k] + D[j] * D[k];
            }
        }
    }
    for (int j = Lb; j <= Ub; ++j)
        for (int k = j + 1; k <= Ub; ++k)
            H[k][j] = H[j][k];
}

void HessGrad(const TVector& B, int Lb, int Ub, TVector& G, TMatrix& H, bool Weighted) {
    NonlinearFitState& s = Fit();
    ++s.Counts.Jacobians;
    HessGradOf(B, Lb, Ub, G, H, Weighted);
    if (s.StopAtFault && FpFaultPending()) CheckFpFaults();
    if (s.Held >= Lb && s.Held <= Ub) {
        const int h = s.Held;
        for (int j = Lb; j <= Ub; ++j)
            H[h][j] = H[j][h] = 0.0;
        H[h][h] = 1.0;
        G[h] = 0.0;
    }
}

int FitNonlin(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X, const TVector& Y,
              const TVector* W, int N, int FirstPar, int LastPar, int MaxIter, double Tol,
              TVector& B, const TVector& B_min, const TVector& B_max, TMatrix& V,
              const NonlinearFitControl& Control, NonlinearFitCounts* Counts) {
    const TBatchModel* Batch = Control.Batch;
    NonlinearFitState& s = Fit();
    s.N = N;
    AllocVector(s.X, N);
    AllocVector(s.Y, N);
    AllocVector(s.Ycalc, N);
    CopyVector(s.X, X, FirstPoint, N);
    CopyVector(s.Y, Y, FirstPoint, N);
    if (W != nullptr) {
        AllocVector(s.W, N);
        CopyVector(s.W, *W, FirstPoint, N);
    } else {
        s.W.clear();
    }
    AllocVector(s.Bmin, LastPar);
    AllocVector(s.Bmax, LastPar);
    CopyVector(s.Bmin, B_min, FirstPar, LastPar);
    CopyVector(s.Bmax, B_max, FirstPar, LastPar);
    s.FirstPar = FirstPar;
    s.LastPar = LastPar;
    s.Func = Func;
    s.Deriv = Deriv;
    s.Batch = Batch;
    s.StopAtFault = Control.StopAtFault || Control.RejectFaultyPoints;
    s.RejectFaultyPoints = Control.RejectFaultyPoints;
    s.Held = Control.Held;
    s.Counts = NonlinearFitCounts{};
    if (Batch != nullptr && Batch->Values) {
        AllocVector(s.BatchYcalc, N);
        AllocMatrix(s.BatchD, LastPar, N);
        AllocVector(s.R, N);
    }
    // The caller's fast path is not kept beyond the fit, also when the minimiser throws;
    // the counts reach the caller either way.
    struct ForgetBatch {
        NonlinearFitState& state;
        NonlinearFitCounts* counts;
        ~ForgetBatch() {
            state.Batch = nullptr;
            state.StopAtFault = false;
            state.RejectFaultyPoints = false;
            state.Held = -1;
            if (counts != nullptr) *counts = state.Counts;
        }
    } forget{s, Counts};

    double Fmin = 0.0;
    const int code = W == nullptr
                         ? MinimizeMarquardt(SumSqResiduals, ResidualHessGrad, B, FirstPar, LastPar,
                                             MaxIter, Tol, Fmin, V)
                         : MinimizeMarquardt(SumSqResidualsWeighted, ResidualHessGradWeighted, B,
                                             FirstPar, LastPar, MaxIter, Tol, Fmin, V);
    if (code == OptOk && Control.Held >= FirstPar && Control.Held <= LastPar)
        for (int j = FirstPar; j <= LastPar; ++j)
            V[Control.Held][j] = V[j][Control.Held] = 0.0;
    return code;
}

} // namespace

bool ParamsOutOfBounds(const TVector& B) {
    const NonlinearFitState& s = Fit();
    for (int j = s.FirstPar; j <= s.LastPar; ++j) {
        if (!std::isgreaterequal(B[j], s.Bmin[j]) || std::isgreater(B[j], s.Bmax[j])) return true;
    }
    return false;
}

double SumSqResiduals(const TVector& B) {
    return SumSq(B, false);
}

double SumSqResidualsWeighted(const TVector& B) {
    return SumSq(B, true);
}

void ResidualHessGrad(const TObjectiveFunc& /*Objective*/, const TVector& B, int Lb, int Ub,
                      TVector& G, TMatrix& H) {
    HessGrad(B, Lb, Ub, G, H, false);
}

void ResidualHessGradWeighted(const TObjectiveFunc& /*Objective*/, const TVector& B, int Lb, int Ub,
                              TVector& G, TMatrix& H) {
    HessGrad(B, Lb, Ub, G, H, true);
}

int FitNonlinear(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X, const TVector& Y,
                 int N, int FirstPar, int LastPar, int MaxIter, double Tol, TVector& B,
                 const TVector& B_min, const TVector& B_max, TMatrix& V,
                 const NonlinearFitControl& Control, NonlinearFitCounts* Counts) {
    return FitNonlin(Func, Deriv, X, Y, nullptr, N, FirstPar, LastPar, MaxIter, Tol, B, B_min,
                     B_max, V, Control, Counts);
}

int FitNonlinearWeighted(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X,
                         const TVector& Y, const TVector& W, int N, int FirstPar, int LastPar,
                         int MaxIter, double Tol, TVector& B, const TVector& B_min,
                         const TVector& B_max, TMatrix& V, const NonlinearFitControl& Control,
                         NonlinearFitCounts* Counts) {
    return FitNonlin(Func, Deriv, X, Y, &W, N, FirstPar, LastPar, MaxIter, Tol, B, B_min, B_max, V,
                     Control, Counts);
}

} // namespace tavelo
