// The fitted curve in both directions. Plain exp and ln raise the IEEE flags
// on overflow, division by zero or an invalid argument; each entry point runs
// inside an FpFlagsScope and turns a raised fault (or a result that is not a
// finite number) into its false success flag.
#include "app/evaluate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/modeltable.h"
#include "models/models.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

// The highest parameter index any window evaluation reads.
constexpr std::size_t MaxParamIndex = 4;

// The fit's parameters with NaN where the fit has none (the result is then not
// finite and the evaluation fails).
const TVector& ParamsOf(const FitResult& fit, TVector& padded) {
    if (fit.Params.size() > MaxParamIndex) return fit.Params;
    padded = fit.Params;
    padded.resize(MaxParamIndex + 1, std::numeric_limits<double>::quiet_NaN());
    return padded;
}

// The fitted curve's value at x, with the model's row (or the window's own
// fit) and its parameters looked up once, for one point or a whole array.
class CurveValue {
public:
    explicit CurveValue(const FitResult& fit)
        : fit_(fit), own_(OwnFitOfCode(fit.ModelCode)),
          family_(own_ != nullptr ? nullptr : FamilyOf(fit.ModelCode)),
          model_(family_ != nullptr ? ModelSpecOfFit(fit) : ModelSpec{}),
          params_(family_ != nullptr ? &ParamsOf(fit, padded_) : nullptr) {}
    CurveValue(const CurveValue&) = delete;
    CurveValue& operator=(const CurveValue&) = delete;

    // False for a code with neither a row nor a fit of the window's own.
    bool Known() const { return own_ != nullptr || family_ != nullptr; }
    double operator()(double x) const {
        return own_ != nullptr ? own_->Value(fit_, x) : family_->WindowValue(model_, *params_, x);
    }

private:
    const FitResult& fit_;
    const OwnFit* own_;
    const ModelFamily* family_;
    ModelSpec model_;
    TVector padded_; // before params_, which may point to it
    const TVector* params_;
};

// The inverse and how many of its roots are meaningful.
bool InverseUnguarded(const FitResult& fit, double y, InverseRoots& roots, int& meaningful) {
    meaningful = 1;
    if (const OwnFit* own = OwnFitOfCode(fit.ModelCode)) return own->Inverse(fit, y, roots.X1);
    const ModelFamily* family = FamilyOf(fit.ModelCode);
    if (family == nullptr) return false;
    const ModelSpec model = ModelSpecOfFit(fit);
    TVector padded;
    if (!family->WindowInverse(model, ParamsOf(fit, padded), y, roots)) return false;
    meaningful = family->MeaningfulRoots(model, roots);
    return true;
}

} // namespace

ModelSpec ModelSpecOfFit(const FitResult& fit) {
    // A polynomial fit without a degree among its options is read as the cubic,
    // as the window's evaluation reads every degree but the quadratic.
    ModelSpec cubic;
    cubic.PolyDegree = 3;
    return SetModel(fit.ModelCode, VarianceConstant, fit.ModelOptions, cubic);
}

bool EvaluateModel(const FitResult& fit, double x, double& y) {
    FpFlagsScope scope;
    if (std::isnan(x)) return false;
    try {
        const CurveValue curve(fit);
        if (!curve.Known()) {
            y = std::numeric_limits<double>::quiet_NaN();
            return false;
        }
        y = curve(x);
    } catch (const ArithmeticFault&) {
        return false; // a spline without intervals
    }
    return !FpFaultPending() && std::isfinite(y);
}

bool EvaluateModelPoints(const FitResult& fit, const TVector& X, int N, TVector& Y) {
    // One scope for all the points: a point starts, as in EvaluateModel, with no
    // fault raised (a fault ends the whole), and the silent flags that pile up
    // are never tested.
    FpFlagsScope scope;
    Y.assign(static_cast<std::size_t>(std::max(N, 0)) + 1, 0.0);
    try {
        const CurveValue curve(fit);
        if (!curve.Known()) return N < 1;
        for (int i = 1; i <= N; ++i) {
            const double x = X[i];
            if (std::isnan(x)) return false;
            const double y = curve(x);
            if (FpFaultPending() || !std::isfinite(y)) return false;
            Y[i] = y;
        }
    } catch (const ArithmeticFault&) {
        return false; // a spline without intervals
    }
    return true;
}

bool SolveModelInverse(const FitResult& fit, double y, InverseRoots& roots) {
    FpFlagsScope scope;
    roots = InverseRoots{};
    if (std::isnan(y)) return false;
    int meaningful = 1;
    try {
        if (!InverseUnguarded(fit, y, roots, meaningful) || FpFaultPending()) return false;
    } catch (const ArithmeticFault&) {
        return false; // a spline without intervals
    }
    const double xs[] = {roots.X1, roots.X2, roots.X3};
    for (int i = 0; i < meaningful && i < 3; ++i)
        if (!std::isfinite(xs[i])) return false;
    return true;
}

} // namespace tavelo
