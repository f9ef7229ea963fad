// The fitted curve in both directions: the value at an X, the X at which the
// curve takes a Y (with the quadratic and cubic root finders), for every model
// of the window. Both read the FitResult they are given and catch every
// arithmetic fault inside, reporting it through their success flag; every loop
// is bounded. The formulas are the window's evaluation of each model family
// (models/family.h) and of the window's own fits (app/modeltable.h).
#pragma once

#include "app/fitresult.h"
#include "models/family.h"
#include "models/modelspec.h"
#include "models/polynom.h"

namespace tavelo {

// The model of a library fit with the options it was fitted with.
ModelSpec ModelSpecOfFit(const FitResult& fit);

// y of the fitted curve at x; false when an arithmetic fault occurred (y is then
// meaningless). Leaves the IEEE flags as it found them.
bool EvaluateModel(const FitResult& fit, double x, double& y);

// y of the fitted curve at each of points 1..N of X into Y (1..N, resized to
// N + 1), as EvaluateModel at each point in turn, with the model's row and
// parameters looked up once; false at the first point where EvaluateModel
// would be false (Y is then meaningless). Leaves the IEEE flags as it found them.
bool EvaluateModelPoints(const FitResult& fit, const TVector& X, int N, TVector& Y);

// The abscissae at which the curve takes y (InverseRoots: for every model but
// the polynomial only X1 is meaningful); false when the curve has no such X or
// an arithmetic fault occurred.
bool SolveModelInverse(const FitResult& fit, double y, InverseRoots& roots);

} // namespace tavelo
