// Natural cubic spline interpolation through the mean response at each
// distinct X: the knots, one cubic per interval in absolute x, evaluation and
// a bounded inverse. The second derivatives at the knots come from the
// classical tridiagonal system of the natural spline; evaluation works from
// the knots and the interval's end curvatures, so it keeps its accuracy where
// the absolute-x power form would cancel.
#pragma once

#include "app/fitresult.h"
#include "numeric/matrices.h"

namespace tavelo {

// Absolute distance to the first X of a group within which a point joins
// that group's knot.
inline constexpr double SplineMergeTolerance = 1e-7;
// A response within this distance of a knot's mean converts to that knot's X;
// the inverse's bisection stops when its bracket is narrower.
inline constexpr double SplineInverseTolerance = 1e-8;
// Upper bound on the bisection steps of InvertSpline.
inline constexpr int SplineMaxBisections = 200;

inline constexpr const char* SplineTooFewKnotsText = "三次样条插值至少需要两个不同的X值";

// Builds result.SplineKnots and result.SplineCoeffs from the points 1..N of X
// and Y (left unchanged). Fewer than two distinct X: Status Refused with a
// message in result.Messages. A knot at X = 0 or a non-finite value ends in
// ArithmeticFault, as does any fault of the computation.
void FitSpline(const TVector& X, const TVector& Y, int N, FitResult& result);

// S(x): the cubic of the interval holding x (end intervals extended). A spline
// without an interval has no value: ArithmeticFault.
double EvaluateSpline(const FitResult& fit, double x);

// The X at which the spline takes y; false when no interval reaches y.
bool InvertSpline(const FitResult& fit, double y, double& x);

} // namespace tavelo
