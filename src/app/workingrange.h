// Working range and confidence of back-calculated concentrations. One variance
// function, Var(y | mu) = sigma^2 * v(mu) with v(mu) = mu^(2*theta) estimated
// from the standards' replicates, gives three answers: the precision profile
// CV(x) of a concentration read off the curve, the working range where that CV
// stays within a limit (LLOQ..ULOQ), and a confidence interval for every
// sample by inverting the curve's prediction band. Widget-free; every search
// runs on a bounded grid followed by a bounded bisection.
#pragma once

#include "app/fitresult.h"
#include "numeric/matrices.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// Settings of one analysis, defaults written once here.
struct RangeSettings {
    double CvLimit = 0.20;          // working range: CV(x) at most this (fraction)
    double Confidence = 0.95;       // two-sided level of the sample intervals
    double ReplicateCvLimit = 0.20; // a sample's well-to-well CV above this is flagged
    int ProfileWells = 1;           // wells averaged per sample in the profile and the range
};

// Fewer replicated standard levels than this: constant variance.
inline constexpr int MinReplicatedLevels = 3;
// Two X values closer than this are the same level; X at or below it is the zero standard.
inline constexpr double SameLevelTolerance = 1e-7;
// Roots and interval ends are searched from the lowest non-zero standard divided
// by this factor up to the highest standard times it; beyond, an interval is open.
inline constexpr double SearchDecadesBeyondStandards = 3.0;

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
    // Sum of r_i^2 / v(f(x_i)) over the standards, over n - p: the fit's residual
    // variance under constant variance; under a power law it overstates sigma^2
    // (the unweighted curve misses the precise points by more than their noise),
    // which errs on the safe side (docs/working-range.md).
    double Sigma2 = 0.0;
    int Levels = 0;   // replicated levels with a positive mean and SD in the regression
    std::string Note; // why the variance is constant, when that is a fallback
};

// The variance shape v(mu); false only when it is not a finite positive number.
bool VarianceShape(const VarianceFunction& vf, double mu, double& v);

// Theta from the replicated levels of the standards X[1..N], Y[1..N]: each level
// with at least two responses gives its mean and SD (n - 1 divisor); log SD is
// regressed on log mean with the levels' degrees of freedom as weights. Levels
// with a non-positive mean or a zero SD cannot enter the logarithms and are left
// out. Fewer than MinReplicatedLevels usable levels, or no spread of the log
// means: constant variance with a Note. Sigma2 is left 0 (it needs the fit).
VarianceFunction EstimateVarianceFunction(const TVector& X, const TVector& Y, int N);

// The curve at x: value, slope dy/dx and the derivatives dy/dB[j] for the fitted
// parameters FirstParam..LastParam (Grad is allocated to LastParam). Defined for
// every library model; false for the spline and logit-log, or when x or the
// parameters lead to an arithmetic fault. Leaves the IEEE flags as it found them.
bool CurvePoint(const FitResult& fit, double x, double& y, double& slope, TVector& grad);

// Everything the profile needs about one fit.
struct PrecisionModel {
    FitResult Fit;
    VarianceFunction Variance;
    // Covariance of the fitted parameters (FirstParam..LastParam): the sandwich
    // A^-1 (sum_i sigma^2 v(f(x_i)) J_i^T J_i) A^-1 with A = J^T J at the fitted
    // parameters. With constant variance it is sigma^2 (J^T J)^-1, the fit's own.
    TMatrix ParamCov;
    int Df = 0;                   // n - p
    double T = 0.0;               // two-sided Student quantile at the confidence level, Df degrees
    double LowestStandard = 0.0;  // lowest non-zero standard concentration
    double HighestStandard = 0.0; // highest standard concentration
    TVector StandardX;            // the standards' concentrations, 1..N
};

// Builds the model: variance function, sigma^2, sandwich covariance, t. False
// with Error when the fit failed, has no covariance (spline, logit-log, a fit
// that did not converge), has no degrees of freedom left, or no non-zero standard.
bool BuildPrecisionModel(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                         double confidence, PrecisionModel& model, std::string& Error);

// Variance of the curve's prediction of the mean of `wells` responses at x:
// sigma^2 v(f(x))/wells + grad Sigma grad^T. False when not defined there.
bool PredictionVariance(const PrecisionModel& model, double x, int wells, double& var);
// Var(x0) = PredictionVariance / f'(x0)^2 and CV(x0) = sqrt(Var)/x0; false when
// x0 <= 0, the slope is 0 or the variance is undefined.
bool ConcentrationCv(const PrecisionModel& model, double x0, int wells, double& cv);

// Two-sided Student quantile: P(|T_df| > t) = 1 - confidence, from the F tail
// (t^2 is F(1, df)) by bisection. 0 for df < 1 or a level outside (0, 1).
double StudentQuantile(int df, double confidence);

// The concentration at which the curve takes y: SolveModelInverse's root (of a
// polynomial's roots the positive one inside the standards' range or nearest to
// it), else a root of f(x) - y on a log grid between the search bounds refined by
// bisection, chosen the same way. False when there is none.
bool BackCalculate(const PrecisionModel& model, double y, double& x);

struct WorkingRange {
    bool Found = false;
    double Lloq = 0.0;
    double Uloq = 0.0;
    bool LloqAtStandard = false; // clamped to the lowest non-zero standard
    bool UloqAtStandard = false; // clamped to the highest standard
    double MinCv = 0.0;          // smallest CV on the grid and where it is
    double MinCvAt = 0.0;
};
// The interval around the CV minimum where CV(x) <= limit, within the
// standards' non-zero range; Found false when the CV exceeds the limit everywhere.
WorkingRange FindWorkingRange(const PrecisionModel& model, double cvLimit, int wells);

enum class IntervalMethod { None, Inversion, LogDelta };
struct ConcentrationInterval {
    IntervalMethod Method = IntervalMethod::None;
    double Lower = 0.0;
    double Upper = 0.0;
    bool LowerOpen = false; // no bound within the search range on that side
    bool UpperOpen = false;
};
// The x around x0 with (ybar - f(x))^2 <= t^2 PredictionVariance(x, wells), found
// outward from x0 on a log grid and by bisection; where the variance becomes
// undefined before the band is left, the log-scale delta interval
// x0 * exp(-+ t * CV(x0)) instead.
ConcentrationInterval InvertPredictionBand(const PrecisionModel& model, double ybar, double x0,
                                           int wells);

enum class SampleFlag {
    InRange, // within LLOQ..ULOQ
    BelowLloq,
    AboveUloq,
    NoWorkingRange,  // the CV exceeds the limit everywhere
    NotComputable,   // beyond an asymptote, no root, or no CV at the concentration
    BelowStandards,  // spline / logit-log: below the lowest non-zero standard
    AboveStandards,  // spline / logit-log: above the highest standard
    WithinStandards, // spline / logit-log: within the standards
};
const char* SampleFlagText(SampleFlag flag);

struct SampleResult {
    std::vector<double> Responses;
    double Mean = 0.0;
    bool HasConcentration = false;
    double Concentration = 0.0;
    bool HasCv = false;
    double Cv = 0.0;
    ConcentrationInterval Interval;
    SampleFlag Flag = SampleFlag::NotComputable;
    bool HasReplicateCv = false;
    double ReplicateCv = 0.0;
    bool ReplicateCvHigh = false;
};

struct StandardRecovery {
    double X = 0.0;
    double Mean = 0.0;
    int Count = 0;
    bool HasBackCalc = false;
    double BackCalc = 0.0;
    double RecoveryPct = 0.0;
    double TolerancePct = 20.0;
    bool Flagged = false; // outside 100 +- TolerancePct, or not computable
};

struct RangeReport {
    bool Available = false; // CV, intervals and working range could be computed
    std::string Message;    // why they could not, when not Available
    RangeSettings Settings;
    VarianceFunction Variance;
    int Df = 0;
    double T = 0.0;
    double LowestStandard = 0.0;
    double HighestStandard = 0.0;
    WorkingRange Range;
    std::vector<StandardRecovery> Standards;
    std::vector<SampleResult> Samples;
};

// The whole analysis of one fit with its standards and samples (responses in the
// fit's own units, one inner vector per sample, its wells). X and Y are the
// standards as collected: a copy taken before the fit, which may reorder them
// or, for the logit-log line, replace them. Without a covariance (spline,
// logit-log) the samples get their concentration and a flag against the
// standards' range only, and Message says what is not available. Standards are
// back-calculated from the mean of each non-zero level; a level at the working
// range's limits (the outermost levels inside it) or outside it is allowed 25 %,
// the others 20 %.
RangeReport AnalyseWorkingRange(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                                const std::vector<std::vector<double>>& samples,
                                const RangeSettings& settings);

// More samples than this in one text are refused: each costs a bounded search of
// about a tenth of a millisecond, so the limit keeps a run within seconds.
inline constexpr int MaxSamples = 100000;

// Samples text: one sample per line, its replicate responses separated by tabs or
// blanks; blank lines and lines starting with '#' are skipped; CR LF or LF. False
// with Error naming the 1-based line on a field that is not a finite number, or
// on the sample beyond MaxSamples.
bool ParseSampleText(std::string_view text, std::vector<std::vector<double>>& samples,
                     std::string& Error);

} // namespace tavelo
