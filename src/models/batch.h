// The selected model evaluated at every point of a fit at once: the fast path of the
// non-linear fit (TBatchModel of regress). It computes what ModelFunc and ModelDeriv
// compute, with the elementary functions in double precision instead of extended
// precision, the logarithms of the data taken once per fit, and the same substitute
// values where the guarded functions substitute; parameters it does not handle in that
// way (a whole-number exponent, a non-positive scale, magnitudes where a quotient could
// overflow) it declines, and the fit evaluates them point by point. The error code of
// the guarded functions is not touched.
#pragma once

#include "regress/regress.h"

namespace tavelo {

// The fast path of the current model for the points 1..N of X (in their final order:
// after the starting values, which may sort them); no fast path (empty Values) for the
// line, the polynomial and the codes without a model.
TBatchModel MakeBatchModel(const TVector& X, int N);

} // namespace tavelo
