#include "models/models.h"

#include "models/fithill.h"
#include "models/fitiexpo.h"
#include "models/fitlin.h"
#include "models/fitlogis.h"
#include "models/fitpoly.h"
#include "models/logis2.h"
#include "models/logis3.h"
#include "models/options.h"
#include "numeric/fmath.h"
#include "numeric/fpfault.h"

#include <array>
#include <cmath>
#include <exception>
#include <utility>

namespace tavelo {

namespace {

// The rows of the families, by code; codes without a family have none.
const std::array<const ModelFamily*, 15> Families = {
    &LinearFamily, nullptr,          &PolynomialFamily,
    nullptr,       nullptr,          &IncreasingExponentialFamily,
    nullptr,       nullptr,          nullptr,
    nullptr,       &HillFamily,      &LogisticFamily,
    nullptr,       &Logistic4Family, &Logistic5Family,
};

} // namespace

const ModelFamily* FamilyOf(int Code) {
    if (Code < 0 || Code >= static_cast<int>(Families.size())) return nullptr;
    return Families[static_cast<std::size_t>(Code)];
}

ModelSpec SetModel(int Model, int VarianceModel, const TVector& Options,
                   const ModelSpec& Previous) {
    ModelSpec m;
    m.Code = Model;
    m.VarianceModel = VarianceModel;
    m.PolyDegree = Previous.PolyDegree;
    if (Model == ModelPolynomial) {
        // nearbyint rounds in the current mode, which is to-nearest-even; a NaN or an
        // out-of-range value fails the quiet comparisons below and keeps the degree.
        const double d = std::nearbyint(OptionAt(Options, 0));
        if (std::isgreater(d, 1.0) && std::islessequal(d, static_cast<double>(MaxPolyDegree)))
            m.PolyDegree = static_cast<int>(d);
    } else if (Model == ModelIncreasingExponential) {
        m.ConstTerm = OptionFlag(Options, 0);
    } else if (Model == ModelLogistic) {
        m.ConstTerm = OptionFlag(Options, 0);
        m.General = OptionFlag(Options, 1);
    }
    return m;
}

int FirstParam(const ModelSpec& M) {
    const ModelFamily* f = FamilyOf(M.Code);
    return f ? f->FirstParam(M) : 0;
}

int LastParam(const ModelSpec& M) {
    const ModelFamily* f = FamilyOf(M.Code);
    return f ? f->LastParam(M) : 0;
}

int LastVarParam(const ModelSpec& M) {
    switch (M.VarianceModel) {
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

double ModelFunc(const ModelSpec& M, const TVector& B, double X) {
    const ModelFamily* f = FamilyOf(M.Code);
    return f ? f->Value(M, B, X) : 0.0;
}

void ModelDeriv(const ModelSpec& M, const TVector& B, TVector& D, double X, double Y) {
    const ModelFamily* f = FamilyOf(M.Code);
    if (f && f->Deriv) f->Deriv(M, B, D, X, Y);
}

int InitialEstimates(const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X,
                     TVector& Y, const TVector& W, int N, TVector& B, TMatrix& V) {
    const ModelFamily* f = FamilyOf(M.Code);
    return f ? f->Start(M, Margins, Mode == 1 ? 1 : 0, X, Y, W, N, B, V) : 0;
}

double VarianceFunc(const ModelSpec& M, const TVector& Theta, double Y) {
    auto T = [&Theta](std::size_t i) { return i < Theta.size() ? Theta[i] : 0.0; };
    switch (M.VarianceModel) {
    case VarianceLinear:
        return 1.0 + T(1) * Y;
    case VariancePoly2:
        return 1.0 + Y * (T(1) + Y * T(2));
    case VariancePoly3:
        return 1.0 + Y * (T(1) + Y * (T(2) + Y * T(3)));
    case VarianceExponential:
        return std::exp(T(1) * Y);
    case VariancePower:
        return PowerReal(Y, T(1));
    default:
        return 1.0;
    }
}

bool FitsBothOrientations(const ModelSpec& M) {
    const ModelFamily* f = FamilyOf(M.Code);
    return M.VarianceModel == VarianceConstant && f && f->MirrorApplies && f->MirrorApplies(M);
}

void MirrorStartingCurve(const ModelSpec& M, TVector& B) {
    const ModelFamily* f = FamilyOf(M.Code);
    if (f && f->Mirror && (!f->MirrorApplies || f->MirrorApplies(M))) f->Mirror(B);
}

TRegFunc RegFuncOf(const ModelSpec& M) {
    const ModelFamily* f = FamilyOf(M.Code);
    if (!f) return [](const TVector&, double) { return 0.0; };
    return [f, M](const TVector& B, double X) { return f->Value(M, B, X); };
}

TDerivProc DerivProcOf(const ModelSpec& M) {
    const ModelFamily* f = FamilyOf(M.Code);
    if (!f || !f->Deriv) return [](const TRegFunc&, const TVector&, TVector&, double, double) {};
    return [f, M](const TRegFunc&, const TVector& B, TVector& D, double X, double Y) {
        f->Deriv(M, B, D, X, Y);
    };
}

TBatchModel MakeBatchModel(const ModelSpec& M, const TVector& X, int N) {
    const ModelFamily* f = FamilyOf(M.Code);
    return f && f->Batch ? f->Batch(M, X, N) : TBatchModel{};
}

namespace {

// The arrays of one fit, allocated for M and N points, all zero but the bounds.
struct Workspace {
    TVector W; // weights 1..N
    TVector B_min, B_max;
};

void Allocate(const FitProblem& p, const FitOptions& o, FitSummary& s, Workspace& w) {
    const ModelSpec& M = p.Model;
    s.FirstParam = FirstParam(M);
    s.LastParam = LastParam(M);
    AllocVector(s.Theta, LastVarParam(M));
    for (int j = 1; j <= LastVarParam(M) && static_cast<std::size_t>(j) < p.Theta.size(); ++j)
        s.Theta[j] = p.Theta[j];
    AllocVector(s.B, s.LastParam);
    AllocMatrix(s.V, s.LastParam, s.LastParam);
    AllocVector(s.Ycalc, p.N);
    AllocVector(s.S, p.N);
    AllocVector(w.W, p.N);
    AllocVector(w.B_min, s.LastParam);
    AllocVector(w.B_max, s.LastParam);
    for (int j = s.FirstParam; j <= s.LastParam; ++j) {
        const auto J = static_cast<std::size_t>(j);
        w.B_min[J] = J < o.B_min.size() ? o.B_min[J] : -o.ParamBound;
        w.B_max[J] = J < o.B_max.size() ? o.B_max[J] : o.ParamBound;
    }
    s.Stats = FitStatistics{};
}

bool Weighted(const FitProblem& p) {
    return p.Model.VarianceModel != VarianceConstant || p.WeightOfX;
}

void Weigh(const FitProblem& p, const FitSummary& s, Workspace& w) {
    for (int i = 1; i <= p.N; ++i)
        w.W[i] =
            p.WeightOfX ? p.WeightOfX((*p.X)[i]) : 1.0 / VarianceFunc(p.Model, s.Theta, (*p.Y)[i]);
}

int Minimise(FitProblem& p, const FitOptions& o, const Workspace& w, bool weighted,
             const NonlinearFitControl& control, FitSummary& s) {
    NonlinearFitCounts counts;
    struct AddCounts {
        FitSummary& s;
        NonlinearFitCounts& c;
        ~AddCounts() {
            s.Evaluations += c.Evaluations;
            s.Jacobians += c.Jacobians;
        }
    } add{s, counts};
    const TRegFunc func = RegFuncOf(p.Model);
    const TDerivProc deriv = DerivProcOf(p.Model);
    return weighted ? FitNonlinearWeighted(func, deriv, *p.X, *p.Y, w.W, p.N, s.FirstParam,
                                           s.LastParam, o.MaxIter, o.Tol, s.B, w.B_min, w.B_max,
                                           s.V, control, &counts)
                    : FitNonlinear(func, deriv, *p.X, *p.Y, p.N, s.FirstParam, s.LastParam,
                                   o.MaxIter, o.Tol, s.B, w.B_min, w.B_max, s.V, control, &counts);
}

// The fitted responses, the statistics (V scaled by the residual variance),
// Theta[0] and S, after every step succeeded; the fitted responses through the
// fast path when one is given and takes the parameters (the same values up to
// the rounding of exp and ln).
void Finish(const FitProblem& p, const Workspace& w, bool weighted, const TBatchModel* batch,
            FitSummary& s) {
    if (!(batch && batch->Values && batch->Values(s.B, s.Ycalc)))
        for (int i = 1; i <= p.N; ++i)
            s.Ycalc[i] = ModelFunc(p.Model, s.B, (*p.X)[i]);
    CheckFpFaults(); // a fault in the curve ends the fit before the statistics
    if (weighted)
        RegressionStatsWeighted(*p.Y, s.Ycalc, w.W, p.N, s.FirstParam, s.LastParam, s.V, s.Stats);
    else
        RegressionStats(*p.Y, s.Ycalc, p.N, s.FirstParam, s.LastParam, s.V, s.Stats);
    s.Theta[0] = s.Stats.ResidualVariance;
    const double sd = std::sqrt(s.Stats.ResidualVariance);
    for (int i = 1; i <= p.N; ++i)
        s.S[i] = weighted ? sd / std::sqrt(w.W[i]) : sd;
    CheckFpFaults();
}

// The driver's steps from the starting values (or the given B) to the
// statistics. Returns the first non-zero code (FailedStep names its step);
// an arithmetic fault raised by a step ends the fit there with ArithmeticFault
// (flat data, overflowing starting values, ln of a negative ratio in the
// derivatives, a zero variance): each step is followed by a check of the fault
// flags, which are cleared on entry.
int Drive(FitProblem& p, const FitOptions& o, Workspace& w, FitSummary& s) {
    s.FailedStep = FitModelStep::None;
    ClearFpFaults();
    const bool weighted = Weighted(p);
    if (weighted) Weigh(p, s, w);
    CheckFpFaults();

    int code = 0;
    if (o.ComputeStart) {
        code =
            InitialEstimates(p.Model, o.Margins, weighted ? 1 : 0, *p.X, *p.Y, w.W, p.N, s.B, s.V);
        CheckFpFaults();
        if (code != 0) s.FailedStep = FitModelStep::StartingValues;
        // The logistic's starting values reorder X and Y; a weight belongs to its
        // response, so the weights are formed again in the new order.
        if (weighted) Weigh(p, s, w);
    }

    TBatchModel batch;
    if (p.Model.Code >= 3 && o.MaxIter > 0 && code == 0) {
        if (o.UseFastPath) batch = MakeBatchModel(p.Model, *p.X, p.N);
        NonlinearFitControl control;
        control.Batch = &batch;
        code = Minimise(p, o, w, weighted, control, s);
        CheckFpFaults();
        if (code != 0) s.FailedStep = FitModelStep::Minimiser;
    }
    if (code != 0) return code;
    Finish(p, w, weighted, &batch, s);
    return code;
}

// The mirrored fit: from the given B, the non-linear fit stopping at its first
// fault, then the statistics from the point-by-point values.
int DriveFromGivenStart(FitProblem& p, const FitOptions& o, Workspace& w, FitSummary& s) {
    s.FailedStep = FitModelStep::None;
    ClearFpFaults();
    const TBatchModel batch = o.UseFastPath ? MakeBatchModel(p.Model, *p.X, p.N) : TBatchModel{};
    NonlinearFitControl control;
    control.Batch = &batch;
    control.StopAtFault = true;
    const int code = Minimise(p, o, w, false, control, s);
    CheckFpFaults();
    if (code != 0) {
        s.FailedStep = FitModelStep::Minimiser;
        return code;
    }
    Finish(p, w, false, nullptr, s);
    return code;
}

FitTermination TerminationOf(const ModelSpec& M, int code, FitModelStep step) {
    if (code == 0) return FitTermination::Converged;
    if (M.Code == ModelLinear) return FitTermination::NoSpreadInX;
    if (M.Code == ModelPolynomial) return FitTermination::DecompositionFailed;
    if (step == FitModelStep::StartingValues) return FitTermination::StartLineFailed;
    switch (code) {
    case OptSingular:
        return FitTermination::SingularStep;
    case OptBigLambda:
        return FitTermination::DampingTooLarge;
    default:
        return FitTermination::IterationLimit;
    }
}

// Runs a driver, turning its fault into the summary's termination.
template <class Driver> bool Run(Driver driver, FitSummary& s) {
    try {
        s.Code = GuardedCall(driver);
        s.Termination = FitTermination::Converged;
        return true;
    } catch (const ArithmeticFault& fault) {
        s.Termination = FitTermination::ArithmeticFault;
        s.FaultText = fault.what();
        return false;
    }
}

// The starting curve the driver computes from the data, or false when there is
// none (the starting line failed or raised a fault; the first fit then ends the
// same way).
bool StartingCurve(FitProblem& p, const FitOptions& o, const FitSummary& fresh, TVector& B) {
    B = fresh.B;
    TVector noWeights;
    AllocVector(noWeights, p.N);
    TMatrix scratch = fresh.V;
    try {
        return GuardedCall([&] {
                   return InitialEstimates(p.Model, o.Margins, 0, *p.X, *p.Y, noWeights, p.N, B,
                                           scratch);
               }) == 0;
    } catch (const ArithmeticFault&) {
        return false;
    }
}

} // namespace

FitSummary FitModel(FitProblem& Problem, const FitOptions& Options) {
    FitSummary s;
    Workspace w;
    Allocate(Problem, Options, s, w);
    if (!Options.ComputeStart)
        for (int j = 0; j <= s.LastParam && static_cast<std::size_t>(j) < Options.Start.size(); ++j)
            s.B[j] = Options.Start[j];

    const bool both = Options.BothOrientations && Options.ComputeStart && Options.MaxIter > 0 &&
                      FitsBothOrientations(Problem.Model);
    FitSummary mirrored;
    Workspace mirroredWork;
    TVector start;
    bool haveStart = false;
    if (both) {
        mirrored = s; // fresh arrays for the second fit
        mirroredWork = w;
        haveStart = StartingCurve(Problem, Options, s, start);
    }

    // The fit from the data's starting values (or the caller's B).
    const bool firstRan = Run([&] { return Drive(Problem, Options, w, s); }, s);
    if (firstRan) s.Termination = TerminationOf(Problem.Model, s.Code, s.FailedStep);
    if (!haveStart) return s;

    // The second fit, from the same starting curve written the other way round.
    mirrored.B = start;
    MirrorStartingCurve(Problem.Model, mirrored.B);
    mirrored.Evaluations = s.Evaluations;
    mirrored.Jacobians = s.Jacobians;
    const bool mirroredConverged =
        Run([&] { return DriveFromGivenStart(Problem, Options, mirroredWork, mirrored); },
            mirrored) &&
        mirrored.Code == 0;
    // Both fits have the same points and parameters, so the residual variances
    // compare as the residual sums of squares do.
    if (mirroredConverged &&
        (!s.Converged() || mirrored.Stats.ResidualVariance < s.Stats.ResidualVariance)) {
        mirrored.Termination = FitTermination::Converged;
        mirrored.Mirrored = true;
        return mirrored;
    }
    s.Evaluations = mirrored.Evaluations;
    s.Jacobians = mirrored.Jacobians;
    return s;
}

} // namespace tavelo
