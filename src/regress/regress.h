// Least-squares regression: closed-form straight line, general linear and polynomial
// fits by singular value decomposition, the non-linear least-squares driver on the
// Marquardt minimiser, and the goodness-of-fit statistics. Data points live at
// indexes FirstPoint..N of every data vector; index 0 carries no point.
#pragma once

#include <functional>
#include <limits>

#include "numeric/matrices.h"
#include "numeric/optim.h"

namespace tavelo {

inline constexpr int FirstPoint = 1;             // index of the first data point
inline constexpr double OutOfBoundsValue = 1E30; // objective outside the bounds or when capped

// Model function of a non-linear fit: y at x for the parameters B.
using TRegFunc = std::function<double(const TVector& B, double X)>;
// Derivative routine: fills D[FirstPar..LastPar] with dy/dB[j] at X, where Y is the model
// value Func(B, X) already computed by the caller.
using TDerivProc =
    std::function<void(const TRegFunc& Func, const TVector& B, TVector& D, double X, double Y)>;

// Optional fast path of a non-linear fit: the model evaluated at every point of the
// fit's data in one call. Values fills Ycalc[FirstPoint..N] with Func(B, X[i]);
// Derivs fills D[j][i] (j = FirstPar..LastPar, i = FirstPoint..N) with what Deriv would
// give at X[i], Ycalc[i] being passed as the model value (as the Gauss-Newton callback
// passes the values of the most recent objective evaluation). Both must compute what
// Func and Deriv compute, up to rounding, and raise no arithmetic fault at a point where
// those would not raise it (the objective itself sees to points its sum never reaches,
// see SumSqResiduals); either may decline parameters it does not handle by returning false,
// and the evaluation then goes point by point through Func or Deriv. An empty Values
// means no fast path.
struct TBatchModel {
    std::function<bool(const TVector& B, TVector& Ycalc)> Values;
    std::function<bool(const TVector& B, const TVector& Ycalc, TMatrix& D)> Derivs;
};

// Goodness of fit, filled by RegressionStats.
struct FitStatistics {
    double ResidualVariance = 0.0; // SSE / (n - p)
    double RSquared = 0.0;         // SSR / SST (explained over total, may exceed 1)
    double AdjustedRSquared = 0.0; // 1 - (1 - RSquared).(n - 1)/(n - p)
    double FRatio = 0.0;           // (SSR / (p - 1)) / ResidualVariance
    double FProbability = 0.0;     // P(F(p - 1, n - p) > FRatio)
};

// ---- Linear least squares ------------------------------------------------------------

// Straight line y = B[0] + B[1].x over points FirstPoint..N from the sums Sw, Sx, Sy,
// Sxx, Sxy (weighted: each term times W[k]). D = Sw.Sxx - Sx^2; V (2x2 at 0..1) gets
// [[Sxx, -Sx], [-Sx, Sw]] / D, B = V.(Sy, Sxy). Returns 0, or MatSingular (-1) when D is
// not > 0 (no spread in X, no points, all weights 0); B and V are then unchanged.
int FitStraightLine(const TVector& X, const TVector& Y, int N, TVector& B, TMatrix& V);
int FitStraightLineWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, TVector& B,
                            TMatrix& V);

// Linear least squares y = [B[0] +] sum_j B[j].X[j][k], regressors X[j][k] for
// j = 1..Nvar, points k = FirstPoint..N, solved by SVD. The rank is decided on the
// design with each column scaled to unit norm (by a power of two): singular values
// below n.MachineEpsilon times the largest count as 0. At full rank the scaled system is
// solved, refined with extended-precision residuals, then on the normal equations with a
// double-double normal residual from the data as given (exact powers of X for a
// polynomial, the weights themselves), and unscaled; otherwise the
// design as given is solved with its small singular values set to 0 (minimum-norm
// solution). ConsTerm adds the intercept B[0]; without it B[0] is untouched. V gets
// (A^T A)^-1 (weighted: (A^T W A)^-1) over the coefficient indexes. Returns 0, or the
// negative code of DecomposeSvd, in which case B and V are unchanged.
int FitLinearModel(const TMatrix& X, const TVector& Y, int N, int Nvar, bool ConsTerm, TVector& B,
                   TMatrix& V);
int FitLinearModelWeighted(const TMatrix& X, const TVector& Y, const TVector& W, int N, int Nvar,
                           bool ConsTerm, TVector& B, TMatrix& V);

// Polynomial y = sum_{i=0..Deg} B[i].x^i by FitLinearModel on the powers x..x^Deg with
// an intercept; V over 0..Deg. Returns the code of FitLinearModel.
int FitPolynomial(const TVector& X, const TVector& Y, int N, int Deg, TVector& B, TMatrix& V);
int FitPolynomialWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, int Deg,
                          TVector& B, TMatrix& V);

// ---- Non-linear least squares --------------------------------------------------------

// How a non-linear fit evaluates its model, beyond the function and derivative routines.
struct NonlinearFitControl {
    // The fast path, when set and its Values are: the objective and the
    // Gauss-Newton callback evaluate the model through it instead of calling Func
    // and Deriv point by point.
    const TBatchModel* Batch = nullptr;
    // An arithmetic fault raised by an objective evaluation or a Gauss-Newton
    // matrix ends the fit at once with ArithmeticFault, instead of running on to
    // the minimiser's end (where the caller's test of the flags would report it
    // with the same outcome, a failed fit).
    bool StopAtFault = false;
    // An arithmetic fault raised by an objective evaluation makes that trial
    // point worthless (the objective answers OutOfBoundsValue, as for a point
    // outside the bounds, and the flags are cleared): the line search and the
    // damping then take a shorter step. A fault in a Gauss-Newton matrix still
    // ends the fit as with StopAtFault, which this implies.
    bool RejectFaultyPoints = false;
    // A parameter held where it starts (-1: none): its row and column of the
    // Gauss-Newton matrix are those of the identity and its gradient is zero,
    // so that every step leaves it as it is while the others are fitted. Its
    // row and column of V are zero: the fit does not estimate it.
    int Held = -1;
};

// What a non-linear fit did.
struct NonlinearFitCounts {
    int Evaluations = 0; // objective evaluations
    int Jacobians = 0;   // Gauss-Newton matrices formed (one per accepted or tried iteration)
};

// Minimises sum_k (Y[k] - Func(B, X[k]))^2 (weighted: times W[k]) over B[FirstPar..LastPar]
// with MinimizeMarquardt (MaxIter iterations, parameter tolerance Tol), starting from B.
// A parameter outside [B_min[j], B_max[j]] makes the objective OutOfBoundsValue. The data,
// bounds and routines are copied into a workspace of the calling thread for the callbacks
// below (one fit at a time per thread; fits on different threads do not meet). B gets the
// minimiser's last point, also on failure; V (caller-allocated over the parameter
// indexes) the inverse of J^T J (weighted: J^T W J) at the solution. Returns
// the minimiser's code: OptOk, OptSingular, OptBigLambda or OptNonConv. Counts, when
// given, receives what the fit did.
int FitNonlinear(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X, const TVector& Y,
                 int N, int FirstPar, int LastPar, int MaxIter, double Tol, TVector& B,
                 const TVector& B_min, const TVector& B_max, TMatrix& V,
                 const NonlinearFitControl& Control = {}, NonlinearFitCounts* Counts = nullptr);
int FitNonlinearWeighted(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X,
                         const TVector& Y, const TVector& W, int N, int FirstPar, int LastPar,
                         int MaxIter, double Tol, TVector& B, const TVector& B_min,
                         const TVector& B_max, TMatrix& V, const NonlinearFitControl& Control = {},
                         NonlinearFitCounts* Counts = nullptr);

// What RefineLeastSquares did.
struct RefineCounts {
    int Iterations = 0;                                   // Jacobians formed
    int Evaluations = 0;                                  // residual sums evaluated
    double Sum = std::numeric_limits<double>::infinity(); // the residual sum at B on return
};

// Moves B[FirstPar..LastPar] down sum_k (Y[k] - Func(B, X[k]))^2 by Levenberg-Marquardt
// steps solved through the orthogonal factorisation of the Jacobian with its columns
// scaled (by the largest norm each has had): its Householder triangular factor, with
// the damping rows rotated into it (Givens) for each trial step, not the normal
// equations: in a flat valley of the sum, where the columns are nearly dependent, the
// normal equations square their condition and lose the step's direction, so that a fit
// crawls or stops at a singular step, while the factorisation keeps it. The damping
// starts at 1e-3 of the largest squared singular value of the scaled Jacobian and
// follows the ratio of the actual to the predicted fall (Nielsen's rule). A trial point outside
// [B_min, B_max], or whose sum is not finite or raises an arithmetic fault, is a
// rejected step. Ends after MaxIter Jacobians, when a step would change the sum or
// the scaled parameters by less than a relative 1e-14 or 1e-13, after 40 rejected
// steps in a row, or where the Jacobian cannot be formed; at once, when the undamped
// step at B predicts a fall of the sum below the share Worth of it. B only ever moves
// to a lower sum. The model is evaluated through Batch where it is given and takes the
// parameters; where it declines the parameters at B, the Jacobian is formed through it
// at B moved by a few units in the last place (the Jacobian only steers the steps)
// before point by point. The caller's floating-point flags are as they were on return.
RefineCounts RefineLeastSquares(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X,
                                const TVector& Y, int N, int FirstPar, int LastPar, int MaxIter,
                                TVector& B, const TVector& B_min, const TVector& B_max,
                                const TBatchModel* Batch = nullptr, double Worth = 0.0);

// Objective of the fit in progress: OutOfBoundsValue when ParamsOutOfBounds(B); otherwise
// stores Func(B, X[i]) as the predicted values and sums the squared (weighted) residuals,
// stopping and answering OutOfBoundsValue as soon as the sum exceeds 1E30 (a term that
// would overflow is capped the same way, without raising an arithmetic fault).
// Through the fast path the values of every point are formed before the sum; so
// that a fault at a point the sum never reaches cannot count, the row is
// evaluated with the flags held aside, and when it raises a fault the values are
// formed again point by point, in order, as far as the sum goes.
double SumSqResiduals(const TVector& B);
double SumSqResidualsWeighted(const TVector& B);

// Gauss-Newton gradient and matrix from the residuals of the most recent objective
// evaluation: G[j] = -sum_i D_ij.r_i, H[j][k] = sum_i D_ij.D_ik (weighted: times W[i]) for
// Lb <= j, k <= Ub, D from the derivative routine. Objective is not used.
void ResidualHessGrad(const TObjectiveFunc& Objective, const TVector& B, int Lb, int Ub, TVector& G,
                      TMatrix& H);
void ResidualHessGradWeighted(const TObjectiveFunc& Objective, const TVector& B, int Lb, int Ub,
                              TVector& G, TMatrix& H);

// True at the first j = FirstPar..LastPar with B[j] not >= B_min[j] (NaN is out) or
// B[j] > B_max[j]; bounds of the fit in progress. The bounds themselves are inside.
bool ParamsOutOfBounds(const TVector& B);

// ---- Statistics ----------------------------------------------------------------------

// n = N - FirstPoint + 1 points, p = LastPar - FirstPar + 1 parameters. p >= n gives
// ResidualVariance 0, RSquared 1, AdjustedRSquared 0, FRatio 0, FProbability 1.
// Otherwise, with Ybar the unweighted mean of Y: SST, SSR, SSE (weighted: terms times
// W[i]), RSquared = SSR/SST, AdjustedRSquared = 1 - (1 - RSquared)(n - 1)/(n - p),
// ResidualVariance = SSE/(n - p), FRatio = (SSR/(p - 1))/ResidualVariance with its upper
// F tail, or MaxNum and 0 when ResidualVariance is 0. Then scales V[FirstPar..LastPar]^2
// by ResidualVariance (upper triangle, mirrored to the lower). A zero divisor (all Y
// equal, so SST = 0; or p = 1) throws ArithmeticFault with the text of the fault the
// division raises (0/0 invalid operation, x/0 division by zero), as does an overflow in
// the sums; Stats and V are then unchanged. Flags raised before the call are kept.
void RegressionStats(const TVector& Y, const TVector& Ycalc, int N, int FirstPar, int LastPar,
                     TMatrix& V, FitStatistics& Stats);
void RegressionStatsWeighted(const TVector& Y, const TVector& Ycalc, const TVector& W, int N,
                             int FirstPar, int LastPar, TMatrix& V, FitStatistics& Stats);

} // namespace tavelo
