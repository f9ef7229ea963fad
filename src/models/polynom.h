// Polynomial evaluation by Horner's rule, and the real roots of the quadratic
// and the cubic.
#pragma once

#include "numeric/matrices.h"

namespace tavelo {

// Coef[0] + Coef[1]*X + ... + Coef[Deg]*X^Deg, from the highest coefficient down.
// Deg < 0 gives 0.
double Poly(double X, const TVector& Coef, int Deg);

// Real roots of c2 t^2 + c1 t + c0 (tolerance 1e-8); false when there is none.
// Count is 1 for a double root and 2 otherwise, 0 when c2 is negligible (the
// line's root in both). Leaves the IEEE flags as it found them.
bool SolveQuadratic(double c0, double c1, double c2, double& t1, double& t2, int& count);
// Real roots of c3 t^3 + c2 t^2 + c1 t + c0, ascending; returns the count, 0
// when there is none or the coefficients are not finite. The roots of
// SolveCubicBySteps stand whenever they include every root at which the cubic
// changes sign; otherwise (a leading coefficient below 1e-8, where the steps
// take the quadratic part's turning point for the cubic's) every such root is
// listed, with any double root the steps found, each once: count 1 to 3, the
// t's after the last root repeat it. Every search and bisection has a fixed
// step limit, so any coefficients end quickly. Leaves the IEEE flags as it
// found them.
int SolveCubic(double c0, double c1, double c2, double c3, double& t1, double& t2, double& t3);

// The cubic's roots by the conversion views' steps alone: turning points from
// SolveQuadratic's rule (tolerance 1e-8), unit-step bracket searches from them
// and bisection to 1e-8. Count 3: three roots ascending; 2: a double root at a
// turning point and the other root, ascending; 1: one root (in all three t's);
// 0: none found. Leaves the IEEE flags as it found them.
int SolveCubicBySteps(double c0, double c1, double c2, double c3, double& t1, double& t2,
                      double& t3);

} // namespace tavelo
