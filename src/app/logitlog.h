// Logit-log regression: responses relative to the mean response OD0 of the
// zero-concentration standards, turned into logits and regressed as a straight
// line on the decimal logarithm of the concentration.
#pragma once

#include "app/fitresult.h"
#include "numeric/matrices.h"

namespace tavelo {

// Absolute X at or below which a standard counts as zero concentration.
inline constexpr double ZeroConcentrationLimit = 1e-7;

inline constexpr const char* LogitLogNoZeroText =
    "必须有一个或几个X值为0的点, 该点的Y值为最大, 才能进行Logit-ln直线回归";
inline constexpr const char* LogitLogZeroOD0Text = "X值为0的点, 其Y值不能为0";

// Fits the line to the points 1..N of X and Y and replaces them by the
// transformed non-zero points (x = lg X, y = ln(p/(1-p)), p = Y/OD0), N by
// their count. Sets result.Params (0..3, P0 = a, P1 = b), result.OD0 and
// appends the messages it shows to result.Messages. Data that the line cannot
// take end in ArithmeticFault, as the fit command expects.
void FitLogitLog(TVector& X, TVector& Y, int& N, FitResult& result);

} // namespace tavelo
