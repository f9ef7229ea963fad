// What became of a fit, and one table of what each outcome means: the token the
// batch tool's JSON names it by, its English text, whether the window shows its
// non-convergence notice, whether a curve exists, and the batch tool's exit
// status. The window, the report, the working range and the batch tool all read
// this table.
#pragma once

#include <array>
#include <string>

namespace tavelo {

// What became of a fit.
enum class FitStatus {
    Fitted,              // parameters fitted (also a spline or logit-log line)
    SingularStep,        // the minimiser stopped at a singular damped step; its point stands
    NoSpreadInX,         // straight line: every X equal, the line cannot be formed
    StartLineFailed,     // the linearised starting line could not be formed; nothing was fitted
    DampingTooLarge,     // minimiser: damping factor grew too large
    IterationLimit,      // minimiser: iteration limit reached
    DecompositionFailed, // polynomial: the singular value decomposition did not converge
    Refused,             // the data cannot be fitted by this model (message in Messages)
    ArithmeticFault,     // an arithmetic fault ended the fit (text in FaultText)
};

// Exit statuses of the batch tool for one input (several inputs: 1 when any
// input gave 1, else 2 when any gave 2, else 3 when any gave 3, else 0).
inline constexpr int ExitFitDone = 0;      // the window would show the fit without a notice
inline constexpr int ExitBadData = 1;      // unreadable input, refused data, calculation error
inline constexpr int ExitBadUsage = 2;     // unknown option, bad option value
inline constexpr int ExitNotConverged = 3; // the window's non-convergence notice; output printed

struct FitStatusFacts {
    FitStatus Status;
    const char* Token; // stable name for JSON readers
    const char* Text;  // short English text for the batch tool and the working range
    bool Notice;       // the window shows its non-convergence notice (the curve still shows)
    bool Curve;        // a curve exists and the window shows it
    int Exit;          // the batch tool's exit status of a fit that ended so
};

inline constexpr int FitStatusCount = 9;

// One row per status, in the order of the enumeration.
// clang-format off
inline constexpr std::array<FitStatusFacts, FitStatusCount> FitStatusTable = {{
    {FitStatus::Fitted, "fitted", "fitted", false, true, ExitFitDone},
    {FitStatus::SingularStep, "singular_step",
     "singular damped step: parameters are the last iterate", false, true, ExitFitDone},
    {FitStatus::NoSpreadInX, "no_spread_in_x",
     "no spread in X: the line cannot be formed", true, true, ExitNotConverged},
    {FitStatus::StartLineFailed, "start_line_failed",
     "starting line could not be formed: nothing was fitted", true, true, ExitNotConverged},
    {FitStatus::DampingTooLarge, "damping_too_large",
     "not converged: damping factor too large", true, true, ExitNotConverged},
    {FitStatus::IterationLimit, "iteration_limit",
     "not converged: iteration limit reached", true, true, ExitNotConverged},
    {FitStatus::DecompositionFailed, "decomposition_failed",
     "singular value decomposition did not converge", true, true, ExitNotConverged},
    {FitStatus::Refused, "refused",
     "the data cannot be fitted by this model", false, false, ExitBadData},
    {FitStatus::ArithmeticFault, "arithmetic_fault", "calculation error", false, false,
     ExitBadData},
}};
// clang-format on

// The row of `status` (a value outside the enumeration gets a row "unknown"
// without a curve).
const FitStatusFacts& FactsOfStatus(FitStatus status);

// A curve exists and the window shows it: every status but Refused and ArithmeticFault.
bool CurveAvailable(FitStatus status);
// The fit did not reach a fitted curve of these data and the window shows its
// non-convergence notice (the curve is still shown).
bool NeedsNonConvergenceNotice(FitStatus status);
// The short English text ("fitted", "no spread in X: the line cannot be formed", ...).
std::string DescribeFitStatus(FitStatus status);
// The JSON token ("fitted", "no_spread_in_x", ...).
const char* FitStatusToken(FitStatus status);
// The batch tool's exit status of a fit that ended with `status`.
int FitStatusExit(FitStatus status);

} // namespace tavelo
