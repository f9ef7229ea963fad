// Special functions: gamma, log-gamma, regularised incomplete beta, the upper
// tail of the F distribution and the two-sided Student quantile. The first
// four reset MathErrorCode on entry.
#pragma once

namespace tavelo {

// 1 if X > 0; otherwise -1 when trunc(|X|) is even, 1 when it is odd.
int SignOfGamma(double X);
double GammaFunc(double X);
double LnGammaAbs(double X);
// I_x(A, B) for A, B > 0 and 0 <= X <= 1.
double IncompleteBeta(double A, double B, double X);
// P(F(Nu1, Nu2) > F); Nu1 <= 0, Nu2 <= 0 or F <= 0: FDomain, 0.
double FisherUpperTail(int Nu1, int Nu2, double F);

// Two-sided Student quantile: the t with P(|T_df| > t) = 1 - confidence, found
// from the F tail (t^2 is F(1, df)) by doubling and then bisection (bounded).
// 0 for df < 1 or a level outside (0, 1). Leaves the IEEE flags as it found them.
double StudentQuantile(int df, double confidence);

} // namespace tavelo
