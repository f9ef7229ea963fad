// Model registry and fit driver: which regression model and which variance model
// are selected, one switch on the model code for every per-model operation
// (parameter range, function, derivatives, starting values), and FitModel, which
// fits the selected model to data by linear or non-linear least squares.
#pragma once

#include "numeric/matrices.h"
#include "regress/regress.h"

#include <array>

namespace tavelo {

// Model codes. Codes without a routine here (1, 3, 4, 6, 7, 8, 9, 12) keep only
// their names: their function is 0, their derivatives and starting values do
// nothing and their parameter range is 0..0.
inline constexpr int ModelLinear = 0;
inline constexpr int ModelMultLinear = 1;
inline constexpr int ModelPolynomial = 2;
inline constexpr int ModelRationalFraction = 3;
inline constexpr int ModelSumOfExponentials = 4;
inline constexpr int ModelIncreasingExponential = 5;
inline constexpr int ModelExponentialLinear = 6;
inline constexpr int ModelPower = 7;
inline constexpr int ModelMichaelis = 8;
inline constexpr int ModelIntegratedMichaelis = 9;
inline constexpr int ModelHill = 10;
inline constexpr int ModelLogistic = 11;
inline constexpr int ModelAcidBase = 12;
inline constexpr int ModelLogistic4 = 13;
inline constexpr int ModelLogistic5 = 14;

// Names of codes 0..13 (code 14 has none).
inline constexpr std::array<const char*, 14> ModelNames = {
    "Linear",
    "Multiple linear",
    "Polynomial",
    "Rational fraction",
    "Sum of exponentials",
    "Increasing exponential",
    "Exponential + linear",
    "Power",
    "Michaelis",
    "Integrated Michaelis",
    "Hill",
    "Logistic",
    "Acid/Base titration curve",
    "4 Param Logistic",
};

// Variance models: relative variance g(y) of a response; a point's weight is 1/g(y).
inline constexpr int VarianceConstant = 0;    // 1
inline constexpr int VarianceLinear = 1;      // 1 + T1*y
inline constexpr int VariancePoly2 = 2;       // 1 + y*(T1 + y*T2)
inline constexpr int VariancePoly3 = 3;       // 1 + y*(T1 + y*(T2 + y*T3))
inline constexpr int VarianceExponential = 4; // exp(T1*y), unchecked
inline constexpr int VariancePower = 5;       // PowerReal(y, T1)

inline constexpr std::array<const char*, 6> VarianceModelNames = {
    "Constant", "Linear", "2nd degree polynomial", "3rd degree polynomial", "Exponential", "Power",
};

// Selected model and variance model of the calling thread; both 0 at the start of every
// thread, changed only by SetModel. The model's options (degree, constant term, general
// form) and the margin factors belong to the thread as well, so that fits on different
// threads run side by side.
int CurrentModel();
int CurrentVarianceModel();

// Selects the model and the variance model and hands the options to the model's
// unit: code 2 the degree (Options[0] rounded half to even, kept unless > 1),
// code 5 the constant term (Options[0] = 1), code 11 the constant term
// (Options[0] = 1) and the general form (Options[1] = 1). A flag is set only by a
// value of exactly 1. Other codes ignore Options; missing elements count as 0.
void SetModel(int Model, int VarianceModel, const TVector& Options);

// Fitted parameter range of the current model.
int FirstParam();
int LastParam();
// Last index of the variance-parameter vector Theta the variance model uses.
int LastVarParam();

// Current model's value at X.
double ModelFunc(const TVector& B, double X);
// D[FirstParam..LastParam] = dy/dB[j] at X, with Y the model value at X (used by
// the Hill model only). Func is passed along and not called. Lines and polynomials
// have no derivatives (D untouched).
void ModelDeriv(const TRegFunc& Func, const TVector& B, TVector& D, double X, double Y);

// Starting values (or, for the line and the polynomial, the whole fit) of the
// current model. Mode 0 unweighted, 1 weighted with W. U is unused (regressor
// matrix of the multiple linear model). The logistic sorts X and Y in place.
// Returns the routine's code (0 ok, -1 line not formed, the SVD code for the
// polynomial); 0 for codes without a routine.
int InitialEstimates(int Mode, TVector& X, const TMatrix& U, TVector& Y, const TVector& W, int N,
                     TVector& B, TMatrix& V);

// Relative variance g(y) of the current variance model with parameters Theta[1..].
double VarianceFunc(const TVector& Theta, double Y);

// Fits the current model to the points 1..N of X and Y (used in place: the
// logistic reorders them). Steps: weights W = 1/g(Y) when the variance model is not
// 0; starting values (when ComputeStart, else B as given); the non-linear fit for
// codes >= 3 when MaxIter > 0, bounded by B_min/B_max; then, on code 0 only, Ycalc,
// Stats, V scaled by the residual variance, Theta[0] = residual variance and S the
// standard deviation of each response. Returns the first non-zero code (line -1,
// SVD code, starting values -1, minimiser -1/-2/-3); the later steps are then
// skipped. The caller allocates B, B_min, B_max to LastParam, V square to
// LastParam, Ycalc and S to N, Theta to LastVarParam.
// An arithmetic fault (flat data in the 4PL/5PL starting values, a zero response
// variance, ...) ends the fit with ArithmeticFault (numeric/fpfault.h).
// When FailedStep is given it receives the step that returned a non-zero code
// (the same code -1 means "line not formed" from the starting values and
// "singular step" from the minimiser).
enum class FitModelStep { None, StartingValues, Minimiser };
int FitModel(TVector& X, const TMatrix& U, TVector& Y, int N, bool ComputeStart, int MaxIter,
             double Tol, TVector& Theta, TVector& B, const TVector& B_min, const TVector& B_max,
             TMatrix& V, TVector& Ycalc, TVector& S, FitStatistics& Stats,
             FitModelStep* FailedStep = nullptr);

// The bound of every fitted parameter in the window's fits: B_min = -bound and
// B_max = +bound for FirstParam..LastParam.
inline constexpr double WindowParamBound = 1000000.0;

// The arrays of one FitModel call.
struct FitWorkspace {
    TVector Theta; // variance parameters, 0..LastVarParam
    TVector B;     // parameters, 0..LastParam
    TVector B_min; // lower bounds, 0..LastParam
    TVector B_max; // upper bounds, 0..LastParam
    TMatrix V;     // covariance, 0..LastParam square
    TVector Ycalc; // fitted responses, 0..N
    TVector S;     // standard deviations of the responses, 0..N
    FitStatistics Stats;
};

// Allocates every array of W, all zero, for the model SetModel selected and N
// points, and bounds the parameters FirstParam..LastParam to [-Bound, +Bound]
// (elements below FirstParam stay 0).
void AllocFitWorkspace(FitWorkspace& W, int N, double Bound = WindowParamBound);

} // namespace tavelo
