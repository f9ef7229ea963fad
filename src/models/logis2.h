// Four-parameter logistic curve y = D + (A - D) / [1 + (x/C)^B] (model code 13).
// B = (A, B, C, D): response at zero dose, slope factor, inflection dose, response
// at infinite dose. Starting values from a least-squares line in ln x.
#pragma once

#include "models/family.h"

namespace tavelo {

inline constexpr int Logis4FirstParam = 0;
inline constexpr int Logis4LastParam = 3;

// Below this |x| (function) or x (derivatives) the zero-dose limit is used.
inline constexpr double ZeroDoseLimit = 1e-7;

// |X| < 1e-7: A when B > 0, else D. Otherwise D + (A - D)/(1 + PowerReal(X/C, B)).
double Logis4Func(const TVector& B, double X);
// D[0..3]. X < 1e-7: (1, 0, 0, 0) when B > 0, else (0, 0, 0, 1). Otherwise analytic;
// the logarithm is the plain one, so X/C <= 0 raises an arithmetic fault.
void Logis4Deriv(const TVector& B, TVector& D, double X);

// Starting values shared by the 4PL and the 5PL (Five selects the 5PL transform
// ln(h^2 - 1) and n = 0.5). A = Ymax + range*Margins.Upper and
// D = Ymin - range*Margins.Lower; B and C from the line of the transformed
// responses against ln x over the points with X > 0. Always returns 0; flat data or
// fewer than two points with X > 0 raise an arithmetic fault (0/0).
int LogisInitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                          TVector& B, bool Five);

// 4PL starting values: LogisInitialEstimates(Margins, X, Y, N, B, false).
int Logis4InitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                           TVector& B);

// The 4PL (Five false) or 5PL curve at x in closed form with its slope and
// gradient; below x = 1e-7 the zero-dose limit, as the functions take it.
bool LogisCurve(bool Five, const TVector& B, double x, double& y, double& slope, TVector& grad);

// The family's row.
// The 4PL (Five false) or 5PL curve B as a SigmoidShape in t = ln x, and back
// (Flip false: A is the response at the low end); the mid-point dose C and the
// exponent stay positive in a fit from a further starting curve.
bool LogisShape(bool Five, const TVector& B, SigmoidShape& s);
void LogisFromShape(bool Five, const SigmoidShape& s, bool Flip, TVector& B);
void LogisFamilyBox(bool Five, TVector& B_min, TVector& B_max);

extern const ModelFamily Logistic4Family;

} // namespace tavelo
