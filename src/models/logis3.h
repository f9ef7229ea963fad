// Five-parameter logistic curve y = D + (A - D) / [1 + (x/C)^B]^n (model code 14).
// B = (A, B, C, D, n); n is the asymmetry exponent.
#pragma once

#include "models/family.h"

namespace tavelo {

inline constexpr int Logis5FirstParam = 0;
inline constexpr int Logis5LastParam = 4;

// |X| < 1e-7: A when B > 0, else D. Otherwise D + (A - D)/PowerReal(1 + P, n)
// with P = PowerReal(X/C, B).
double Logis5Func(const TVector& B, double X);
// D[0..4]. X < 1e-7: (1, 0, 0, 0, 0) when B > 0, else (0, 0, 0, 1, 0).
void Logis5Deriv(const TVector& B, TVector& D, double X);
// As the 4PL's, with the transform ln(h^2 - 1) and n = 0.5. Always returns 0.
int Logis5InitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                           TVector& B);

// The family's row. A starting curve and its mirror image (A and D exchanged,
// B negated) belong to two different families of asymmetric curves: the
// exponent acts on one end of the curve only.
extern const ModelFamily Logistic5Family;

} // namespace tavelo
