// Sums over a vector range, accumulated in a double in increasing index order.
#include "numeric/stat.h"

namespace tavelo {

double SumOfVector(const TVector& V, int Lb, int Ub) {
    double sum = 0.0;
    for (int i = Lb; i <= Ub; ++i)
        sum += V[i];
    return sum;
}

double MeanOfVector(const TVector& V, int Lb, int Ub) {
    // Divides by the element count Ub - Lb + 1; for example, Lb = 1 and Ub = 4 give the sum over
    // four elements divided by 4.
    return SumOfVector(V, Lb, Ub) / static_cast<double>(Ub - Lb + 1);
}

// Ybar is taken as given, not computed here, so any centre can be passed; the result is the sum of
// (Y[i] - Ybar)^2.
double SumSqDevFromMean(const TVector& Y, int Lb, int Ub, double Ybar) {
    double sum = 0.0;
    for (int i = Lb; i <= Ub; ++i) {
        const double d = Y[i] - Ybar;
        sum += d * d;
    }
    return sum;
}

// Y and Ycalc are read at the same indices Lb..Ub, so both must cover that range.
double SumSqDiff(const TVector& Y, const TVector& Ycalc, int Lb, int Ub) {
    double sum = 0.0;
    for (int i = Lb; i <= Ub; ++i) {
        const double d = Y[i] - Ycalc[i];
        sum += d * d;
    }
    return sum;
}

// Each squared deviation is scaled by its weight W[i], so a zero weight leaves that point out of
// the sum.
double WeightedSumSqDevFromMean(const TVector& Y, const TVector& W, int Lb, int Ub, double Ybar) {
    double sum = 0.0;
    for (int i = Lb; i <= Ub; ++i) {
        const double d = Y[i] - Ybar;
        sum += W[i] * (d * d);
    }
    return sum;
}

// Each squared residual is scaled by W[i]; Y, Ycalc and W must all cover Lb..Ub.
double WeightedSumSqDiff(const TVector& Y, const TVector& Ycalc, const TVector& W, int Lb, int Ub) {
    double sum = 0.0;
    for (int i = Lb; i <= Ub; ++i) {
        const double d = Y[i] - Ycalc[i];
        sum += W[i] * (d * d);
    }
    return sum;
}

} // namespace tavelo
