// Polynomial y = B0 + B1*x + ... + Bd*x^d, fitted by linear least squares
// (singular value decomposition); the degree d is the unit's option state.
#pragma once

#include "numeric/matrices.h"

namespace tavelo {

// Degrees above this are refused by SetPolyOptions (the previous degree stays).
inline constexpr int MaxPolyDegree = 100;

// Current degree; 2 at start.
extern constinit thread_local int PolyDegree;

// d = Options[0] rounded to the nearest integer, ties to even. d > 1 (and at most
// MaxPolyDegree) becomes the degree; otherwise the degree keeps its value.
void SetPolyOptions(const TVector& Options);

inline int PolyFirstParam() {
    return 0;
}
inline int PolyLastParam() {
    return PolyDegree;
}

// Horner evaluation of B[0..PolyDegree] at X.
double PolyFunc(const TVector& B, double X);

} // namespace tavelo
