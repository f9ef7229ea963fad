// Marquardt minimiser with golden-section line search along the damped Gauss-Newton
// direction, and the one-dimensional bracketing and golden-section routines under it.
#include "numeric/optim.h"

#include "numeric/fpfault.h"
#include "numeric/gaussjordan.h"

#include <cmath>
#include <utility>

namespace tavelo {

namespace {

// Abscissae beyond this magnitude end the bracket expansion: the next expansion step
// could otherwise overflow.
constexpr double BracketMaxAbscissa = 1E300;

// State of the line search in progress, read by LineObjective.
struct LineSearchState {
    TVector X0; // start point
    TVector DX; // direction
    TVector Xt; // trial point
    int Lb = 0;
    int Ub = -1;
    TObjectiveFunc Objective;
};

// One per thread: minimisations running side by side each have their own.
LineSearchState& LineState() {
    thread_local LineSearchState state;
    return state;
}

// Evaluates Objective at X without letting the evaluation leave an arithmetic-fault
// flag behind: the flags are restored to what they were before the call. Used for the
// check after the final undamped step, which only decides whether that step is kept.
double ProbeObjective(const TObjectiveFunc& Objective, const TVector& X) {
    FpFlagsScope scope;
    const double value = Objective(X);
    return FpFaultPending() ? std::nan("") : value;
}

} // namespace

bool ParametersConverged(const TVector& Xold, const TVector& X, int Lb, int Ub, double Tol) {
    for (int i = Lb; i <= Ub; ++i) {
        const double limit = std::fmax(Tol * std::fabs(Xold[i]), Tol);
        // Written so that a NaN difference counts as not converged.
        if (!(std::fabs(X[i] - Xold[i]) < limit)) return false;
    }
    return true;
}

namespace {

// The objective's value at abscissa 0 when the caller knows it already (the line search
// starts where the previous one ended), so that it is not evaluated again.
struct KnownValue {
    bool known = false;
    double value = 0.0;
};

double EvaluateAt(const TFunc& Func, double X, const KnownValue& AtZero) {
    return AtZero.known && X == 0.0 ? AtZero.value : Func(X);
}

int Bracket(const TFunc& Func, double& A, double& B, double& C, double& Fa, double& Fb, double& Fc,
            const KnownValue& AtZero) {
    if (A > B) std::swap(A, B);
    Fa = EvaluateAt(Func, A, AtZero);
    Fb = EvaluateAt(Func, B, AtZero);
    C = B;
    Fc = Fb;
    if (!std::isfinite(Fa) || !std::isfinite(Fb)) return OptNonConv;
    if (Fb > Fa) {
        std::swap(A, B);
        std::swap(Fa, Fb);
    }
    if (!(std::fabs(A) <= BracketMaxAbscissa && std::fabs(B) <= BracketMaxAbscissa))
        return OptNonConv;
    C = B + GoldenRatio * (B - A);
    Fc = Func(C);
    int steps = 0;
    while (std::isfinite(Fc) && Fc < Fb) {
        if (++steps > BracketMaxSteps || std::fabs(C) > BracketMaxAbscissa) return OptNonConv;
        A = B;
        Fa = Fb;
        B = C;
        Fb = Fc;
        C = B + GoldenRatio * (B - A);
        Fc = Func(C);
    }
    if (!std::isfinite(Fc)) return OptNonConv;
    if (A > C) {
        std::swap(A, C);
        std::swap(Fa, Fc);
    }
    return OptOk;
}

int GoldenSection(const TFunc& Func, double A, double B, int MaxIter, double Tol, double& Xmin,
                  double& Ymin, const KnownValue& AtZero) {
    if (Tol < GoldenTolFloor) Tol = GoldenTolFloor;
    double C = 0.0, Fa = 0.0, Fb = 0.0, Fc = 0.0;
    if (Bracket(Func, A, B, C, Fa, Fb, Fc, AtZero) != OptOk) {
        // B holds the lowest value seen unless that value itself is not finite.
        if (std::isfinite(Fb) || !std::isfinite(Fa)) {
            Xmin = B;
            Ymin = Fb;
        } else {
            Xmin = A;
            Ymin = Fa;
        }
        return OptNonConv;
    }

    double X0 = A, X1 = 0.0, X2 = 0.0, X3 = C, F1 = 0.0, F2 = 0.0;
    if (B - A < C - B) {
        X1 = B;
        F1 = Fb;
        X2 = B + GoldenFraction * (C - B);
        F2 = Func(X2);
    } else {
        X2 = B;
        F2 = Fb;
        X1 = B - GoldenFraction * (B - A);
        F1 = Func(X1);
    }

    int Iter = 0;
    while (Iter <= MaxIter && std::fabs(X3 - X0) > Tol * (std::fabs(X1) + std::fabs(X2))) {
        if (std::isless(F2, F1)) {
            X0 = X1;
            X1 = X2;
            F1 = F2;
            X2 = X1 + GoldenFraction * (X3 - X1);
            F2 = Func(X2);
        } else {
            X3 = X2;
            X2 = X1;
            F2 = F1;
            X1 = X2 - GoldenFraction * (X2 - X0);
            F1 = Func(X1);
        }
        ++Iter;
    }

    if (std::isless(F1, F2)) {
        Xmin = X1;
        Ymin = F1;
    } else {
        Xmin = X2;
        Ymin = F2;
    }
    return Iter > MaxIter ? OptNonConv : OptOk;
}

} // namespace

int BracketMinimum(const TFunc& Func, double& A, double& B, double& C, double& Fa, double& Fb,
                   double& Fc) {
    return Bracket(Func, A, B, C, Fa, Fb, Fc, KnownValue{});
}

int GoldenSectionSearch(const TFunc& Func, double A, double B, int MaxIter, double Tol,
                        double& Xmin, double& Ymin) {
    return GoldenSection(Func, A, B, MaxIter, Tol, Xmin, Ymin, KnownValue{});
}

double LineObjective(double R) {
    LineSearchState& s = LineState();
    for (int i = s.Lb; i <= s.Ub; ++i)
        s.Xt[i] = s.X0[i] + R * s.DX[i];
    return s.Objective(s.Xt);
}

namespace {

int LineSearch(const TObjectiveFunc& Objective, TVector& X, const TVector& DeltaX, int Lb, int Ub,
               int MaxIter, double Tol, double& Fmin, const KnownValue& AtStart) {
    LineSearchState& s = LineState();
    AllocVector(s.X0, Ub);
    AllocVector(s.DX, Ub);
    AllocVector(s.Xt, Ub);
    s.Lb = Lb;
    s.Ub = Ub;
    s.Objective = Objective;
    CopyVector(s.X0, X, Lb, Ub);
    CopyVector(s.DX, DeltaX, Lb, Ub);

    double R = 0.0;
    const int Code = GoldenSection(LineObjective, 0.0, 1.0, MaxIter, Tol, R, Fmin, AtStart);
    if (Code == OptOk) {
        for (int i = Lb; i <= Ub; ++i)
            X[i] = X[i] + R * DeltaX[i];
    }
    return Code;
}

} // namespace

int LineMinimize(const TObjectiveFunc& Objective, TVector& X, const TVector& DeltaX, int Lb, int Ub,
                 int MaxIter, double Tol, double& Fmin) {
    return LineSearch(Objective, X, DeltaX, Lb, Ub, MaxIter, Tol, Fmin, KnownValue{});
}

namespace {

// The minimiser's rows and matrices, one set per thread, kept from fit to fit so that
// a fit of a plate's few points does not spend its time allocating them.
struct MarquardtScratch {
    TVector X1, G, DeltaX;
    TMatrix H, A;
};

MarquardtScratch& Scratch() {
    thread_local MarquardtScratch scratch;
    return scratch;
}

} // namespace

int MinimizeMarquardt(const TObjectiveFunc& Objective, const TGradHessProc& GradHess, TVector& X,
                      int Lb, int Ub, int MaxIter, double Tol, double& Fmin, TMatrix& Hinv) {
    DampingSchedule damping;
    MarquardtScratch& scratch = Scratch();
    TVector &X1 = scratch.X1, &G = scratch.G, &DeltaX = scratch.DeltaX;
    TMatrix &H = scratch.H, &A = scratch.A;
    AllocVector(X1, Ub);
    AllocVector(G, Ub);
    AllocVector(DeltaX, Ub);
    AllocMatrix(H, Ub, Ub);
    AllocMatrix(A, Ub, Ub);

    Fmin = Objective(X);
    LineState().Objective = Objective;

    int Iter = 1;
    bool Converged = false;
    bool Done = false;
    int Code = OptOk;
    double Det = 0.0;
    double F1 = Fmin; // value of the last line search

    do {
        CopyVector(X1, X, Lb, Ub);
        GradHess(Objective, X, Lb, Ub, G, H);
        CopyMatrix(A, H, Lb, Lb, Ub, Ub);
        for (int i = Lb; i <= Ub; ++i)
            G[i] = -G[i];

        if (Converged) {
            // Final pass: full undamped step from the converged point; its inverse matrix
            // is the covariance basis. The step is kept only when it does not raise the
            // objective: along a flat valley the undamped step can overshoot far.
            Code = SolveGaussJordan(A, G, Lb, Ub, Hinv, DeltaX, Det);
            if (Code == OptOk) {
                for (int i = Lb; i <= Ub; ++i)
                    X[i] = X1[i] + DeltaX[i];
                const double Fnew = ProbeObjective(Objective, X);
                if (!std::islessequal(Fnew, Fmin)) CopyVector(X, X1, Lb, Ub);
            }
            Done = true;
        } else {
            bool Accepted = false;
            do {
                Accepted = false;
                for (int i = Lb; i <= Ub; ++i)
                    A[i][i] = (1.0 + damping.Lambda()) * H[i][i];
                Code = SolveGaussJordan(A, G, Lb, Ub, Hinv, DeltaX, Det);
                if (Code != OptOk) break;
                CopyVector(X, X1, Lb, Ub);
                // Fmin is the objective at X1, the start of the line (step length 0): the
                // value of the previous line search at the point it moved X to, or the
                // value at the start point. The line search takes it over instead of
                // evaluating it again; the residuals the next Gauss-Newton call reads come
                // from a later evaluation of the search either way.
                Code = LineSearch(Objective, X, DeltaX, Lb, Ub, MarquardtLineMaxIter,
                                  MarquardtLineTol, F1, KnownValue{true, Fmin});
                Accepted = std::isless(F1 - Fmin, MarquardtAcceptTol * Fmin);
                if (!Accepted) damping.Reject();
                if (damping.TooLarge()) Code = OptBigLambda;
            } while (!Accepted && Code == OptOk);
            Converged = ParametersConverged(X1, X, Lb, Ub, Tol);
            // The loop above ends with Code == OptOk only on an accepted line search; on
            // any other code the run ends here and Lambda is not used again.
            if (Accepted) damping.Accept();
            Fmin = F1;
        }

        ++Iter;
        if (Iter > MaxIter) Code = OptNonConv;
    } while (!Done && Code == OptOk);

    return Code;
}

} // namespace tavelo
