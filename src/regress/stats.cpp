// Goodness-of-fit statistics of a fitted curve and the scaling of the coefficient
// matrix into the variance-covariance matrix of the parameters.
#include <cmath>

#include "numeric/fmath.h"
#include "numeric/fpfault.h"
#include "numeric/fspec.h"
#include "numeric/stat.h"
#include "regress/regress.h"

namespace tavelo {

namespace {

// A / B where a zero divisor ends the computation with the fault that division raises.
double Divide(double A, double B) {
    if (B == 0.0) {
        ClearFpFaults();
        throw ArithmeticFault(A == 0.0 || std::isnan(A) ? FaultInvalidText : FaultDivByZeroText);
    }
    return A / B;
}

void Stats(const TVector& Y, const TVector& Ycalc, const TVector* W, int N, int FirstPar,
           int LastPar, TMatrix& V, FitStatistics& Out) {
    const int n = N - FirstPoint + 1;
    const int p = LastPar - FirstPar + 1;
    FitStatistics S;

    // A fault in the sums or divisions ends the computation, as trapping arithmetic would;
    // flags raised before this routine are kept.
    FpFlagsScope scope;

    if (p >= n) {
        S.ResidualVariance = 0.0;
        S.RSquared = 1.0;
        S.AdjustedRSquared = 0.0;
        S.FRatio = 0.0;
        S.FProbability = 1.0;
    } else {
        const double Ybar = MeanOfVector(Y, FirstPoint, N);
        double SST = 0.0, SSR = 0.0, SSE = 0.0;
        if (W == nullptr) {
            SST = SumSqDevFromMean(Y, FirstPoint, N, Ybar);
            SSR = SumSqDevFromMean(Ycalc, FirstPoint, N, Ybar);
            SSE = SumSqDiff(Y, Ycalc, FirstPoint, N);
        } else {
            SST = WeightedSumSqDevFromMean(Y, *W, FirstPoint, N, Ybar);
            SSR = WeightedSumSqDevFromMean(Ycalc, *W, FirstPoint, N, Ybar);
            SSE = WeightedSumSqDiff(Y, Ycalc, *W, FirstPoint, N);
        }
        const int Nu1 = p - 1;
        const int Nu2 = n - p;
        S.RSquared = Divide(SSR, SST);
        S.AdjustedRSquared =
            1.0 - (1.0 - S.RSquared) * static_cast<double>(n - 1) / static_cast<double>(Nu2);
        S.ResidualVariance = SSE / static_cast<double>(Nu2);
        if (S.ResidualVariance > 0.0) {
            S.FRatio = Divide(Divide(SSR, static_cast<double>(Nu1)), S.ResidualVariance);
            S.FProbability = FisherUpperTail(Nu1, Nu2, S.FRatio);
        } else {
            S.FRatio = MaxNum;
            S.FProbability = 0.0;
        }
    }

    CheckFpFaults(); // throws on a fault in the statistics, before V is touched

    for (int i = FirstPar; i <= LastPar; ++i)
        for (int j = i; j <= LastPar; ++j)
            V[i][j] = V[i][j] * S.ResidualVariance;
    for (int i = FirstPar; i <= LastPar; ++i)
        for (int j = FirstPar; j < i; ++j)
            V[i][j] = V[j][i];

    CheckFpFaults(); // throws on a fault in the scaling
    Out = S;
}

} // namespace

void RegressionStats(const TVector& Y, const TVector& Ycalc, int N, int FirstPar, int LastPar,
                     TMatrix& V, FitStatistics& Stats) {
    tavelo::Stats(Y, Ycalc, nullptr, N, FirstPar, LastPar, V, Stats);
}

void RegressionStatsWeighted(const TVector& Y, const TVector& Ycalc, const TVector& W, int N,
                             int FirstPar, int LastPar, TMatrix& V, FitStatistics& Stats) {
    tavelo::Stats(Y, Ycalc, &W, N, FirstPar, LastPar, V, Stats);
}

} // namespace tavelo
