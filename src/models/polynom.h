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
// when the bounded root search finds none (non-finite or degenerate
// coefficients). Every search and bisection has a fixed step limit, so any
// coefficients end quickly. Leaves the IEEE flags as it found them.
int SolveCubic(double c0, double c1, double c2, double c3, double& t1, double& t2, double& t3);

} // namespace tavelo
