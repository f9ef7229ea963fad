// The precision model of a fitted curve: the response-error relationship
// Var(y | mu) = sigma^2 * v(mu) with v(mu) = mu^(2*theta) estimated from the
// standards' replicates, sigma^2 from the variance-scaled residuals, and the
// sandwich covariance of the fitted parameters; from them the variance of the
// curve's prediction and the CV of a concentration read off the curve.
#pragma once

#include "app/fitresult.h"
#include "numeric/matrices.h"

#include <string>
#include <vector>

namespace tavelo {

// Fewer replicated standard levels than this: constant variance.
inline constexpr int MinReplicatedLevels = 3;
// A power law is used only when its exponent is plausible for a response
// (between a variance falling slowly with the signal and one growing faster
// than a constant CV) and determined to this standard error; otherwise the
// variance is taken as constant, with a note that gives the estimate.
inline constexpr double MinPlausibleTheta = -0.5;
inline constexpr double MaxPlausibleTheta = 2.5;
inline constexpr double MaxThetaSe = 0.5;
// Residuals smaller than this relative to the responses (root sum of squares
// against root sum of squares) are rounding: the model is built with a warning.
inline constexpr double RoundingResidual = 1e-9;
// Two X values closer than this are the same level; X at or below it is the zero standard.
inline constexpr double SameLevelTolerance = 1e-7;

// One level of the standards: a concentration and the mean and SD (n - 1
// divisor; 0 for a single response) of its Count responses.
struct StandardLevel {
    double X = 0.0;
    double Mean = 0.0;
    double Sd = 0.0;
    int Count = 0;
};
// The standards X[1..N], Y[1..N] grouped by X, ascending: an X within
// SameLevelTolerance of a level's first X joins that level.
std::vector<StandardLevel> GroupStandardLevels(const TVector& X, const TVector& Y, int N);

// The response-error relationship Var(y | mu) = Sigma2 * v(mu), v(mu) = mu'^(2*Theta),
// where mu' is mu clamped to [MuLow, MuHigh], the span of the replicated levels'
// means on which the power law was estimated: beyond the data the variance is
// held at its value at the nearest end (a power of a mean near or below zero, as
// a fitted curve can reach, would be undefined or vanish).
struct VarianceFunction {
    bool Power = false; // false: constant variance (Theta = 0)
    double Theta = 0.0; // slope of log SD on log mean over the replicated levels
    double MuLow = 0.0; // smallest and largest mean of those levels
    double MuHigh = 0.0;
    double LogSdIntercept = 0.0; // intercept of that regression (reported, not used)
    // Standard error of Theta from the scatter of the levels about that line
    // (Levels - 2 degrees of freedom); 0 when no power law was estimated.
    double ThetaSe = 0.0;
    // Sum of r_i^2 / v(f(x_i)) over the standards, over n - p: the fit's residual
    // variance under constant variance; under a power law it overstates sigma^2
    // (the unweighted curve misses the precise points by more than their noise),
    // which errs on the safe side (docs/working-range.md).
    double Sigma2 = 0.0;
    int Levels = 0;          // replicated levels with a positive mean and SD in the regression
    std::string Note;        // why the variance is constant, when that is a fallback
    int Plates = 1;          // plates whose replicates gave Theta (several when pooled)
    bool ThetaGiven = false; // Theta came from outside this plate (pooled or given)
};

// An exponent taken from outside one plate: pooled over the plates of one assay
// (PoolTheta) or given by the user from an earlier run. Se is 0 when unknown.
struct GivenTheta {
    bool Given = false;
    double Theta = 0.0;
    double Se = 0.0;
    int Plates = 0; // 0: given by the user
    int Levels = 0; // replicated levels behind a pooled estimate
};

// One plate's standards, 1..N.
struct PlateStandards {
    const TVector* X = nullptr;
    const TVector* Y = nullptr;
    int N = 0;
};
// Theta pooled over plates that share an assay's variance function but not
// its scale: log SD on log mean with one intercept per plate and a common slope,
// each level weighted by its degrees of freedom; its standard error from the
// scatter about the plates' lines (levels - plates - 1 degrees of freedom).
// Plates with fewer than two usable levels add nothing. False with Error when
// fewer than MinReplicatedLevels levels in all or no spread of log means within
// plates remain, or the pooled exponent fails the plausibility rule.
bool PoolTheta(const std::vector<PlateStandards>& plates, GivenTheta& pooled, std::string& Error);

// The variance shape v(mu); false only when it is not a finite positive number.
bool VarianceShape(const VarianceFunction& vf, double mu, double& v);

// Theta from the replicated levels of the standards X[1..N], Y[1..N]: each level
// with at least two responses gives its mean and SD (n - 1 divisor); log SD is
// regressed on log mean with the levels' degrees of freedom as weights. Levels
// with a non-positive mean or a zero SD cannot enter the logarithms and are left
// out. Fewer than MinReplicatedLevels usable levels, no spread of the log
// means, or a Theta outside [MinPlausibleTheta, MaxPlausibleTheta] or with a
// standard error above MaxThetaSe: constant variance with a Note (which gives a
// rejected estimate). Sigma2 is left 0 (it needs the fit).
VarianceFunction EstimateVarianceFunction(const TVector& X, const TVector& Y, int N);
// The variance function of the standards X[1..N], Y[1..N] with a Theta from
// outside: a power law held beyond the span of this plate's level means
// (replicated or not, with a positive mean); constant with a Note when no level
// has a positive mean.
VarianceFunction VarianceWithTheta(const TVector& X, const TVector& Y, int N,
                                   const GivenTheta& theta);

// Everything the profile needs about one fit.
struct PrecisionModel {
    FitResult Fit;
    VarianceFunction Variance;
    // Covariance of the fitted parameters (FirstParam..LastParam): the sandwich
    // A^-1 (sum_i w_i^2 sigma^2 v(f(x_i)) J_i^T J_i) A^-1 with A = sum_i w_i J_i^T J_i
    // at the fitted parameters, w_i the fit's weights (1 unweighted). With constant
    // variance and no weights it is sigma^2 (J^T J)^-1, the fit's own; with
    // variance weights sigma^2 A^-1, the weighted fit's own.
    TMatrix ParamCov;
    int Df = 0;                   // n - p
    double T = 0.0;               // two-sided Student quantile at the confidence level, Df degrees
    double LowestStandard = 0.0;  // lowest non-zero standard concentration
    double HighestStandard = 0.0; // highest standard concentration
    TVector StandardX;            // the standards' concentrations, 1..N
    std::vector<std::string> Warnings; // the model is built but its answers need care
};

// Builds the model: variance function, sigma^2, sandwich covariance, t. False
// with Error when the fit failed, has no covariance (spline, logit-log, a fit
// that did not converge), has no degrees of freedom left, fewer distinct
// concentrations than parameters, or no non-zero standard. A fit whose residuals
// are at rounding level gets a warning.
bool BuildPrecisionModel(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                         double confidence, PrecisionModel& model, std::string& Error,
                         const GivenTheta& theta = {});

// Variance of the curve's prediction of the mean of `wells` responses at x:
// sigma^2 v(f(x))/wells + grad Sigma grad^T. False when not defined there.
bool PredictionVariance(const PrecisionModel& model, double x, int wells, double& var);
// Var(x0) = PredictionVariance / f'(x0)^2 and CV(x0) = sqrt(Var)/x0; false when
// x0 <= 0, the slope is 0 or the variance is undefined.
bool ConcentrationCv(const PrecisionModel& model, double x0, int wells, double& cv);

} // namespace tavelo
