// One row per model family: everything the calculator knows about a family, in
// one place. The library's function and derivatives are what a fit minimises;
// the window's evaluation and inverse are what drawing, the report and the
// conversions read (they differ from the library's function on purpose at a
// few points, such as the Hill curve near x = 0); the closed-form curve with its
// slope and parameter gradient is what the precision model reads. Code outside
// this table never switches on a model code: it asks the row.
#pragma once

#include "models/margins.h"
#include "models/modelspec.h"
#include "numeric/matrices.h"
#include "regress/regress.h"

#include <cmath>

namespace tavelo {

// The abscissae at which a curve takes a response. Only X1 is meaningful, but
// for the polynomial, whose Count says how many roots the cubic has (the
// quadratic always gives two).
struct InverseRoots {
    double X1 = 0.0;
    double X2 = 0.0;
    double X3 = 0.0;
    int Count = 0;
};

// A sigmoid described apart from its parameters: the response Left at the low
// end of the abscissa t and Right at the high end (t = ln x for the dose-response
// curves, t = x for the logistic in x), the response half way between them at
// t = Mid, steepness K > 0 (the slope of the logit in t at n = 1) and the shape
// exponent N (1 for a symmetric curve).
struct SigmoidShape {
    double Left = 0.0;
    double Right = 0.0;
    double Mid = 0.0;
    double K = 1.0;
    double N = 1.0;
};

// ln(2^(1/n) - 1): how far (in units of 1/K) the half-way response of a curve
// with exponent n lies from where its logit term is 0. For tiny n (below about
// 1e-3) 2^(1/n) overflows while the logarithm is ln 2 / n to double precision,
// and it is taken so, without raising the overflow flag.
inline double SigmoidMidOffset(double n) {
    if (n == 1.0) return 0.0;
    const double u = std::log(2.0) / n;
    return u > 700.0 ? u : std::log(std::expm1(u));
}

struct ModelFamily {
    int Code;
    // Fitted parameter range for the options of M.
    int (*FirstParam)(const ModelSpec& M);
    int (*LastParam)(const ModelSpec& M);
    // The library's function, the one a fit minimises.
    double (*Value)(const ModelSpec& M, const TVector& B, double X);
    // D[FirstParam..LastParam] = dy/dB[j] at X, Y being Value at X; nullptr for
    // the families fitted outright by linear least squares.
    void (*Deriv)(const ModelSpec& M, const TVector& B, TVector& D, double X, double Y);
    // Starting values (Mode 0 unweighted, 1 weighted with W), or the whole fit
    // of a linear family (B and V). May reorder X and Y. Returns 0 or the
    // routine's failure code.
    int (*Start)(const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X, TVector& Y,
                 const TVector& W, int N, TVector& B, TMatrix& V);
    // The fast path over the points 1..N of X in their final order; nullptr: none.
    TBatchModel (*Batch)(const ModelSpec& M, const TVector& X, int N);
    // Writes a starting curve the other way round, for the options where the
    // curve and its mirror image belong to two different families of curves
    // (MirrorApplies); nullptr where there are none.
    bool (*MirrorApplies)(const ModelSpec& M);
    void (*Mirror)(TVector& B);
    // The window's evaluation at x and its inverse at y, without guards: the
    // caller catches faults and non-finite results. P holds at least 0..4.
    double (*WindowValue)(const ModelSpec& M, const TVector& P, double x);
    bool (*WindowInverse)(const ModelSpec& M, const TVector& P, double y, InverseRoots& roots);
    // How many of InverseRoots' abscissae are meaningful after WindowInverse.
    int (*MeaningfulRoots)(const ModelSpec& M, const InverseRoots& roots);
    // The curve at x in closed form: value, slope dy/dx and gradient
    // grad[FirstParam..LastParam] = dy/dB[j]; false where it has no value.
    // Unguarded: the caller tests the flags and the finiteness of the results.
    bool (*Curve)(const ModelSpec& M, const TVector& B, double x, double& y, double& slope,
                  TVector& grad);

    // Further starting curves, for the sigmoids (nullptr elsewhere). LogAbscissa:
    // the shape's t is ln x. Shape reads a curve B of M as a SigmoidShape (false
    // where B is no sigmoid, such as a zero slope); FromShape writes a shape as
    // parameters of M, the exponent at the low end of t (Flip false) or at the high
    // end (Flip true), which for the families with an exponent are two different
    // curves; a family without one ignores N and Flip writes the same curve.
    bool LogAbscissa = false;
    bool (*Shape)(const ModelSpec& M, const TVector& B, SigmoidShape& s) = nullptr;
    void (*FromShape)(const ModelSpec& M, const SigmoidShape& s, bool Flip, TVector& B) = nullptr;
    // The same family without its shape exponent (the 4PL for the 5PL), whose
    // fitted curve starts the fit of M at N = 1; false where M has no exponent.
    bool (*Reduced)(const ModelSpec& M, ModelSpec& reduced) = nullptr;
    // The index of the shape exponent in B where Reduced applies; -1: none.
    int ExponentParam = -1;
    // The index of the slope (K, or -K written the other way round) in B where
    // Shape applies; -1: none.
    int SlopeParam = -1;
    // The index of the parameter that places the curve along its abscissa (the
    // mid-point dose, or the offset of the exponential) where Shape applies;
    // -1: none.
    int MidParam = -1;
    // The family that writes the same curves on the abscissa ln x (where this
    // one has LogAbscissa) in other parameters, with the same shapes: the 5PL's
    // curves are the general logistic's with constant term. False where none.
    bool (*ShapeTwin)(const ModelSpec& M, ModelSpec& twin) = nullptr;
    // Narrows the bounds of a fit from a further starting curve to the curves of
    // the family (a positive mid-point dose and exponent), so that a trial point
    // outside them is a rejected step instead of an arithmetic fault.
    void (*FamilyBox)(const ModelSpec& M, TVector& B_min, TVector& B_max) = nullptr;
};

// The row of a model code; nullptr for a code without a family (the names
// that are not part of the library, and the window's own fits).
const ModelFamily* FamilyOf(int Code);

} // namespace tavelo
