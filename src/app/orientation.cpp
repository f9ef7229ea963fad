#include "app/orientation.h"

#include "models/batch.h"
#include "numeric/fpfault.h"

#include <exception>
#include <utility>

namespace tavelo {

bool FitsBothOrientations() {
    if (CurrentVarianceModel() != VarianceConstant) return false;
    switch (CurrentModel()) {
    case ModelLogistic5:
        return true;
    case ModelLogistic:
        return FirstParam() == 0 && LastParam() == 4;
    default:
        return false;
    }
}

void MirrorStartingCurve(TVector& B) {
    switch (CurrentModel()) {
    case ModelLogistic5:
        std::swap(B[0], B[3]);
        B[1] = -B[1];
        break;
    case ModelLogistic:
        std::swap(B[0], B[1]);
        B[2] = -B[2];
        B[3] = -B[3];
        break;
    default:
        break;
    }
}

namespace {

// The starting curve FitModel computes from the data, or false when there is
// none (the starting line failed or raised a fault; the first fit then ends the
// same way).
bool StartingCurve(TVector& X, TVector& Y, int N, const FitWorkspace& W, TVector& B) {
    B = W.B;
    TVector noWeights;
    AllocVector(noWeights, N);
    TMatrix scratch = W.V;
    const TMatrix noRegressors;
    try {
        return GuardedCall([&] {
                   return InitialEstimates(0, X, noRegressors, Y, noWeights, N, B, scratch);
               }) == 0;
    } catch (const ArithmeticFault&) {
        return false;
    }
}

// The model's function and derivatives for the mirrored fit: an arithmetic
// fault raised while evaluating them ends the fit at once, as a trapped fault
// ends a computation. Left to run, the minimiser would go on to its end (up to
// MaxIter iterations) and the fault would only be reported there, with the
// same outcome: the fit failed.
double ModelFuncStoppingAtFault(const TVector& B, double X) {
    const double y = ModelFunc(B, X);
    if (FpFaultPending()) CheckFpFaults();
    return y;
}

void ModelDerivStoppingAtFault(const TRegFunc& Func, const TVector& B, TVector& D, double X,
                               double Y) {
    ModelDeriv(Func, B, D, X, Y);
    if (FpFaultPending()) CheckFpFaults();
}

// The model's fast path (all points at once) for the mirrored fit, stopping at
// the first fault in the same way; empty where the model has none.
TBatchModel BatchStoppingAtFault(const TBatchModel& batch) {
    TBatchModel stopping;
    if (batch.Values)
        stopping.Values = [&batch](const TVector& B, TVector& Ycalc) {
            const bool done = batch.Values(B, Ycalc);
            if (FpFaultPending()) CheckFpFaults();
            return done;
        };
    if (batch.Derivs)
        stopping.Derivs = [&batch](const TVector& B, const TVector& Ycalc, TMatrix& D) {
            const bool done = batch.Derivs(B, Ycalc, D);
            if (FpFaultPending()) CheckFpFaults();
            return done;
        };
    return stopping;
}

// FitModel from the caller's B (no starting values), but stopping at the first
// fault: the non-linear fit with the model's function, derivatives and fast path
// as FitModel passes them, then FitModel without iterations for the fitted
// responses, the statistics and the scaled covariance, exactly as FitModel
// completes its own non-linear fit. Throws ArithmeticFault.
int FitFromGivenStart(TVector& X, TVector& Y, int N, int MaxIter, double Tol, FitWorkspace& W,
                      FitModelStep& Step) {
    Step = FitModelStep::None;
    ClearFpFaults();
    const TBatchModel batch = MakeBatchModel(X, N);
    const TBatchModel stopping = BatchStoppingAtFault(batch);
    const int code =
        FitNonlinear(ModelFuncStoppingAtFault, ModelDerivStoppingAtFault, X, Y, N, FirstParam(),
                     LastParam(), MaxIter, Tol, W.B, W.B_min, W.B_max, W.V, &stopping);
    CheckFpFaults();
    if (code != 0) {
        Step = FitModelStep::Minimiser;
        return code;
    }
    const TMatrix noRegressors;
    return FitModel(X, noRegressors, Y, N, false, 0, Tol, W.Theta, W.B, W.B_min, W.B_max, W.V,
                    W.Ycalc, W.S, W.Stats, &Step);
}

} // namespace

int FitFromBothOrientations(TVector& X, TVector& Y, int N, int MaxIter, double Tol, FitWorkspace& W,
                            FitModelStep& Step) {
    const TMatrix noRegressors;
    FitWorkspace mirrored = W; // fresh arrays for the second fit
    TVector start;
    const bool haveStart = StartingCurve(X, Y, N, W, start);

    // The first fit, from the data's starting values, exactly as FitModel fits.
    int firstCode = 0;
    std::exception_ptr firstFault;
    try {
        firstCode = GuardedCall([&] {
            return FitModel(X, noRegressors, Y, N, true, MaxIter, Tol, W.Theta, W.B, W.B_min,
                            W.B_max, W.V, W.Ycalc, W.S, W.Stats, &Step);
        });
    } catch (const ArithmeticFault&) {
        firstFault = std::current_exception();
    }
    const bool firstConverged = !firstFault && firstCode == 0;

    if (haveStart && MaxIter > 0) {
        // The second fit, from the same starting curve written the other way round.
        mirrored.B = start;
        MirrorStartingCurve(mirrored.B);
        FitModelStep mirroredStep = FitModelStep::None;
        bool mirroredConverged = false;
        try {
            mirroredConverged =
                GuardedCall([&] {
                    return FitFromGivenStart(X, Y, N, MaxIter, Tol, mirrored, mirroredStep);
                }) == 0;
        } catch (const ArithmeticFault&) {
            mirroredConverged = false;
        }
        // Both fits have the same points and parameters, so the residual
        // variances compare as the residual sums of squares do.
        if (mirroredConverged &&
            (!firstConverged || mirrored.Stats.ResidualVariance < W.Stats.ResidualVariance)) {
            W = std::move(mirrored);
            Step = mirroredStep;
            return 0;
        }
    }
    if (firstFault) std::rethrow_exception(firstFault);
    return firstCode;
}

int FitInBetterOrientation(TVector& X, TVector& Y, int N, int MaxIter, double Tol, FitWorkspace& W,
                           FitModelStep& Step) {
    if (FitsBothOrientations()) return FitFromBothOrientations(X, Y, N, MaxIter, Tol, W, Step);
    const TMatrix noRegressors;
    return FitModel(X, noRegressors, Y, N, true, MaxIter, Tol, W.Theta, W.B, W.B_min, W.B_max, W.V,
                    W.Ycalc, W.S, W.Stats, &Step);
}

} // namespace tavelo
