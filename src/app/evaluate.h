// The fitted curve in both directions: the value at an X, the X at which the
// curve takes a Y (with the quadratic and cubic root finders), for every model
// of the window. Both read the FitResult they are given and catch every
// arithmetic fault inside, reporting it through their success flag; every loop
// is bounded.
#pragma once

#include "app/fitresult.h"

namespace tavelo {

// y of the fitted curve at x; false when an arithmetic fault occurred (y is then
// meaningless). Leaves the IEEE flags as it found them.
bool EvaluateModel(const FitResult& fit, double x, double& y);

// The abscissae at which the curve takes y. For every model but the
// polynomial only X1 is meaningful; Count is set for the polynomial only.
struct InverseRoots {
    double X1 = 0.0;
    double X2 = 0.0;
    double X3 = 0.0;
    int Count = 0;
};
// false when the curve has no such X or an arithmetic fault occurred.
bool SolveModelInverse(const FitResult& fit, double y, InverseRoots& roots);

// Real roots of c2 t^2 + c1 t + c0 (tolerance 1e-8); false when there is none.
bool SolveQuadratic(double c0, double c1, double c2, double& t1, double& t2, int& count);
// Real roots of c3 t^3 + c2 t^2 + c1 t + c0, ascending; returns the count, 0
// when the bounded root search finds none (non-finite or degenerate coefficients).
int SolveCubic(double c0, double c1, double c2, double c3, double& t1, double& t2, double& t3);

} // namespace tavelo
