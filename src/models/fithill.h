// Hill curve y = ymax / (1 + (k/x)^n) = ymax*x^n / (k^n + x^n) (model code 10).
// B = (ymax, k, n). Starting values from a weighted line of ln(ymax/y - 1) in ln x.
#pragma once

#include "models/family.h"

namespace tavelo {

inline constexpr int HillFirstParam = 0;
inline constexpr int HillLastParam = 2;

// X = 0: 0 when n > 0, else ymax.
double HillFunc(const TVector& B, double X);
// D[0..2] at X, using Y = HillFunc(B, X) from the caller. X = 0: (0 or 1, 0, 0).
void HillDeriv(const TVector& B, TVector& D, double X, double Y);
// ymax = max(Y)*(1 + Margins.Upper); line over the points with X > 0 and
// 0 < Y < ymax, weighted by (y(1 - y/ymax))^2 (times W when Mode = 1).
// Returns 0, or -1 when no line can be formed (B is then not written).
int HillInitialEstimates(const StartMargins& Margins, int Mode, const TVector& X, const TVector& Y,
                         const TVector& W, int N, TVector& B);

// The family's row. The window's evaluation takes |x| < 1e-8 as the zero dose
// (ymax when n <= 1e-8, else 0), where the library's function takes x = 0 only.
extern const ModelFamily HillFamily;

} // namespace tavelo
