// The asymmetric logistic curves fitted from both orientations of their starting
// curve. The asymmetry exponent n acts on one end of the curve only, so a curve
// and its mirror image (the asymptotes exchanged, the slope of the other sign)
// belong to two different families of asymmetric curves. The starting values
// always write the starting curve one way round (the upper asymptote first), and
// a fit from there stays in that family; the least-squares optimum often lies in
// the other one. So the model is fitted a second time from the same starting
// curve written the other way round, and the better of the two fits is kept.
#pragma once

#include "models/models.h"

namespace tavelo {

// The model selected with SetModel is fitted from both orientations: the
// five-parameter logistic, and the logistic in its general form with a lower
// asymptote (FirstParam 0, LastParam 4).
bool FitsBothOrientations();

// Writes the starting curve B of the selected model the other way round; at an
// exponent of 1 both describe the same curve. 5PL (A, B, C, D, n): A and D
// exchanged, B negated. Logistic (A, B, a, b, n): A and B exchanged, a and b
// negated. The exponent stays as it was.
void MirrorStartingCurve(TVector& B);

// Fits the selected model to the points 1..N of X and Y with FitModel's
// starting values (ComputeStart), exactly as FitModel does, and then once more
// from the same starting curve mirrored (MirrorStartingCurve) with the same
// settings. W must be allocated and bounded (AllocFitWorkspace) and otherwise
// untouched; it receives the arrays of the fit that is kept, Step its failed
// step. The mirrored fit is kept when it converges (code 0) and the first did
// not (a failure code or an arithmetic fault), or when both converge and its
// residual sum of squares is lower. Otherwise the first fit stands as it ended:
// its code is returned, or its arithmetic fault is thrown again. The mirrored
// fit ends at its first arithmetic fault (the outcome FitModel would report at
// its end, without the iterations after it) and its fault never escapes; the
// IEEE fault flags are clear on return. With MaxIter 0, or without starting
// values (the starting line failed or faulted), only the first fit is made.
int FitFromBothOrientations(TVector& X, TVector& Y, int N, int MaxIter, double Tol, FitWorkspace& W,
                            FitModelStep& Step);

// The fit command's library fit: FitFromBothOrientations for the models that
// FitsBothOrientations, and one FitModel from the data's starting values for
// every other model.
int FitInBetterOrientation(TVector& X, TVector& Y, int N, int MaxIter, double Tol, FitWorkspace& W,
                           FitModelStep& Step);

} // namespace tavelo
