// Natural cubic spline interpolation through the mean response at each
// distinct X: the knots, one cubic per interval in absolute x, evaluation and
// a bounded inverse.
#pragma once

#include "app/fitresult.h"
#include "numeric/matrices.h"

namespace tavelo {

// Builds result.SplineKnots and result.SplineCoeffs from the points 1..N of X
// and Y (left unchanged). Fewer than two distinct X: Status Refused with a
// message in result.Messages. A knot at X = 0 ends in ArithmeticFault.
void FitSpline(const TVector& X, const TVector& Y, int N, FitResult& result);

// S(x): the cubic of the interval holding x (end intervals extended).
double EvaluateSpline(const FitResult& fit, double x);

// The X at which the spline takes y; false when no interval reaches y.
bool InvertSpline(const FitResult& fit, double y, double& x);

} // namespace tavelo
