// Straight line y = B0 + B1*x, fitted in closed form by linear least squares.
#pragma once

#include "models/family.h"

namespace tavelo {

inline constexpr int LinFirstParam = 0;
inline constexpr int LinLastParam = 1;

// B[0] + B[1]*X.
double LinFunc(const TVector& B, double X);

// The family's row.
extern const ModelFamily LinearFamily;

} // namespace tavelo
