// Sums over a vector range, in increasing index order, accumulated in a double.
// An empty range (Lb > Ub) gives 0.
#pragma once

#include "numeric/arrays.h"

namespace tavelo {

double SumOfVector(const TVector& V, int Lb, int Ub);
// SumOfVector / (Ub - Lb + 1); callers never pass an empty range.
double MeanOfVector(const TVector& V, int Lb, int Ub);
double SumSqDevFromMean(const TVector& Y, int Lb, int Ub, double Ybar);
double SumSqDiff(const TVector& Y, const TVector& Ycalc, int Lb, int Ub);
double WeightedSumSqDevFromMean(const TVector& Y, const TVector& W, int Lb, int Ub, double Ybar);
double WeightedSumSqDiff(const TVector& Y, const TVector& Ycalc, const TVector& W, int Lb, int Ub);

} // namespace tavelo
