// Polynomial evaluation by Horner's rule.
#pragma once

#include "numeric/matrices.h"

namespace tavelo {

// Coef[0] + Coef[1]*X + ... + Coef[Deg]*X^Deg, from the highest coefficient down.
// Deg < 0 gives 0.
double Poly(double X, const TVector& Coef, int Deg);

} // namespace tavelo
