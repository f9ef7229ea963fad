#include "app/fitcommand.h"

#include "app/modeltable.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <cmath>
#include <utility>

namespace tavelo {

namespace {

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

// The library fit: the asymmetric curves from both orientations of their
// starting curve, the sigmoids from further starting curves as well, every
// model with the window's settings.
void RunLibraryFit(const FitSettings& settings, TVector& X, TVector& Y, int N, FitResult& r) {
    FitProblem problem;
    problem.Model = SetModel(r.ModelCode, VarianceConstant, r.ModelOptions);
    problem.X = &X;
    problem.Y = &Y;
    problem.N = N;
    FitOptions options;
    options.Tol = settings.Tol;
    options.MaxIter = settings.MaxIter;
    options.ParamBound = settings.ParamBound;
    options.Margins = {settings.UpperMargin, settings.LowerMargin};
    options.BothOrientations = true;
    options.MultiStart = true;
    FitSummary fit = FitModel(problem, options);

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
        for (int j = r.FirstParam; j <= r.LastParam; ++j)
            r.StdErrors[j] =
                r.Covariance[j][j] >= 0.0 ? std::sqrt(r.Covariance[j][j]) : std::nan("");
    }
}

} // namespace

TVector BuildModelOptions(const ModelChoice& choice) {
    TVector options;
    AllocVector(options, 4);
    const ModelRow& row = ModelRowOfItem(choice.Item);
    if (row.Degree > 0)
        options[0] = static_cast<double>(choice.PolyDegree > 0 ? choice.PolyDegree : row.Degree);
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
    r.PointCount = N;

    try {
        GuardedCall([&] {
            if (row.Own != nullptr) {
                r.Status = FitStatus::Fitted;
                row.Own->Fit(X, Y, N, r);
                r.PointCount = N;
            } else {
                RunLibraryFit(settings, X, Y, N, r);
            }
        });
    } catch (const ArithmeticFault& fault) {
        r.Status = FitStatus::ArithmeticFault;
        r.FaultText = fault.what();
        r.HasStatistics = false;
    }
    return r;
}

} // namespace tavelo
