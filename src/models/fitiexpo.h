// Increasing exponential y = Ymin + A*(1 - exp(-k*x)) (model code 5); the baseline
// Ymin (index 0) is fitted only with the constant-term option, else absent.
// B = (Ymin, A, k). Starting values from a weighted line of ln(1 - y/A) in x.
#pragma once

#include "models/family.h"

namespace tavelo {

inline int IExpoFirstParam(const ModelSpec& M) {
    return M.ConstTerm ? 0 : 1;
}
inline int IExpoLastParam(const ModelSpec&) {
    return 2;
}

double IExpoFunc(const ModelSpec& M, const TVector& B, double X);
// D = (1, 1 - exp(-k*x), x*A*exp(-k*x)).
void IExpoDeriv(const TVector& B, TVector& D, double X);
// Ymin = 0.9*min(Y) (constant term only, written to B[0]); A = 1.1*max(Y) (B[1]);
// k = -slope of ln(1 - y'/A) against X over all points, weighted by (y' - A)^2
// (times W when Mode = 1), with y' = y - Ymin (or y); a point with y' >= A, which
// has no transform, gets weight 0. Returns 0, or -1 when the
// line cannot be formed (Ymin and A are then written, k is not).
int IExpoInitialEstimates(const ModelSpec& M, int Mode, const TVector& X, const TVector& Y,
                          const TVector& W, int N, TVector& B);

// The family's row.
extern const ModelFamily IncreasingExponentialFamily;

} // namespace tavelo
