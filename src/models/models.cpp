#include "models/models.h"

#include "models/batch.h"
#include "models/fithill.h"
#include "models/fitiexpo.h"
#include "models/fitlin.h"
#include "models/fitlogis.h"
#include "models/fitpoly.h"
#include "models/logis2.h"
#include "models/logis3.h"
#include "numeric/fmath.h"
#include "numeric/fpfault.h"

#include <cmath>

namespace tavelo {

namespace {
// The selection of the calling thread: fits running side by side each select their own.
thread_local int currentModel = 0;
thread_local int currentVarianceModel = 0;
} // namespace

int CurrentModel() {
    return currentModel;
}
int CurrentVarianceModel() {
    return currentVarianceModel;
}

void SetModel(int Model, int VarianceModel, const TVector& Options) {
    currentModel = Model;
    currentVarianceModel = VarianceModel;
    switch (Model) {
    case ModelPolynomial:
        SetPolyOptions(Options);
        break;
    case ModelIncreasingExponential:
        SetIExpoOptions(Options);
        break;
    case ModelLogistic:
        SetLogisticOptions(Options);
        break;
    default:
        break;
    }
}

int FirstParam() {
    switch (currentModel) {
    case ModelLinear:
        return LinFirstParam;
    case ModelPolynomial:
        return PolyFirstParam();
    case ModelIncreasingExponential:
        return IExpoFirstParam();
    case ModelHill:
        return HillFirstParam;
    case ModelLogistic:
        return LogisticFirstParam();
    case ModelLogistic4:
        return Logis4FirstParam;
    case ModelLogistic5:
        return Logis5FirstParam;
    default:
        return 0;
    }
}

int LastParam() {
    switch (currentModel) {
    case ModelLinear:
        return LinLastParam;
    case ModelPolynomial:
        return PolyLastParam();
    case ModelIncreasingExponential:
        return IExpoLastParam();
    case ModelHill:
        return HillLastParam;
    case ModelLogistic:
        return LogisticLastParam();
    case ModelLogistic4:
        return Logis4LastParam;
    case ModelLogistic5:
        return Logis5LastParam;
    default:
        return 0;
    }
}

int LastVarParam() {
    switch (currentVarianceModel) {
    case VarianceLinear:
        return 1;
    case VariancePoly2:
        return 2;
    case VariancePoly3:
        return 3;
    case VarianceExponential:
        return 1;
    case VariancePower:
        return 1;
    default:
        return 0;
    }
}

double ModelFunc(const TVector& B, double X) {
    switch (currentModel) {
    case ModelLinear:
        return LinFunc(B, X);
    case ModelPolynomial:
        return PolyFunc(B, X);
    case ModelIncreasingExponential:
        return IExpoFunc(B, X);
    case ModelHill:
        return HillFunc(B, X);
    case ModelLogistic:
        return LogisticFunc(B, X);
    case ModelLogistic4:
        return Logis4Func(B, X);
    case ModelLogistic5:
        return Logis5Func(B, X);
    default:
        return 0.0;
    }
}

void ModelDeriv(const TRegFunc& /*Func*/, const TVector& B, TVector& D, double X, double Y) {
    switch (currentModel) {
    case ModelIncreasingExponential:
        IExpoDeriv(B, D, X);
        break;
    case ModelHill:
        HillDeriv(B, D, X, Y);
        break;
    case ModelLogistic:
        LogisticDeriv(B, D, X);
        break;
    case ModelLogistic4:
        Logis4Deriv(B, D, X);
        break;
    case ModelLogistic5:
        Logis5Deriv(B, D, X);
        break;
    default:
        break;
    }
}

int InitialEstimates(int Mode, TVector& X, const TMatrix& /*U*/, TVector& Y, const TVector& W,
                     int N, TVector& B, TMatrix& V) {
    const bool weighted = Mode == 1;
    switch (currentModel) {
    case ModelLinear:
        return weighted ? FitStraightLineWeighted(X, Y, W, N, B, V)
                        : FitStraightLine(X, Y, N, B, V);
    case ModelPolynomial:
        return weighted ? FitPolynomialWeighted(X, Y, W, N, PolyDegree, B, V)
                        : FitPolynomial(X, Y, N, PolyDegree, B, V);
    case ModelIncreasingExponential:
        return IExpoInitialEstimates(Mode, X, Y, W, N, B);
    case ModelHill:
        return HillInitialEstimates(Mode, X, Y, W, N, B);
    case ModelLogistic:
        return LogisticInitialEstimates(Mode, X, Y, W, N, B);
    case ModelLogistic4:
        return Logis4InitialEstimates(X, Y, N, B);
    case ModelLogistic5:
        return Logis5InitialEstimates(X, Y, N, B);
    default:
        return 0;
    }
}

double VarianceFunc(const TVector& Theta, double Y) {
    switch (currentVarianceModel) {
    case VarianceLinear:
        return 1.0 + Theta[1] * Y;
    case VariancePoly2:
        return 1.0 + Y * (Theta[1] + Y * Theta[2]);
    case VariancePoly3:
        return 1.0 + Y * (Theta[1] + Y * (Theta[2] + Y * Theta[3]));
    case VarianceExponential:
        return std::exp(Theta[1] * Y);
    case VariancePower:
        return PowerReal(Y, Theta[1]);
    default:
        return 1.0;
    }
}

void AllocFitWorkspace(FitWorkspace& W, int N, double Bound) {
    AllocVector(W.Theta, LastVarParam());
    AllocVector(W.B, LastParam());
    AllocVector(W.B_min, LastParam());
    AllocVector(W.B_max, LastParam());
    AllocMatrix(W.V, LastParam(), LastParam());
    AllocVector(W.Ycalc, N);
    AllocVector(W.S, N);
    for (int j = FirstParam(); j <= LastParam(); ++j) {
        W.B_min[j] = -Bound;
        W.B_max[j] = Bound;
    }
    W.Stats = FitStatistics{};
}

int FitModel(TVector& X, const TMatrix& U, TVector& Y, int N, bool ComputeStart, int MaxIter,
             double Tol, TVector& Theta, TVector& B, const TVector& B_min, const TVector& B_max,
             TMatrix& V, TVector& Ycalc, TVector& S, FitStatistics& Stats,
             FitModelStep* FailedStep) {
    if (FailedStep) *FailedStep = FitModelStep::None;
    // A fault raised by a step ends the fit there (flat data, overflowing starting
    // values, ln of a negative ratio in the derivatives, a zero variance): each step
    // is followed by a check of the fault flags, which are cleared on entry.
    ClearFpFaults();
    TVector W;
    AllocVector(W, N);
    const bool weighted = currentVarianceModel != VarianceConstant;
    if (weighted)
        for (int i = 1; i <= N; ++i)
            W[i] = 1.0 / VarianceFunc(Theta, Y[i]);
    CheckFpFaults();

    int code = 0;
    if (ComputeStart) {
        code = InitialEstimates(weighted ? 1 : 0, X, U, Y, W, N, B, V);
        CheckFpFaults();
        if (code != 0 && FailedStep) *FailedStep = FitModelStep::StartingValues;
        // The logistic's starting values reorder X and Y; a weight belongs to its
        // response, so the weights are formed again in the new order.
        if (weighted)
            for (int i = 1; i <= N; ++i)
                W[i] = 1.0 / VarianceFunc(Theta, Y[i]);
    }

    TBatchModel batch;
    if (currentModel >= 3 && MaxIter > 0 && code == 0) {
        const TRegFunc func = ModelFunc;
        const TDerivProc deriv = ModelDeriv;
        const int first = FirstParam();
        const int last = LastParam();
        batch = MakeBatchModel(X, N);
        code = weighted ? FitNonlinearWeighted(func, deriv, X, Y, W, N, first, last, MaxIter, Tol,
                                               B, B_min, B_max, V, &batch)
                        : FitNonlinear(func, deriv, X, Y, N, first, last, MaxIter, Tol, B, B_min,
                                       B_max, V, &batch);
        CheckFpFaults();
        if (code != 0 && FailedStep) *FailedStep = FitModelStep::Minimiser;
    }
    if (code != 0) return code;

    // The fitted values for the statistics, through the fit's fast path when it takes
    // the parameters (the same values up to the rounding of exp and ln).
    if (!(batch.Values && batch.Values(B, Ycalc)))
        for (int i = 1; i <= N; ++i)
            Ycalc[i] = ModelFunc(B, X[i]);
    CheckFpFaults(); // a fault in the curve ends the fit before the statistics
    if (weighted)
        RegressionStatsWeighted(Y, Ycalc, W, N, FirstParam(), LastParam(), V, Stats);
    else
        RegressionStats(Y, Ycalc, N, FirstParam(), LastParam(), V, Stats);
    Theta[0] = Stats.ResidualVariance;
    const double sd = std::sqrt(Stats.ResidualVariance);
    for (int i = 1; i <= N; ++i)
        S[i] = weighted ? sd / std::sqrt(W[i]) : sd;
    CheckFpFaults();
    return code;
}

} // namespace tavelo
