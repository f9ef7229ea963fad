// The fit command: one request (the collected data, the model list item and
// its option boxes) fitted with one set of settings into a FitResult. The
// window's fit button, tavelo-fit and the benchmark all fit through here.
#pragma once

#include "app/fitresult.h"
#include "models/margins.h"
#include "numeric/matrices.h"

namespace tavelo {

// Messages of the fit command.
inline constexpr const char* NonConvergenceCaption = "Info";
inline constexpr const char* NonConvergenceText = "程序计算时没有敛到预定的范围";
inline constexpr const char* CalculationErrorText =
    "回归计算时出现运算错误, 可能您的数据不适合此回归模型. ";

// The window's settings of every library fit.
struct FitSettings {
    double Tol = 0.001;
    int MaxIter = 4000;
    double ParamBound = 1000000.0; // B_min = -bound, B_max = +bound
    double UpperMargin = NarrowMarginFactor;
    double LowerMargin = NarrowMarginFactor;
    Weighting Weights = Weighting::None;
};

// Refitting rounds of the variance weights: each takes its weights from the
// curve of the round before.
inline constexpr int VarianceWeightRounds = 3;

// The weight the fit gave (or would give) the point (x, y): 1, 1/y, 1/y^2, or
// 1/(mu'^(2 theta)) with mu' the curve's value at x held to the span of the
// replicated levels' means. False when it is not a finite positive number.
bool PointWeight(const FitResult& fit, double x, double y, double& weight);

// The model as the window's controls choose it.
struct ModelChoice {
    int Item = 0;         // model list item, 0..ModelCount-1
    bool General = false; // "使用Logistic的一般形式(&G)"
    bool Constant = true; // "含有常数项(&T)"
    int PolyDegree = 0;   // > 0 overrides the row's degree (tavelo-fit --model poly)
};

// The options vector (0..4) the library gets for `choice`.
TVector BuildModelOptions(const ModelChoice& choice);

// Fits the points 1..N of X and Y. X, Y and N are used in place, as the window
// keeps them: the logistic's starting values sort the points by X, the
// logit-log fit replaces them by its transformed non-zero points. Never throws
// for a fault of the fit: an arithmetic fault becomes Status ArithmeticFault.
// The five-parameter logistic and the general logistic with a lower asymptote
// are fitted from both orientations of their starting curve, keeping the better.
// Weights other than none apply to the library's models: 1/Y and 1/Y^2 need
// positive responses (else the fit is refused with a message); variance
// weights fit unweighted first, then VarianceWeightRounds times with weights
// from the curve before, and stay unweighted (with WeightNote) when the
// replicates give no power law. The spline and logit-log refuse weights.
FitResult RunFitCommand(const ModelChoice& choice, const FitSettings& settings, TVector& X,
                        TVector& Y, int& N);

} // namespace tavelo
