// Polynomial y = B0 + B1*x + ... + Bd*x^d, fitted by linear least squares
// (singular value decomposition); the degree d is an option of the model.
#pragma once

#include "models/family.h"

namespace tavelo {

// Horner evaluation of B[0..M.PolyDegree] at X.
double PolyFunc(const ModelSpec& M, const TVector& B, double X);

// The family's row. The window evaluates and inverts the quadratic (degree 2)
// and otherwise the cubic.
extern const ModelFamily PolynomialFamily;

} // namespace tavelo
