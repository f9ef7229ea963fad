// Model registry and fit driver. SetModel reads an options vector into a
// ModelSpec; every per-model operation (parameter range, function,
// derivatives, starting values) takes the ModelSpec and asks its family's row
// (models/family.h). FitModel fits a problem (the points and the model) with a
// set of options (tolerance, iteration limit, bounds, margin factors, both
// orientations) and returns a summary: parameters, covariance, statistics and a
// typed termination naming the step that ended the fit.
#pragma once

#include "models/family.h"
#include "models/margins.h"
#include "models/modelspec.h"
#include "numeric/matrices.h"
#include "regress/regress.h"

#include <functional>
#include <string>

namespace tavelo {

// The model Model with variance model VarianceModel and the options vector's
// settings: code 2 the degree (Options[0] rounded half to even, taken when it is
// > 1 and at most MaxPolyDegree, else Previous's degree is kept), code 5 the
// constant term (Options[0] = 1), code 11 the constant term (Options[0] = 1) and
// the general form (Options[1] = 1). A flag is set only by a value of exactly 1.
// Other codes ignore Options; missing elements count as 0.
ModelSpec SetModel(int Model, int VarianceModel, const TVector& Options,
                   const ModelSpec& Previous = ModelSpec{});

// Fitted parameter range of M (0..0 for a code without a family).
int FirstParam(const ModelSpec& M);
int LastParam(const ModelSpec& M);
// Last index of the variance-parameter vector Theta that M's variance model uses.
int LastVarParam(const ModelSpec& M);

// M's value at X (0 for a code without a family).
double ModelFunc(const ModelSpec& M, const TVector& B, double X);
// D[FirstParam..LastParam] = dy/dB[j] at X, with Y the model value at X (used by
// the Hill model only). Lines and polynomials have no derivatives (D untouched).
void ModelDeriv(const ModelSpec& M, const TVector& B, TVector& D, double X, double Y);

// M's function, derivatives and fast path as the non-linear fit takes them
// (regress/regress.h); the fast path is empty for a family without one.
TRegFunc RegFuncOf(const ModelSpec& M);
TDerivProc DerivProcOf(const ModelSpec& M);
TBatchModel MakeBatchModel(const ModelSpec& M, const TVector& X, int N);

// Starting values (or, for the line and the polynomial, the whole fit) of M. Mode
// 0 unweighted, 1 weighted with W. The logistic sorts X and Y in place. Returns
// the routine's code (0 ok, -1 line not formed, the SVD code for the
// polynomial); 0 for codes without a family.
int InitialEstimates(const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X,
                     TVector& Y, const TVector& W, int N, TVector& B, TMatrix& V);

// Relative variance g(y) of M's variance model with parameters Theta[1..].
double VarianceFunc(const ModelSpec& M, const TVector& Theta, double Y);

// M is fitted from both orientations of its starting curve when asked: its
// family has a mirror for M's options and the fit is unweighted.
bool FitsBothOrientations(const ModelSpec& M);
// Writes the starting curve B of M the other way round (nothing for a family
// without a mirror); at an exponent of 1 both describe the same curve.
void MirrorStartingCurve(const ModelSpec& M, TVector& B);

// The bound of every fitted parameter in the window's fits: B_min = -bound and
// B_max = +bound for FirstParam..LastParam.
inline constexpr double WindowParamBound = 1000000.0;

// What to fit: the points 1..N of X and Y, used in place (the logistic's starting
// values reorder them), and the model. Theta holds the variance parameters
// 1..LastVarParam of a weighted fit (missing elements count as 0).
struct FitProblem {
    ModelSpec Model;
    TVector* X = nullptr;
    TVector* Y = nullptr;
    int N = 0;
    TVector Theta;
    // When set, the weight of the point at x, in place of the variance model's
    // 1/g(y): weights that follow a point's concentration (such as 1/variance
    // at the curve's value there) stay with it when a model's starting values
    // reorder the points.
    std::function<double(double x)> WeightOfX;
};

struct FitOptions {
    double Tol = 0.001;
    int MaxIter = 4000;
    // Bounds of the fitted parameters: B_min and B_max when given (0..LastParam),
    // else -ParamBound and +ParamBound.
    double ParamBound = WindowParamBound;
    TVector B_min, B_max;
    StartMargins Margins;
    // Starting values from the data; otherwise the fit starts from Start
    // (0..LastParam).
    bool ComputeStart = true;
    TVector Start;
    // Fit a second time from the starting curve mirrored and keep the better fit,
    // where FitsBothOrientations (see FitModel).
    bool BothOrientations = false;
    // Then fit from further starting curves of the sigmoids (see FitModel), keeping
    // a fit only where it ends lower than every fit before it.
    bool MultiStart = false;
    // Evaluate the model through its family's fast path (all points at once)
    // where it has one; false: point by point, as the objective is defined.
    bool UseFastPath = true;
};

// The starting curve of the fit a summary kept, in the order FitModel tries them.
enum class FitStart {
    Data,            // the data's starting values (or the caller's)
    Mirrored,        // the data's starting curve written the other way round
    Reduced,         // the fitted curve without the shape exponent, at exponent 1
    ReducedMirrored, // the same, written the other way round
    Exponent,        // the reduced curve with a small or a large exponent, either way round
    Steepest,        // a steep curve at the data's steepest stretch
    Continued,       // the best fit continued from where it stopped
    Step,            // a steep curve towards the step that fits the data best
};
inline constexpr int FitStartCount = 8;
// "data", "mirrored", "reduced", "reduced_mirrored", "exponent", "steepest", "continued",
// "step".
const char* FitStartName(FitStart start);

// The step of a fit that returned a failure code.
enum class FitModelStep { None, StartingValues, Minimiser };

// How a fit ended.
enum class FitTermination {
    Converged,           // fitted; the statistics are set
    NoSpreadInX,         // straight line: every X equal
    DecompositionFailed, // polynomial: the singular value decomposition did not converge
    StartLineFailed,     // the starting values' line could not be formed; nothing was fitted
    SingularStep,        // the minimiser stopped at a singular damped step; its point stands
    DampingTooLarge,     // the minimiser's damping factor grew too large
    IterationLimit,      // the minimiser reached its iteration limit
    ArithmeticFault,     // an arithmetic fault ended the fit (FaultText)
};

struct FitSummary {
    FitTermination Termination = FitTermination::Converged;
    FitModelStep FailedStep = FitModelStep::None;
    int Code = 0;          // the driver's code: 0, the line's or SVD's, -1/-2/-3 of the minimiser
    std::string FaultText; // ArithmeticFault: the fault's text
    int FirstParam = 0;
    int LastParam = 0;
    TVector B;     // parameters 0..LastParam (the failing step's point on failure)
    TMatrix V;     // covariance scaled by the residual variance (Converged only)
    TVector Theta; // variance parameters; Theta[0] the residual variance
    TVector Ycalc; // fitted responses 1..N (Converged only)
    TVector S;     // standard deviation of each response 1..N (Converged only)
    FitStatistics Stats;
    bool Mirrored = false;           // the fit kept started from the mirrored starting curve
    FitStart Start = FitStart::Data; // the starting curve of the fit kept
    // The fit kept is a limiting curve of its family rather than an ordinary one:
    // a shape exponent beyond 1e-2..1e2, or a rise from 10 % to 90 % of its span
    // narrower than a third of the smallest step between the data's abscissae (a
    // step). Its parameters stand for where a flat valley of the residual sum was
    // left, not for a point the data pin down.
    bool AtFamilyLimit = false;
    int StartsTried = 1; // fits run, every starting curve counted
    int Evaluations = 0; // objective evaluations, both orientations together
    int Jacobians = 0;   // Gauss-Newton matrices formed, both orientations together

    bool Converged() const { return Termination == FitTermination::Converged; }
};

// Fits Problem. Steps: weights 1/g(Y) when the variance model is not constant;
// starting values (Options.ComputeStart) or Options.Start; the non-linear fit
// for codes >= 3 when MaxIter > 0; then, when every step succeeded, the fitted
// responses, the statistics, V scaled by the residual variance, Theta[0] and S.
// The first failing step ends the fit with its termination; an arithmetic fault
// anywhere ends it with ArithmeticFault. Never throws ArithmeticFault; the IEEE
// fault flags are clear on return.
//
// With BothOrientations, where FitsBothOrientations(Problem.Model), MaxIter > 0
// and starting values are computed: the model is fitted from the data's
// starting values, exactly as without the option, and then once more from the
// same starting curve mirrored (MirrorStartingCurve), with the same settings. The
// mirrored fit is kept when it converges and the first did not, or when both
// converge and its residual sum of squares is lower; otherwise the first fit
// stands as it ended. The mirrored fit ends at its first arithmetic fault and is
// then simply not kept.
//
// With MultiStart as well, for the sigmoid families (a Shape in their row that
// reads back the curves FromShape writes for M's options) and an unweighted
// fit, further starting curves follow in a fixed order, each fitted with the
// same settings but at most 250 iterations, inside the family's box
// (FamilyBox); a trial point whose residual sum raises an arithmetic fault is a
// rejected step, and a fault elsewhere (in the derivatives or the statistics)
// ends that fit only. The mirrored fit of BothOrientations comes first among
// them: it runs as above, but for at most 250 iterations, and is kept as above
// when it converges by then; where that limit (not Options.MaxIter) stopped it,
// it was crawling along a flat valley, and it is fitted on from where it
// stopped as a further start (a converged fit from there replacing a first
// fit that did not converge). Then:
//   1. the reduced curve (the family's fit without its exponent) at exponent 1
//      in both orientations (FromShape's Flip first), then at exponents 0.25
//      and 4 either way round;
//   2. the kept fit continued from where it stopped, at most three times;
//   3. a steep curve at the steepest stretch of the data (either way round
//      where the family has an exponent), continued as in 2 when it is kept;
//   4. where the step that fits the data best (the family's limit as the slope
//      grows) has a lower residual sum than the kept fit, curves approaching that
//      step, sharpest first, until one is kept;
//   5. where the kept fit was continued or lies at a limit of its family, a run
//      of at most 100 iterations at tolerance 1e-9 along its valley, and a fit
//      with the usual settings from where that run ended;
//   6. the kept fit refined (RefineLeastSquares, at most 200 steps) and fitted
//      from where that ends lower, at most three times.
// For a family whose exponent is fitted, each further start first goes down its
// valley by at most 100 steps of RefineLeastSquares, and the fit runs from there
// (from the start as given where that fit does not converge). The steps of
// RefineLeastSquares (6 and the approach) run only where Options.MaxIter is at
// least 250, so that a lower limit bounds every fit's work. A further fit is kept only when it
// converges and its residual sum of squares is lower than the kept fit's by more than a relative
// 1e-6 and by more than 1e-14 of the responses' sum of squares (the kept fit's sum at its last
// point when it stopped short; any sum beats an arithmetic fault), so a fit already that close to
// the lowest sum stays as it was, bit for bit. Once two converged fits agree on a sum (within a
// relative 1e-7) the starts of 1 to 3 are skipped; 4 and 5 do not depend on it. Start,
// AtFamilyLimit (the kept curve at a limit of its family: exponent outside 1e-2..1e2, a rise
// narrower than a third of the smallest dose step, or the best step fitting as well to within a
// relative 1e-4) and StartsTried say what happened.
FitSummary FitModel(FitProblem& Problem, const FitOptions& Options);

} // namespace tavelo
