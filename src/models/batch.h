// A model evaluated at every point of a fit at once: the fast path of the
// non-linear fit (TBatchModel of regress). It computes what the family's function and derivatives
// compute, with the elementary functions in double precision instead of extended
// precision, the logarithms of the data taken once per fit, and the same substitute
// values where the guarded functions substitute; parameters it does not handle in that
// way (a whole-number exponent, a non-positive scale, magnitudes where a quotient could
// overflow) it declines, and the fit evaluates them point by point. The error code of
// the guarded functions is not touched.
#pragma once

#include "models/modelspec.h"
#include "regress/regress.h"

namespace tavelo {

// The fast path of each family with a fast path, for the options of M and the
// points 1..N of X (in their final order: after the starting values, which may
// sort them). These are the Batch entries of the families' rows.
TBatchModel Logistic4Batch(const ModelSpec& M, const TVector& X, int N);
TBatchModel Logistic5Batch(const ModelSpec& M, const TVector& X, int N);
TBatchModel HillBatch(const ModelSpec& M, const TVector& X, int N);
TBatchModel LogisticBatch(const ModelSpec& M, const TVector& X, int N);
TBatchModel IncreasingExponentialBatch(const ModelSpec& M, const TVector& X, int N);

} // namespace tavelo
