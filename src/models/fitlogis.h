// Logistic curve in x: y = A + (B - A) / [1 + exp(-a*x + b)]^n, with the lower
// asymptote A (index 0) and the exponent n (index 4) switched by options.
// Starting values from a weighted straight line through the linearised responses.
#pragma once

#include "models/family.h"

namespace tavelo {

inline int LogisticFirstParam(const ModelSpec& M) {
    return M.ConstTerm ? 0 : 1;
}
inline int LogisticLastParam(const ModelSpec& M) {
    return M.General ? 4 : 3;
}

// B = (A, B, a, b, n); exponentials are ExpChecked, so they never overflow.
double LogisticFunc(const ModelSpec& M, const TVector& B, double X);
// D[0..4] = dy/dB[j] at X (all five written; the caller uses the fitted range).
void LogisticDeriv(const ModelSpec& M, const TVector& B, TVector& D, double X);

// Sorts X[1..N] ascending in place (selection sort, Y moves along), sets
// A = Y[1] - (Y[N] - Y[1]) * Margins.Lower (0 without constant term) and
// B = Y[N] + (Y[N] - Y[1]) * Margins.Upper, then fits ln(R/(y - A) - 1)
// (general form: ln((R/(y - A))^2 - 1), n = 0.5) against x for the points strictly
// inside the X range, weighted by ((y - A)(y - B)/R)^2 (times W when Mode = 1,
// the weight the point had before the sort: W itself is not reordered);
// a response outside (A, B), which has no transform, gets weight 0.
// Returns 0, or -1 when that line cannot be formed (a and b then stay unchanged).
int LogisticInitialEstimates(const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X,
                             TVector& Y, const TVector& W, int N, TVector& B);

// The family's row. With both the lower asymptote and the exponent fitted, a
// starting curve and its mirror image (A and B exchanged, a and b negated)
// belong to two different families of asymmetric curves.
extern const ModelFamily LogisticFamily;

} // namespace tavelo
