// Working range and confidence of back-calculated concentrations. One variance
// function, Var(y | mu) = sigma^2 * v(mu) with v(mu) = mu^(2*theta) estimated
// from the standards' replicates (app/precisionmodel.h), gives three answers:
// the precision profile CV(x) of a concentration read off the curve, the
// working range where that CV stays within a limit (LLOQ..ULOQ), and a
// confidence interval for every sample by inverting the curve's prediction band
// (app/rangesearch.h). Here: the curve's value, slope and parameter
// derivatives, and the analysis of the standards and samples of one fit.
// Widget-free.
#pragma once

#include "app/fitresult.h"
#include "app/precisionmodel.h"
#include "app/rangesearch.h"
#include "numeric/matrices.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// How the working range's limits are found: where the precision profile CV(x)
// crosses the limit, or the lowest and highest standard that recovers within
// 20 % (25 % at the ends) with a CV within the limit.
enum class RangeRule { Profile, Calibrators };
const char* RangeRuleName(RangeRule rule); // "profile", "calibrators"

// The confidence levels of the sample intervals that the window and the batch
// tool accept, in percent: the intervals' Student quantile is accurate to 1e-9
// (relative) from 50 % to 99.9999 %; beyond, the level itself is no longer held
// to that precision.
inline constexpr double MinConfidencePercent = 50.0;
inline constexpr double MaxConfidencePercent = 99.9999;

// Settings of one analysis, defaults written once here.
struct RangeSettings {
    RangeRule Rule = RangeRule::Profile;
    double CvLimit = 0.20;          // working range: CV(x) at most this (fraction)
    double Confidence = 0.95;       // two-sided level of the sample intervals
    double ReplicateCvLimit = 0.20; // a sample's well-to-well CV above this is flagged
    int ProfileWells = 1;           // wells averaged per sample in the profile and the range
    GivenTheta Theta;               // the variance exponent from outside the plate, if given
};

// The curve at x: value, slope dy/dx and the derivatives dy/dB[j] for the fitted
// parameters FirstParam..LastParam (Grad is allocated to LastParam). Defined for
// every library model; false for the spline and logit-log, or when x or the
// parameters lead to an arithmetic fault. Leaves the IEEE flags as it found them.
bool CurvePoint(const FitResult& fit, double x, double& y, double& slope, TVector& grad);

enum class SampleFlag {
    InRange, // within LLOQ..ULOQ, its interval closed on both sides within the standards
    // Within LLOQ..ULOQ, but the interval reaches beyond the standards on that side:
    // the data cannot exclude a concentration out there.
    IntervalOpenBelow,
    IntervalOpenAbove,
    IntervalOpenBoth,
    BelowLloq,
    AboveUloq,
    NoWorkingRange,  // the CV exceeds the limit everywhere
    NotComputable,   // beyond an asymptote, no root, or no CV at the concentration
    BelowStandards,  // spline / logit-log: below the lowest non-zero standard
    AboveStandards,  // spline / logit-log: above the highest standard
    WithinStandards, // spline / logit-log: within the standards
};
const char* SampleFlagText(SampleFlag flag);

// The text of one end of a sample's interval (FormatSignificant); an open end
// is held at the standard it lies beyond and says so: "<0.0488" is somewhere
// below the lowest standard, ">12.5" above the highest.
std::string IntervalEndText(bool open, double value, double lowestStandard);

// Where a computable concentration lies against a found working range, and
// whether its interval is closed within the standards. The ends count as inside
// up to a relative 1e-9, far below the printed precision: a sample
// back-calculated at the LLOQ or ULOQ is not flagged outside by the rounding of
// the searches. Inside, the flag is InRange only with an interval closed on
// both sides; otherwise it names the open side (also for no interval at all).
SampleFlag FlagAgainstRange(double concentration, const WorkingRange& range,
                            const ConcentrationInterval& interval);

struct SampleResult {
    std::vector<double> Responses;
    bool HasMean = false; // false without wells (none read, or none transformed) or NaN wells
    double Mean = 0.0;
    bool HasConcentration = false;
    double Concentration = 0.0;
    bool HasCv = false;
    double Cv = 0.0;
    ConcentrationInterval Interval;
    SampleFlag Flag = SampleFlag::NotComputable;
    // The wells' SD over |mean| (two or more wells). Undefined (HasReplicateCv
    // false) for a mean of 0 or a CV beyond the doubles; either is flagged high
    // when the wells differ.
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
    bool HasCv = false;   // CV of a single-well concentration at X
    double Cv = 0.0;
};

struct RangeReport {
    bool Available = false; // CV, intervals and working range could be computed
    std::string Message;    // why they could not, when not Available
    RangeSettings Settings;
    std::vector<std::string> Warnings; // the analysis stands but needs care (see PrecisionModel)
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
// or, for the logit-log line, replace them. The working range follows
// settings.Rule (see FindCalibratorRange for the calibrators). Without a covariance (spline,
// logit-log) the samples get their concentration and a flag against the
// standards' range only, and Message says what is not available. Standards are
// back-calculated from the mean of each non-zero level; a level at the working
// range's limits (the outermost levels inside it) or outside it is allowed 25 %,
// the others 20 %; without a level inside the range, every level 25 %.
RangeReport AnalyseWorkingRange(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                                const std::vector<std::vector<double>>& samples,
                                const RangeSettings& settings);

// The calibrators' working range over the non-zero levels in ascending order:
// the longest run of neighbouring levels that each recover within 100 +- 20 %
// with a CV within the limit (of two runs as long, the one with the smaller
// CV), widened by the next level on each side when that one recovers within
// 100 +- 25 % with a CV within the limit. Found only when the run spans at least
// two levels: LLOQ and ULOQ are its lowest and highest level's concentration.
// MinCv/MinCvAt are the smallest CV among the levels and its level.
WorkingRange FindCalibratorRange(const std::vector<StandardRecovery>& levels, double cvLimit);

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
