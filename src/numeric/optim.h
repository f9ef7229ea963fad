// Minimisation of a scalar objective over a parameter vector: a Levenberg-Marquardt
// variant whose damped normal equations only give a search direction, the step length
// along it being found by golden-section line search, plus the one-dimensional helpers.
#pragma once

#include <functional>

#include "numeric/arrays.h"
#include "numeric/damping.h"

namespace tavelo {

// Result codes shared by the minimisers.
inline constexpr int OptOk = 0; // converged
inline constexpr int OptSingular =
    -1; // SolveGaussJordan reported MatSingular (value passed through)
inline constexpr int OptBigLambda = -2; // damping factor Lambda rose above MarquardtMaxLambda
inline constexpr int OptNonConv =
    -3; // iteration limit reached, or the line search found no bracket

inline constexpr double MarquardtAcceptTol = 1E-10; // accept when F1 - Fmin < this * Fmin
inline constexpr int MarquardtLineMaxIter = 100;    // golden-section iterations per line search
inline constexpr double MarquardtLineTol = 0.01;    // golden-section tolerance per line search
inline constexpr double GoldenRatio = 1.6180339887498948482;     // bracket expansion ratio
inline constexpr double GoldenFraction = 0.38196601125010515177; // 2 - golden ratio
inline constexpr double GoldenTolFloor = 1.4901161193847656E-8;  // sqrt(MachineEpsilon)
// Upper bound on the expansions of BracketMinimum before it gives up with OptNonConv.
inline constexpr int BracketMaxSteps = 1000;

// Objective: value to minimise at X[Lb..Ub].
using TObjectiveFunc = std::function<double(const TVector& X)>;
// Fills G[Lb..Ub] and the symmetric H[Lb..Ub][Lb..Ub] at X, scaled alike so that
// H.DeltaX = -G gives the Newton step (e.g. G = -J^T r, H = J^T J for least squares).
using TGradHessProc = std::function<void(const TObjectiveFunc& Objective, const TVector& X, int Lb,
                                         int Ub, TVector& G, TMatrix& H)>;
// Function of one real variable, minimised by the line search.
using TFunc = std::function<double(double X)>;

// Minimises Objective over X[Lb..Ub] (start values in, result out). Each iteration
// solves (H + Lambda.diag(H)).DeltaX = -G and line-searches Objective along DeltaX from
// the iteration's start point; Lambda follows DampingSchedule: it starts at 0.01, grows
// x10 per rejected line search and shrinks x0.1 per iteration (not below the smallest
// normal double, so that rejections can always raise it again). Once the parameters change by less
// than Tol (ParametersConverged), a final pass solves the undamped system, writes its inverse into
// Hinv (caller-allocated, Lb..Ub square) and applies the full step, unless the objective there is
// not <= the converged value, in which case X stays at the converged point. Fmin receives the value
// of the last line search. MaxIter bounds the iterations (the final pass counts as one). Returns
// OptOk, OptSingular, OptBigLambda or OptNonConv (the last replaces any other code once MaxIter is
// exceeded); X holds the last iterate. The objective must depend on X alone: each line search
// starts at the point where the previous one ended (or at the start values), and takes the value
// found there over instead of evaluating it again.
int MinimizeMarquardt(const TObjectiveFunc& Objective, const TGradHessProc& GradHess, TVector& X,
                      int Lb, int Ub, int MaxIter, double Tol, double& Fmin, TMatrix& Hinv);

// Moves X[Lb..Ub] to X + R.DeltaX with R the golden-section minimum of
// Objective(X + R.DeltaX) started from the bracket R = 0..1; Fmin gets its value.
// Returns the code of GoldenSectionSearch; on OptNonConv X is left unchanged.
int LineMinimize(const TObjectiveFunc& Objective, TVector& X, const TVector& DeltaX, int Lb, int Ub,
                 int MaxIter, double Tol, double& Fmin);

// Golden-section minimisation of Func from the two abscissae A and B: brackets a minimum
// (BracketMinimum), then narrows it until |X3 - X0| <= Tol.(|X1| + |X2|), Tol being
// raised to at least GoldenTolFloor. Xmin, Ymin receive the better inner point (ties to
// the right one). Returns OptOk, or OptNonConv when more than MaxIter steps were needed
// (Xmin, Ymin still set as above) or no bracket was found (Xmin, Ymin then the middle
// point of the failed bracket and its value, or the first point if that value is not
// finite).
int GoldenSectionSearch(const TFunc& Func, double A, double B, int MaxIter, double Tol,
                        double& Xmin, double& Ymin);

// Golden-ratio expansion downhill from A towards B (exchanged first so that
// Func(B) <= Func(A); the search may thus run towards smaller abscissae) until
// Func(C) >= Func(B); on return A < C (A, C exchanged if needed) and Fa, Fb, Fc are the
// three values. Returns OptOk, or OptNonConv when a function value or abscissa turns
// non-finite, or after BracketMaxSteps expansions without a rise.
int BracketMinimum(const TFunc& Func, double& A, double& B, double& C, double& Fa, double& Fb,
                   double& Fc);

// The objective of the line search in progress at LineX0 + R.LineDX.
double LineObjective(double R);

// True when |X[i] - Xold[i]| < max(Tol.|Xold[i]|, Tol) for every i = Lb..Ub.
bool ParametersConverged(const TVector& Xold, const TVector& X, int Lb, int Ub, double Tol);

} // namespace tavelo
