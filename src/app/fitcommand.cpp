#include "app/fitcommand.h"

#include "app/logitlog.h"
#include "app/modeltable.h"
#include "app/orientation.h"
#include "app/spline.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <cmath>

namespace tavelo {

namespace {

// Sets the library's margin factors for one fit and puts the caller's back.
class MarginScope {
public:
    MarginScope(double upper, double lower)
        : savedUpper_(UpperMarginFactor), savedLower_(LowerMarginFactor) {
        UpperMarginFactor = upper;
        LowerMarginFactor = lower;
    }
    ~MarginScope() {
        UpperMarginFactor = savedUpper_;
        LowerMarginFactor = savedLower_;
    }
    MarginScope(const MarginScope&) = delete;
    MarginScope& operator=(const MarginScope&) = delete;

private:
    double savedUpper_;
    double savedLower_;
};

// The status of a FitModel code: which step failed decides what -1 means.
FitStatus StatusOfDriverCode(int modelCode, int code, FitModelStep step) {
    if (code == 0) return FitStatus::Fitted;
    if (modelCode == ModelLinear) return FitStatus::NoSpreadInX;
    if (modelCode == ModelPolynomial) return FitStatus::DecompositionFailed;
    if (step == FitModelStep::StartingValues) return FitStatus::StartLineFailed;
    switch (code) {
    case -1:
        return FitStatus::SingularStep;
    case -2:
        return FitStatus::DampingTooLarge;
    default:
        return FitStatus::IterationLimit;
    }
}

void RunLibraryFit(const FitSettings& settings, TVector& X, TVector& Y, int N, FitResult& r) {
    SetModel(r.ModelCode, VarianceConstant, r.ModelOptions);
    r.FirstParam = FirstParam();
    r.LastParam = LastParam();
    // One workspace per thread, kept from fit to fit: a fit of a plate's few points
    // would otherwise spend a good part of its time allocating it.
    thread_local FitWorkspace w;
    AllocFitWorkspace(w, N, settings.ParamBound);
    FitModelStep step = FitModelStep::None;
    r.DriverCode = FitInBetterOrientation(X, Y, N, settings.MaxIter, settings.Tol, w, step);
    r.Params = w.B;
    r.Status = StatusOfDriverCode(r.ModelCode, r.DriverCode, step);
    r.HasStatistics = r.DriverCode == 0;
    AllocVector(r.StdErrors, r.LastParam);
    if (r.HasStatistics) {
        r.Covariance = w.V;
        r.Stats = w.Stats;
        for (int j = r.FirstParam; j <= r.LastParam; ++j)
            r.StdErrors[j] = w.V[j][j] >= 0.0 ? std::sqrt(w.V[j][j]) : std::nan("");
    }
}

} // namespace

TVector BuildModelOptions(const ModelChoice& choice) {
    TVector options;
    AllocVector(options, 4);
    const ModelRow& row = ModelRowOfItem(choice.Item);
    switch (row.Code) {
    case ModelPolynomial:
        options[0] = static_cast<double>(choice.PolyDegree > 0 ? choice.PolyDegree : row.Degree);
        break;
    case ModelIncreasingExponential:
        options[0] = choice.Constant ? 1.0 : 0.0;
        break;
    case ModelLogistic:
        options[1] = choice.General ? 1.0 : 0.0;
        options[0] = choice.Constant ? 1.0 : 0.0;
        break;
    default:
        break;
    }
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

    MarginScope margins(settings.UpperMargin, settings.LowerMargin);
    try {
        GuardedCall([&] {
            if (row.Code == ModelCodeSpline) {
                r.Status = FitStatus::Fitted;
                FitSpline(X, Y, N, r);
            } else if (row.Code == ModelCodeLogitLog) {
                r.Status = FitStatus::Fitted;
                FitLogitLog(X, Y, N, r);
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
