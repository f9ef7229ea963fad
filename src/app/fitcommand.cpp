/*
 * Turns a model choice and the window's settings into a FitResult. RunFitCommand looks up the
 * model row and builds the options vector, then, inside GuardedCall, runs either the row's own fit
 * or RunLibraryFit. RunLibraryFit builds a FitProblem, expresses 1/Y and 1/Y^2 weights through the
 * power variance model, fits with the window's options, optionally refits with variance weights,
 * and lets StoreSummary copy the summary into the result. Any ArithmeticFault that escapes becomes
 * Status ArithmeticFault. The weighting names, formulas and per-point weights used by reports live
 * here too.
 */
#include "app/fitcommand.h"

#include "app/evaluate.h"
#include "app/modeltable.h"
#include "app/precisionmodel.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace tavelo {

namespace {

// Each termination maps to the status of the same name; the final return covers a value outside
// the enumerators.
FitStatus StatusOfTermination(FitTermination termination) {
    switch (termination) {
    case FitTermination::Converged:
        return FitStatus::Fitted;
    case FitTermination::NoSpreadInX:
        return FitStatus::NoSpreadInX;
    case FitTermination::DecompositionFailed:
        return FitStatus::DecompositionFailed;
    case FitTermination::StartLineFailed:
        return FitStatus::StartLineFailed;
    case FitTermination::SingularStep:
        return FitStatus::SingularStep;
    case FitTermination::DampingTooLarge:
        return FitStatus::DampingTooLarge;
    case FitTermination::IterationLimit:
        return FitStatus::IterationLimit;
    case FitTermination::ArithmeticFault:
        return FitStatus::ArithmeticFault;
    }
    return FitStatus::ArithmeticFault;
}

// Options of the first fit, with both orientations and multiple starts; the variance refits switch
// both off.
FitOptions WindowOptions(const FitSettings& settings) {
    FitOptions options;
    options.Tol = settings.Tol;
    options.MaxIter = settings.MaxIter;
    options.ParamBound = settings.ParamBound;
    options.Margins = {settings.UpperMargin, settings.LowerMargin};
    options.BothOrientations = true;
    options.MultiStart = true;
    return options;
}

// The summary is taken by non-const reference because B and V are moved out of it. After a fault
// only the range, status, start, limit flag and text are kept, and Params stays empty. Statistics
// exist only when the driver code is 0.
void StoreSummary(FitSummary& fit, FitResult& r) {
    r.FirstParam = fit.FirstParam;
    r.LastParam = fit.LastParam;
    r.Status = StatusOfTermination(fit.Termination);
    r.Start = FitStartName(fit.Start);
    r.AtFamilyLimit = fit.AtFamilyLimit;
    if (r.Status == FitStatus::ArithmeticFault) {
        r.FaultText = fit.FaultText;
        r.HasStatistics = false;
        return;
    }
    r.DriverCode = fit.Code;
    r.Params = std::move(fit.B);
    r.HasStatistics = fit.Code == 0;
    AllocVector(r.StdErrors, r.LastParam);
    if (r.HasStatistics) {
        r.Covariance = std::move(fit.V);
        r.Stats = fit.Stats;
        // A negative variance on the diagonal gives a NaN standard error instead of a fault from
        // sqrt.
        for (int j = r.FirstParam; j <= r.LastParam; ++j)
            r.StdErrors[j] =
                r.Covariance[j][j] >= 0.0 ? std::sqrt(r.Covariance[j][j]) : std::nan("");
    }
}

// Variance weights: refits from the curve before with weights 1/v(f(x)), v the
// power law of the standards' replicates, a fixed number of rounds.
FitSummary RefitWithVarianceWeights(const FitSettings& settings, FitProblem& problem,
                                    FitSummary fit, FitResult& r) {
    const VarianceFunction vf = EstimateVarianceFunction(*problem.X, *problem.Y, problem.N);
    // Without a power law the unweighted fit is returned unchanged, and WeightMuHigh stays 0,
    // which PointWeight reads as unweighted.
    if (!vf.Power) {
        r.WeightNote = "variance weights: " + vf.Note + ", so the fit is unweighted";
        return fit;
    }
    r.WeightTheta = vf.Theta;
    r.WeightMuLow = vf.MuLow;
    r.WeightMuHigh = vf.MuHigh;
    FitOptions options = WindowOptions(settings);
    options.BothOrientations = false; // each round goes on from the curve before
    options.MultiStart = false;
    for (int round = 0; round < VarianceWeightRounds; ++round) {
        // A round starts only from a converged fit, so the first fit that fails to converge is the
        // one returned.
        if (fit.Termination != FitTermination::Converged) break;
        const ModelSpec model = problem.Model;
        // The weight function captures model, curve and vf by value, so it stays valid after this
        // round's fit replaces fit.B; a failing VarianceShape gives a NaN weight.
        const TVector curve = fit.B;
        problem.WeightOfX = [model, curve, vf](double x) {
            double v = 0.0;
            return VarianceShape(vf, ModelFunc(model, curve, x), v)
                       ? 1.0 / v
                       : std::numeric_limits<double>::quiet_NaN();
        };
        // The straight line and the polynomials are solved, not iterated: their
        // "starting values" are the fit itself.
        options.ComputeStart = problem.Model.Code < 3;
        // Each round starts from the curve of the round before.
        options.Start = curve;
        fit = FitModel(problem, options);
    }
    return fit;
}

// The library fit: the asymmetric curves from both orientations of their
// starting curve, the sigmoids from further starting curves as well, every
// model with the window's settings; weighted when the settings say so.
void RunLibraryFit(const FitSettings& settings, TVector& X, TVector& Y, int N, FitResult& r) {
    FitProblem problem;
    problem.Model = SetModel(r.ModelCode, VarianceConstant, r.ModelOptions);
    problem.X = &X;
    problem.Y = &Y;
    problem.N = N;
    r.Weights = settings.Weights;
    // !(Y > 0) also catches NaN; the first such row refuses the fit with its 1-based row number,
    // and nothing is fitted.
    if (settings.Weights == Weighting::InverseY || settings.Weights == Weighting::InverseY2) {
        for (int i = 1; i <= N; ++i)
            if (!(Y[i] > 0.0)) {
                r.Status = FitStatus::Refused;
                r.Messages.push_back({NonConvergenceCaption,
                                      std::string(WeightingFormula(settings.Weights)) +
                                          " weights need every response above 0 (row " +
                                          std::to_string(i) + " is not)",
                                      MessageIcon::Error});
                return;
            }
        // Expressed as the power variance model with exponent 1 for 1/Y and 2 for 1/Y^2, held in
        // Theta[1].
        problem.Model = SetModel(r.ModelCode, VariancePower, r.ModelOptions);
        AllocVector(problem.Theta, 1);
        problem.Theta[1] = settings.Weights == Weighting::InverseY ? 1.0 : 2.0;
    }
    // The unweighted, or 1/Y-weighted, fit comes first; variance weights then refit from it.
    FitSummary fit = FitModel(problem, WindowOptions(settings));
    if (settings.Weights == Weighting::Variance)
        fit = RefitWithVarianceWeights(settings, problem, std::move(fit), r);
    StoreSummary(fit, r);
}

} // namespace

// These names are what WeightingOfName matches, so None and any out-of-range value both read as
// "none".
const char* WeightingName(Weighting weights) {
    switch (weights) {
    case Weighting::InverseY:
        return "1/y";
    case Weighting::InverseY2:
        return "1/y2";
    case Weighting::Variance:
        return "variance";
    case Weighting::None:
        break;
    }
    return "none";
}

const char* WeightingFormula(Weighting weights) {
    switch (weights) {
    case Weighting::InverseY:
        return "1/Y";
    case Weighting::InverseY2:
        return "1/Y^2";
    case Weighting::Variance:
        return "1/variance";
    case Weighting::None:
        break;
    }
    return "1";
}

// Exact match against the four names in turn; on no match weights is left untouched and the result
// is false.
bool WeightingOfName(const std::string& name, Weighting& weights) {
    for (Weighting w :
         {Weighting::None, Weighting::InverseY, Weighting::InverseY2, Weighting::Variance})
        if (name == WeightingName(w)) {
            weights = w;
            return true;
        }
    return false;
}

// For example, y = 4 with 1/Y^2 gives 1/16 = 0.0625; y = 0 gives an infinite and y < 0 a negative
// weight, and both fail the final test.
bool PointWeight(const FitResult& fit, double x, double y, double& weight) {
    switch (fit.Weights) {
    case Weighting::None:
        weight = 1.0;
        return true;
    case Weighting::InverseY:
        weight = 1.0 / y;
        break;
    case Weighting::InverseY2:
        weight = 1.0 / (y * y);
        break;
    case Weighting::Variance: {
        if (!(fit.WeightMuHigh > 0.0)) { // no power law: the fit is unweighted
            weight = 1.0;
            return true;
        }
        VarianceFunction vf;
        vf.Power = true;
        vf.Theta = fit.WeightTheta;
        vf.MuLow = fit.WeightMuLow;
        vf.MuHigh = fit.WeightMuHigh;
        double mu = 0.0, v = 0.0;
        // The curve's value at x comes from EvaluateModel; a failure there or in VarianceShape
        // makes the weight unavailable.
        if (!EvaluateModel(fit, x, mu) || !VarianceShape(vf, mu, v)) return false;
        weight = 1.0 / v;
        break;
    }
    }
    return std::isfinite(weight) && weight > 0.0;
}

TVector BuildModelOptions(const ModelChoice& choice) {
    TVector options;
    AllocVector(options, 4);
    const ModelRow& row = ModelRowOfItem(choice.Item);
    // A PolyDegree above 0 overrides the row's degree.
    if (row.Degree > 0)
        options[0] = static_cast<double>(choice.PolyDegree > 0 ? choice.PolyDegree : row.Degree);
    // Set after the degree, so for a row with both boxes element 0 holds the constant flag.
    if (row.ConstantBox) options[0] = choice.Constant ? 1.0 : 0.0;
    if (row.GeneralBox) options[1] = choice.General ? 1.0 : 0.0;
    return options;
}

FitResult RunFitCommand(const ModelChoice& choice, const FitSettings& settings, TVector& X,
                        TVector& Y, int& N) {
    FitResult r;
    const ModelRow& row = ModelRowOfItem(choice.Item);
    r.Item = choice.Item;
    r.ModelCode = row.Code;
    r.ModelOptions = BuildModelOptions(choice);
    // Recorded before the fit and again after the own fit, which may change N, as logit-log does
    // when it keeps its transformed points.
    r.PointCount = N;

    try {
        GuardedCall([&] {
            if (row.Own != nullptr) {
                // Own fits ignore the weights; the note tells the report why.
                if (settings.Weights != Weighting::None)
                    r.WeightNote = "the " + std::string(row.CliName) + " fit takes no weights";
                // Fitted is set first so that the own fit only has to change it on failure.
                r.Status = FitStatus::Fitted;
                row.Own->Fit(X, Y, N, r);
                r.PointCount = N;
            } else {
                RunLibraryFit(settings, X, Y, N, r);
            }
        });
    } catch (const ArithmeticFault& fault) {
        // The fault's text is kept, and statistics are cleared whatever part of the result was
        // filled before the fault.
        r.Status = FitStatus::ArithmeticFault;
        r.FaultText = fault.what();
        r.HasStatistics = false;
    }
    return r;
}

} // namespace tavelo
