// The searches of the working range on a precision model: the concentration at
// which the curve takes a response, the interval of concentrations whose CV
// stays within a limit (LLOQ..ULOQ), and a sample's confidence interval by
// inverting the curve's prediction band. Every search runs on a bounded grid
// followed by a bounded bisection.
#pragma once

#include "app/precisionmodel.h"

namespace tavelo {

// A concentration without a closed-form inverse is searched from the lowest
// non-zero standard divided by 10^this up to the highest standard times it.
inline constexpr double SearchDecadesBeyondStandards = 3.0;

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
// An open end lies beyond the standards, where the curve is an extrapolation:
// its value is then the standard it lies beyond (the lowest non-zero or the
// highest), and the interval says only "below" or "above" it. The lower end of
// a sample read above the standards can lie above the highest standard, the
// upper end of one read below them below the lowest.
struct ConcentrationInterval {
    IntervalMethod Method = IntervalMethod::None;
    double Lower = 0.0;
    double Upper = 0.0;
    bool LowerOpen = false;
    bool UpperOpen = false;
};
// The x around x0 with (ybar - f(x))^2 <= t^2 PredictionVariance(x, wells), found
// outward from x0 on a log grid up to the standards and by bisection; where the
// variance becomes undefined before the band is left, the log-scale delta
// interval x0 * exp(-+ t * CV(x0)) instead, its ends beyond the standards open.
ConcentrationInterval InvertPredictionBand(const PrecisionModel& model, double ybar, double x0,
                                           int wells);
// The same interval for a response that has no concentration on the curve (at
// or beyond an asymptote): the band is inverted around the standard-range
// concentration most consistent with ybar (the grid point of smallest
// |ybar - f(x)| / sqrt(Var)), when ybar lies in the band anywhere between the
// standards; Method None otherwise.
ConcentrationInterval InvertPredictionBandWithoutEstimate(const PrecisionModel& model, double ybar,
                                                          int wells);

} // namespace tavelo
