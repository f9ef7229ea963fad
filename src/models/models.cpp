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

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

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

// The mirrored fit and the further starts: from the given B, the non-linear fit
// stopping at its first fault (or, with rejectFaultyPoints, taking a trial point
// whose sum faults as a rejected step and stopping at a fault elsewhere), then
// the statistics, the fitted responses through the fast path as in Drive.
// `made` is the fast path made already for these points (the further starts
// make it once for all their fits); null: made here, where the options take it.
int DriveFromGivenStart(FitProblem& p, const FitOptions& o, Workspace& w, FitSummary& s,
                        bool rejectFaultyPoints = false, int held = -1,
                        const TBatchModel* made = nullptr) {
    s.FailedStep = FitModelStep::None;
    ClearFpFaults();
    TBatchModel own;
    if (made == nullptr && o.UseFastPath) own = MakeBatchModel(p.Model, *p.X, p.N);
    const TBatchModel& batch = made != nullptr ? *made : own;
    NonlinearFitControl control;
    control.Batch = &batch;
    control.StopAtFault = true;
    control.RejectFaultyPoints = rejectFaultyPoints;
    control.Held = held;
    const int code = Minimise(p, o, w, false, control, s);
    CheckFpFaults();
    if (code != 0) {
        s.FailedStep = FitModelStep::Minimiser;
        return code;
    }
    Finish(p, w, false, &batch, s);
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

// Whether a converged fit from the mirrored starting curve replaces the data's
// fit: that one did not converge or ends higher.
bool MirroredReplaces(const FitSummary& first, const FitSummary& mirrored) {
    return !first.Converged() || mirrored.Stats.ResidualVariance < first.Stats.ResidualVariance;
}

// The fit from the data's starting values and, where asked, the fit from the
// mirrored starting curve; the better one. Other: the residual variance of the
// fit not kept when it converged, else NaN.
FitSummary FitBothWays(FitProblem& Problem, const FitOptions& Options, FitSummary s, Workspace w,
                       double& other) {
    other = std::nan("");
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
    mirrored.StartsTried = 2;
    const bool mirroredConverged =
        Run([&] { return DriveFromGivenStart(Problem, Options, mirroredWork, mirrored); },
            mirrored) &&
        mirrored.Code == 0;
    // Both fits have the same points and parameters, so the residual variances
    // compare as the residual sums of squares do.
    if (mirroredConverged && MirroredReplaces(s, mirrored)) {
        if (s.Converged()) other = s.Stats.ResidualVariance;
        mirrored.Termination = FitTermination::Converged;
        mirrored.Mirrored = true;
        mirrored.Start = FitStart::Mirrored;
        return mirrored;
    }
    if (mirroredConverged) other = mirrored.Stats.ResidualVariance;
    s.Evaluations = mirrored.Evaluations;
    s.Jacobians = mirrored.Jacobians;
    s.StartsTried = 2;
    return s;
}

// The abscissae t of the points (ln x where the family's curve runs in ln x;
// points without one left out), sorted, with the mean response of each distinct t.
struct Level {
    double T = 0.0;
    double Mean = 0.0;
    int Count = 0;
    double Sum2 = 0.0; // squared deviations from Mean
};

std::vector<Level> LevelsOf(const ModelFamily& f, const TVector& X, const TVector& Y, int N) {
    std::vector<std::pair<double, double>> points;
    for (int i = 1; i <= N; ++i) {
        if (f.LogAbscissa && !(X[i] > 0.0)) continue;
        const double t = f.LogAbscissa ? std::log(X[i]) : X[i];
        if (std::isfinite(t) && std::isfinite(Y[i])) points.emplace_back(t, Y[i]);
    }
    std::sort(points.begin(), points.end());
    std::vector<Level> levels;
    for (const auto& [t, y] : points) {
        if (!levels.empty() && std::fabs(t - levels.back().T) <= 1e-9 * (1.0 + std::fabs(t))) {
            levels.back().Mean += y;
            ++levels.back().Count;
            continue;
        }
        levels.push_back({t, y, 1});
    }
    // Each level's points follow one another in the sorted points: its mean,
    // then their squared deviations from it.
    std::size_t i = 0;
    for (Level& level : levels) {
        level.Mean /= level.Count;
        for (int k = 0; k < level.Count; ++k, ++i) {
            const double r = points[i].second - level.Mean;
            level.Sum2 += r * r;
        }
    }
    return levels;
}

// The limit of the sigmoid as its slope grows without bound is a step: the mean
// of the levels on one side, the mean of those on the other, and at most one
// level in between taking any value between the two. Step describes the step
// with the lowest residual sum among every place (between two adjacent levels,
// or through one level).
struct Step {
    double Sum = std::numeric_limits<double>::infinity(); // its residual sum of squares
    double Left = 0.0, Right = 0.0;
    double At = 0.0;    // where the rise is: between two levels, or the level it passes through
    double Share = 0.5; // the share of the rise reached at At
    double Room = 0.0;  // the distance from At to the nearest other level
};

Step BestStep(const std::vector<Level>& levels) {
    Step best;
    const std::size_t L = levels.size();
    if (L < 3) return best;
    // The groups' sums of squares merged level by level (Chan's update), which
    // stays exact where a sum of squares about 0 would cancel.
    struct Group {
        double n = 0.0, mean = 0.0, m2 = 0.0;
        void Add(const Level& l) {
            const double c = l.Count, total = n + c, delta = l.Mean - mean;
            mean += delta * c / total;
            m2 += l.Sum2 + delta * delta * n * c / total;
            n = total;
        }
    };
    std::vector<Group> left(L + 1), right(L + 1); // left[k]: levels 0..k-1; right[k]: k..L-1
    for (std::size_t k = 0; k < L; ++k) {
        left[k + 1] = left[k];
        left[k + 1].Add(levels[k]);
    }
    for (std::size_t k = L; k-- > 0;) {
        right[k] = right[k + 1];
        right[k].Add(levels[k]);
    }
    for (std::size_t k = 1; k < L; ++k) {
        const double between = left[k].m2 + right[k].m2;
        if (between < best.Sum) {
            best.Sum = between;
            best.Left = left[k].mean;
            best.Right = right[k].mean;
            best.At = 0.5 * (levels[k].T + levels[k - 1].T);
            best.Share = 0.5;
            best.Room = 0.5 * (levels[k].T - levels[k - 1].T);
        }
        if (k + 1 >= L) continue;
        // Through level k: its mean, held between the two sides' means.
        const double lo = std::fmin(left[k].mean, right[k + 1].mean);
        const double hi = std::fmax(left[k].mean, right[k + 1].mean);
        if (!(hi > lo)) continue;
        const double v = std::fmin(std::fmax(levels[k].Mean, lo), hi);
        const double off = levels[k].Mean - v;
        const double through =
            left[k].m2 + right[k + 1].m2 + levels[k].Sum2 + levels[k].Count * off * off;
        if (through < best.Sum) {
            best.Sum = through;
            best.Left = left[k].mean;
            best.Right = right[k + 1].mean;
            best.At = levels[k].T;
            best.Share = (v - best.Left) / (best.Right - best.Left);
            best.Room = std::fmin(levels[k].T - levels[k - 1].T, levels[k + 1].T - levels[k].T);
        }
    }
    return best;
}

// The step as a sigmoid of exponent 1 whose levels other than At lie within
// Miss of the step's ends (as a share of the rise).
bool StepCurve(const Step& step, double miss, SigmoidShape& s) {
    if (!std::isfinite(step.Sum) || step.Left == step.Right || !(step.Room > 0.0)) return false;
    // A share kept off 0 and 1: the level it passes through stays inside the rise.
    const double p = std::fmin(std::fmax(step.Share, 1e-6), 1.0 - 1e-6);
    const double logit = std::log(p / (1.0 - p));
    s.Left = step.Left;
    s.Right = step.Right;
    s.K = (std::log(1.0 / miss) + std::fabs(logit)) / step.Room;
    s.Mid = step.At - logit / s.K;
    s.N = 1.0;
    return std::isfinite(s.K) && s.K > 0.0 && std::isfinite(s.Mid);
}

// The smallest step between adjacent levels (infinity with fewer than two).
double SmallestStep(const std::vector<Level>& levels) {
    double gap = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < levels.size(); ++k)
        gap = std::fmin(gap, levels[k].T - levels[k - 1].T);
    return gap;
}

// A steep sigmoid across the pair of adjacent levels whose means differ most:
// from the mean of the lowest level to that of the highest, rising from 10 % to
// 90 % of its span between the two.
bool SteepestShape(const std::vector<Level>& levels, SigmoidShape& s) {
    if (levels.size() < 3) return false;
    std::size_t at = 1;
    for (std::size_t k = 2; k < levels.size(); ++k)
        if (std::fabs(levels[k].Mean - levels[k - 1].Mean) >
            std::fabs(levels[at].Mean - levels[at - 1].Mean))
            at = k;
    const double width = levels[at].T - levels[at - 1].T;
    s.Left = levels.front().Mean;
    s.Right = levels.back().Mean;
    s.Mid = 0.5 * (levels[at].T + levels[at - 1].T);
    s.K = 2.0 * std::log(9.0) / width;
    s.N = 1.0;
    return s.Left != s.Right && std::isfinite(s.K) && s.K > 0.0;
}

// Whether a curve's exponent lies beyond 1e2 or below 1e-2.
bool ExponentAtLimit(const SigmoidShape& s) {
    return s.N > 1e2 || s.N < 1e-2;
}

// Whether a curve rises from 10 % to 90 % (at exponent 1) within a third of the
// smallest step between the data's doses: a step as far as the data can tell.
bool RiseWithinOneStep(const SigmoidShape& s, double smallestStep) {
    return 2.0 * std::log(9.0) / s.K < smallestStep / 3.0;
}

bool AtLimit(const ModelFamily& f, const ModelSpec& M, const TVector& B, double smallestStep) {
    SigmoidShape s;
    return f.Shape(M, B, s) && (ExponentAtLimit(s) || RiseWithinOneStep(s, smallestStep));
}

// The further starting curves of FitModel's MultiStart, fitted in turn into Best.
class MoreStarts {
public:
    MoreStarts(FitProblem& p, const FitOptions& o, const ModelFamily& f, const FitSummary& fresh,
               const Workspace& freshWork, FitSummary& best, double other)
        : p_(p), o_(o), f_(f), fresh_(fresh), freshWork_(freshWork),
          best_(best), total_{best.Evaluations, best.Jacobians, best.StartsTried} {
        agreed_ = best_.Converged() && Agree(other, best_.Stats.ResidualVariance);
        if (best_.Converged()) known_.push_back(best_.Stats.ResidualVariance);
        if (std::isfinite(other)) known_.push_back(other);
        bestRss_ = best_.Converged() ? best_.Stats.ResidualVariance : ResidualVarianceAt(best_);
        NoteAsymmetry(best_.B);
        levels_ = LevelsOf(f_, *p_.X, *p_.Y, p_.N);
        smallest_ = SmallestStep(levels_);
        step_ = BestStep(levels_);
        // Sums below 1e-14 of the responses' own sum of squares are rounding: an
        // exact curve is not refitted to a smaller rounding error.
        const int dof = p.N - (best.LastParam - best.FirstParam + 1);
        double yy = 0.0;
        for (int i = 1; i <= p.N; ++i)
            yy += (*p.Y)[i] * (*p.Y)[i];
        floor_ = dof > 0 && std::isfinite(yy) ? 1e-14 * yy / dof : 0.0;
        dof_ = dof;
        extra_ = o;
        extra_.MaxIter = std::min(o.MaxIter, MaxExtraIterations);
    }

    // The data's starting curve written the other way round, fitted as the fit
    // from both orientations fits it (inside the bounds of `bounds`), but for
    // at most MaxExtraIterations: where it converges by then, it is kept as
    // that fit keeps it (in place of a data fit that did not converge or ends
    // higher). Where that limit, not the user's, stopped it, it was crawling
    // along a flat valley, which could go on for thousands of iterations: it
    // is fitted on from where it stopped as every further start is (down its
    // valley first), and a fit from there that converges again replaces a data
    // fit that did not. A fit that stopped otherwise is not kept, as before.
    void FitMirrored(const Workspace& bounds) {
        TVector start;
        if (!StartingCurve(p_, o_, fresh_, start)) return;
        MirrorStartingCurve(p_.Model, start);
        FitSummary c = fresh_;
        c.B = std::move(start);
        Workspace w = bounds;
        FitOptions capped = o_;
        capped.MaxIter = std::min(o_.MaxIter, MaxExtraIterations);
        const bool ran = tavelo::Run(
            [&] { return DriveFromGivenStart(p_, capped, w, c, false, -1, &Batch()); }, c);
        total_.Evaluations += c.Evaluations;
        total_.Jacobians += c.Jacobians;
        ++total_.Starts;
        if (ran && c.Code == 0) {
            const double rss = c.Stats.ResidualVariance;
            for (const double k : known_)
                if (Agree(rss, k)) agreed_ = true;
            known_.push_back(rss);
            if (MirroredReplaces(best_, c)) {
                bestRss_ = rss;
                c.Termination = FitTermination::Converged;
                c.Mirrored = true;
                c.Start = FitStart::Mirrored;
                best_ = std::move(c);
            }
            return;
        }
        if (!ran || c.Code != OptNonConv || capped.MaxIter >= o_.MaxIter) return;
        const double before = bestRss_;
        if (!best_.Converged()) bestRss_ = std::numeric_limits<double>::infinity();
        if (!Fit(c.B, FitStart::Mirrored)) bestRss_ = before;
    }

    void Run() {
        const ModelSpec& M = p_.Model;
        ModelSpec reduced;
        SigmoidShape r;
        bool haveReduced = false;
        if (!agreed_ && f_.Reduced && f_.Reduced(M, reduced)) {
            const ModelFamily* rf = FamilyOf(reduced.Code);
            FitProblem rp = p_;
            rp.Model = reduced;
            FitOptions ro = extra_;
            ro.BothOrientations = false;
            ro.MultiStart = false;
            const FitSummary rs = FitModel(rp, ro);
            // Its starting values may have ordered the points afresh.
            batchMade_ = false;
            total_.Evaluations += rs.Evaluations;
            total_.Jacobians += rs.Jacobians;
            // A reduced fit that stopped short still gives a starting curve.
            haveReduced = rs.Termination != FitTermination::ArithmeticFault &&
                          rs.FailedStep != FitModelStep::StartingValues && rf && rf->Shape &&
                          rf->Shape(reduced, rs.B, r);
        }
        if (haveReduced) {
            // The mirror image first: on simulated plates it is the one of the two
            // that more often ends lower, and when it ends at a minimum already
            // found the second is spared.
            Try(r, true, FitStart::ReducedMirrored);
            Try(r, false, FitStart::Reduced);
            for (const double n : {0.25, 4.0}) {
                SigmoidShape e = r;
                e.N = n;
                Try(e, false, FitStart::Exponent);
                Try(e, true, FitStart::Exponent);
            }
        }
        Continue();
        SigmoidShape steep;
        if (SteepestShape(levels_, steep)) {
            const FitStart before = best_.Start;
            Try(steep, false, FitStart::Steepest);
            if (f_.Reduced && f_.Reduced(M, reduced)) Try(steep, true, FitStart::Steepest);
            if (best_.Start != before) Continue();
        }
        TowardsStep();
        if (haveReduced && asymmetric_) Corners(r);
        if (best_.Converged() &&
            (best_.Start == FitStart::Continued || AtLimit(f_, M, best_.B, smallest_)))
            Crawl();
        ContinueStopped();
        if (HoldStopped()) Crawl();
        for (int k = 0; k < MaxRefinements && Refine(); ++k) {
        }
        best_.AtFamilyLimit = best_.Converged() &&
                              (keptHeld_ || AtLimit(f_, M, best_.B, smallest_) || StepFitsAsWell());
        best_.Evaluations = total_.Evaluations;
        best_.Jacobians = total_.Jacobians;
        best_.StartsTried = total_.Starts;
    }

    // The corner starts alone, in a twin family whose kept fit is still none,
    // both ways round. Every fit here is a short descent (CornerIterations);
    // the held exponent carries the curve on, and the fit of the curve found
    // in the family it stands for finishes it.
    void FollowCorners(const SigmoidShape& corner) {
        extra_.MaxIter = std::min(extra_.MaxIter, CornerIterations);
        FitShape(corner, false, FitStart::Exponent);
        FitShape(corner, true, FitStart::Exponent);
        HoldStopped();
        best_.Evaluations = total_.Evaluations;
        best_.Jacobians = total_.Jacobians;
    }

private:
    struct Totals {
        int Evaluations, Jacobians, Starts;
    };

    static bool Agree(double a, double b) { return std::fabs(a - b) <= 1e-7 * std::fabs(b); }

    // Where the fit from the data's starting curve stopped at a singular step
    // or by the damping and no further start converged below it, it goes on
    // once as a further fit from where it stopped, so that a valley it was
    // following is followed on (HoldStopped) instead of the fit being left as
    // it is. A fit stopped by the iteration limit stays as it is: the limit is
    // the user's.
    void ContinueStopped() {
        if (!best_.Converged() && best_.Termination != FitTermination::ArithmeticFault &&
            best_.FailedStep == FitModelStep::Minimiser &&
            (best_.Code == OptSingular || best_.Code == OptBigLambda))
            Fit(best_.B, FitStart::Continued);
    }

    // A fit stopped by the parameter tolerance in a flat valley goes on when
    // started again from where it stopped; at a minimum it stops at once, and
    // that agreement ends the further starts.
    void Continue() {
        constexpr int MaxContinuations = 3;
        for (int k = 0; k < MaxContinuations && best_.Converged() && !agreed_; ++k)
            if (!Fit(best_.B, FitStart::Continued)) break;
    }

    // Where the best step of the data has a lower residual sum than every curve
    // found, the least-squares curve lies at that limit of the family, which
    // no start so far reached: curves approaching the step, from the sharpest
    // (its other levels within 1e-6 of the step's ends) to gentler ones, are
    // fitted until one is kept. They are tried whatever the earlier starts agreed.
    void TowardsStep() {
        const Step& step = step_;
        if (!(std::isfinite(step.Sum) && dof_ > 0 &&
              step.Sum < bestRss_ * dof_ * (1.0 - ReplaceMargin)))
            return;
        ModelSpec reduced;
        const bool exponent = f_.Reduced && f_.Reduced(p_.Model, reduced);
        for (const double miss : {1e-6, 1e-4, 1e-2}) {
            SigmoidShape shape;
            if (!StepCurve(step, miss, shape)) return;
            bool kept = FitShape(shape, false, FitStart::Step);
            // With an exponent on one side, the mirror image is another curve.
            if (exponent) kept = FitShape(shape, true, FitStart::Step) || kept;
            if (kept) return;
        }
    }

    // As the exponent grows without bound (with the mid-point dose following so
    // that the curve keeps its half-way point), the sigmoid becomes a curve with
    // one fewer parameter whose bend is all at one end; where the least-squares
    // curve lies towards that limit, the fits from the starts above stop short
    // of it in the flat valley that leads there. Where some fit already showed
    // a marked asymmetry, the reduced curve is started near that limit, either
    // way round, whatever the earlier starts agreed; a fit that stops short
    // there goes on with the exponent held (HoldAtLimit). Where the family has
    // a twin that writes the same curves in better-conditioned parameters, the
    // corners are fitted in the twin first, and only where that keeps no fit
    // here in this family's own parameters. Every fit from a corner, with the
    // held exponent that follows it, is a short descent (CornerIterations), as
    // in the twin: the held exponent and the refinement of the kept fit carry
    // the curve on, and the longer descents cost a tenth of the plates' time
    // without lowering any curve on the simulated sets.
    void Corners(const SigmoidShape& reduced) {
        constexpr double CornerExponent = 1e4;
        SigmoidShape corner = reduced;
        corner.N = CornerExponent;
        if (TwinCorners(corner)) return;
        const int saved = extra_.MaxIter;
        extra_.MaxIter = std::min(saved, CornerIterations);
        FitShape(corner, false, FitStart::Exponent);
        FitShape(corner, true, FitStart::Exponent);
        extra_.MaxIter = saved;
    }

    // The corners of the twin family (the general logistic on ln x for the 5PL):
    // near the exponent's limit the mid-point dose of the 5PL runs off to 1e-8 or
    // 1e6 with a slope of its own, a valley bent so sharply in those parameters
    // that the minimiser barely moves along it, while in the twin's additive
    // offset it is nearly straight. The best curve the twin reaches is written
    // in this family (the way round whose residual sum is the twin's) and
    // fitted; true when that fit is kept.
    bool TwinCorners(const SigmoidShape& corner) {
        ModelSpec twinSpec;
        if (!f_.ShapeTwin || !f_.ShapeTwin(p_.Model, twinSpec)) return false;
        const ModelFamily* tf = FamilyOf(twinSpec.Code);
        if (!tf || !tf->FamilyBox) return false;
        TVector t = *p_.X, y = *p_.Y;
        for (int i = 1; i <= p_.N; ++i) {
            if (!(t[i] > 0.0)) return false; // the twin's abscissa is ln x
            t[i] = std::log(t[i]);
        }
        FitProblem tp;
        tp.Model = twinSpec;
        tp.X = &t;
        tp.Y = &y;
        tp.N = p_.N;
        tp.Theta = p_.Theta;
        FitSummary twinFresh, twinBest;
        Workspace twinWork;
        Allocate(tp, o_, twinFresh, twinWork);
        tf->FamilyBox(twinSpec, twinWork.B_min, twinWork.B_max);
        twinBest = twinFresh;
        twinBest.Termination = FitTermination::StartLineFailed; // nothing kept yet
        twinBest.FailedStep = FitModelStep::StartingValues;
        MoreStarts(tp, o_, *tf, twinFresh, twinWork, twinBest, std::nan("")).FollowCorners(corner);
        total_.Evaluations += twinBest.Evaluations;
        total_.Jacobians += twinBest.Jacobians;
        SigmoidShape s;
        if (!twinBest.Converged() || !(twinBest.Stats.ResidualVariance < bestRss_) ||
            !tf->Shape(twinSpec, twinBest.B, s))
            return false;
        FitSummary plain = fresh_, flipped = fresh_;
        f_.FromShape(p_.Model, s, false, plain.B);
        f_.FromShape(p_.Model, s, true, flipped.B);
        const bool flip = ResidualVarianceAt(flipped) < ResidualVarianceAt(plain);
        return Fit(flip ? flipped.B : plain.B, FitStart::Exponent);
    }

    // Whether the curve of B has an exponent outside 1/2..2.
    void NoteAsymmetry(const TVector& B) {
        constexpr double Marked = 2.0;
        SigmoidShape s;
        if (f_.ExponentParam >= 0 && f_.Shape(p_.Model, B, s) && s.N > 0.0 &&
            std::fabs(std::log(s.N)) > std::log(Marked))
            asymmetric_ = true;
    }

    // Whether the best step fits the data as well as the kept curve, to within
    // a relative 1e-4: the data then cannot tell the curve from a step.
    bool StepFitsAsWell() const {
        constexpr double AsWell = 1e-4;
        return std::isfinite(step_.Sum) && dof_ > 0 &&
               step_.Sum <= bestRss_ * dof_ * (1.0 + AsWell);
    }

    // Along a flat valley (towards a limit of the family) the parameter
    // tolerance stops a fit while the sum still falls. The kept fit is
    // followed with a tight tolerance for a bounded number of iterations,
    // and fitted once more, at the usual tolerance, from wherever that ended.
    void Crawl() {
        constexpr int CrawlIterations = 100;
        constexpr double CrawlTolerance = 1e-9;
        FitOptions tight = extra_;
        tight.Tol = CrawlTolerance;
        tight.MaxIter = CrawlIterations;
        // The iteration limit ends it as a rule; its end point is only a start.
        FitSummary c = fresh_;
        const bool ran = RunFrom(best_.B, tight, c);
        total_.Evaluations += c.Evaluations;
        total_.Jacobians += c.Jacobians;
        if (ran) Fit(c.B, FitStart::Continued);
    }

    // The kept fit refined by steps solved through the orthogonal factorisation
    // of its Jacobian (RefineLeastSquares), which go on along a flat valley where the
    // fits above crawl or stop. Where that ends lower, the curve is fitted from
    // there; where that fit stops short (deep in the valley its columns turn
    // dependent), it is fitted with a parameter held: one the refinement left
    // on its bound (HoldAtBound), else as HoldStopped holds a stopped fit.
    // Kept only when it converges lower; true then (Run refines the new fit
    // again, at most MaxRefinements times in all).
    bool Refine() {
        if (!best_.Converged() || !MayRefine()) return false;
        TVector B = best_.B;
        const RefineCounts r = Refined(B, RefineIterations, 0.1 * ReplaceMargin);
        total_.Evaluations += r.Evaluations;
        total_.Jacobians += r.Iterations;
        if (!(r.Sum / dof_ < bestRss_ * (1.0 - ReplaceMargin))) return false;
        // Only this stop is held: the earlier ones were tried already.
        stopped_.clear();
        return Fit(B, FitStart::Continued) || HoldAtBound(B) || HoldStopped();
    }

    // Where a parameter of B lies on its bound (the refinement ran the
    // mid-point dose or the exponent to the edge of the box), the curve fitted
    // from B with that parameter held there; true when kept.
    bool HoldAtBound(const TVector& B) {
        for (int j = fresh_.FirstParam; j <= fresh_.LastParam; ++j) {
            const auto J = static_cast<std::size_t>(j);
            const auto on = [&](double bound) {
                return std::fabs(B[J] - bound) <= OnBound * std::fabs(bound);
            };
            if (!on(freshWork_.B_min[J]) && !on(freshWork_.B_max[J])) continue;
            FitSummary t = fresh_;
            const bool converged = RunFrom(B, extra_, t, j) && t.Code == 0;
            return Keep(t, converged, FitStart::Continued, true);
        }
        return false;
    }

    // One run of the minimiser from B with the options given, into a summary as
    // it was before any fit, c's counts carried on, with parameter `held` held
    // where B has it (-1: none) and the bounds of `bounds` (null: the family's);
    // false when it ended in an arithmetic fault.
    bool RunFrom(TVector B, const FitOptions& options, FitSummary& c, int held = -1,
                 const Workspace* bounds = nullptr) {
        const int evaluations = c.Evaluations, jacobians = c.Jacobians;
        c = fresh_;
        c.B = std::move(B);
        c.Evaluations = evaluations;
        c.Jacobians = jacobians;
        Workspace w = bounds != nullptr ? *bounds : freshWork_;
        return tavelo::Run(
            [&] { return DriveFromGivenStart(p_, options, w, c, true, held, &Batch()); }, c);
    }

    // Fits from a starting curve unless the starts already agree on a minimum.
    void Try(const SigmoidShape& shape, bool flip, FitStart tag) {
        if (!agreed_) FitShape(shape, flip, tag);
    }

    // Fits from a starting curve; true when the fit is kept.
    bool FitShape(const SigmoidShape& shape, bool flip, FitStart tag) {
        TVector B = fresh_.B;
        f_.FromShape(p_.Model, shape, flip, B);
        // A curve beyond the bounds starts at the nearest point inside them.
        for (int j = fresh_.FirstParam; j <= fresh_.LastParam; ++j) {
            const auto J = static_cast<std::size_t>(j);
            B[J] = std::fmin(std::fmax(B[J], freshWork_.B_min[J]), freshWork_.B_max[J]);
        }
        return Fit(B, tag);
    }

    // A fit that stopped short with its exponent at a limit of the family
    // (beyond 1e2 or below 1e-2) was crawling along the valley towards it, where
    // the exponent and the mid-point dose become one direction and the damped
    // steps turn singular. Its curve is fitted again with the exponent held
    // (a held parameter of the fit) at 128, 1024, 16384 and 262144 (or their
    // reciprocals). Likewise a fit that stopped short as a
    // step, its rise narrower than a third of the smallest dose step: there the
    // columns of the slope and the mid-point vanish beside the ends' as the
    // slope grows, and the curve is fitted again with its slope held at 1/2,
    // 0.7, 0.85 and 0.95 of the slope it stopped at, then on past it at 1.5, 2
    // and 4 times, where its sum is already within StepReach of the best
    // step's (the 4PL only: with an exponent, a fit kept so became the start of
    // the valley run in place of a better one on simulated sets). Only a valley
    // that already leads below the kept fit is followed; the sum falls with
    // each hold, and the kept curve gets the limit notice.
    bool HoldAtLimit(FitSummary& c) {
        SigmoidShape s;
        if (!f_.Shape(p_.Model, c.B, s)) return false;
        const double rss = ResidualVarianceAt(c);
        if (!(rss < bestRss_)) return false;
        FitSummary held = fresh_;
        held.Evaluations = c.Evaluations;
        held.Jacobians = c.Jacobians;
        bool any = false;
        if (f_.ExponentParam >= 0 && ExponentAtLimit(s)) {
            const bool large = s.N > 1.0;
            const double holds[] = {128.0, 1024.0, 16384.0, 262144.0};
            std::vector<double> values;
            for (const double h : holds)
                values.push_back(large ? h : 1.0 / h);
            any = Ladder(s, Flipped(c.B), &SigmoidShape::N, f_.ExponentParam, values, large, held);
        } else if (f_.SlopeParam >= 0 && f_.ExponentParam < 0 && RiseWithinOneStep(s, smallest_) &&
                   std::isfinite(step_.Sum) && rss * dof_ <= step_.Sum * (1.0 + StepReach)) {
            std::vector<double> values;
            for (const double share : {0.5, 0.7, 0.85, 0.95, 1.5, 2.0, 4.0})
                values.push_back(share * s.K);
            any = Ladder(s, Flipped(c.B), &SigmoidShape::K, f_.SlopeParam, values, true, held);
        }
        if (any) {
            c = std::move(held);
            return true;
        }
        c.Evaluations = held.Evaluations;
        c.Jacobians = held.Jacobians;
        return false;
    }

    // Remembers a fit that stopped short (a singular step, the damping or the
    // iteration limit), for HoldStopped; one that stopped at the sum of one
    // remembered already (within 1e-7) stopped at the same place as a rule.
    void NoteStopped(const FitSummary& c, FitStart tag) {
        const double rss = ResidualVarianceAt(c);
        if (!std::isfinite(rss)) return;
        for (const Stopped& s : stopped_)
            if (Agree(rss, s.Rss)) return;
        stopped_.push_back({rss, c.B, tag});
    }

    // A fit that stopped short below every converged fit lies in a valley
    // towards a limit of the family (a step, or a sharp bend on one side with
    // the exponent running to 0 or infinity), where parameters move as one
    // direction and the damped steps turn singular or crawl. From exactly where
    // it stopped, the curve is fitted with the slope held, then with the
    // exponent held, or (without an exponent) the mid-point, the other
    // parameters free; the lower of the fits that converge is kept. Such a fit
    // lies at a limit of the family, and its held parameter has no standard
    // error. The stopped fits are taken lowest first until one is kept (at the
    // lowest the columns may be dependent beyond what one held parameter
    // mends), and only after every free start, so that the free starts run as
    // they would without them. (The 4PL's mid-point runs off to its bound in a
    // valley towards a power law; with an exponent, the mid-point held moved
    // kept curves off the optimum on simulated plates.) True when one is kept.
    bool HoldStopped() {
        std::sort(stopped_.begin(), stopped_.end(),
                  [](const Stopped& a, const Stopped& b) { return a.Rss < b.Rss; });
        auto fitted = [&](int j) { return j >= fresh_.FirstParam && j <= fresh_.LastParam; };
        const int exponent = fitted(f_.ExponentParam) ? f_.ExponentParam : -1;
        for (const Stopped& stop : stopped_) {
            if (!(stop.Rss < bestRss_)) return false;
            FitSummary found = fresh_;
            found.Evaluations = 0;
            found.Jacobians = 0;
            bool any = false;
            for (const int j : {f_.SlopeParam, exponent, exponent < 0 ? f_.MidParam : -1}) {
                if (!fitted(j)) continue;
                FitSummary t;
                t.Evaluations = found.Evaluations;
                t.Jacobians = found.Jacobians;
                const bool converged = RunFrom(stop.B, extra_, t, j) && t.Code == 0;
                found.Evaluations = t.Evaluations;
                found.Jacobians = t.Jacobians;
                if (converged &&
                    (!any || t.Stats.ResidualVariance < found.Stats.ResidualVariance)) {
                    found = std::move(t);
                    any = true;
                }
            }
            if (Keep(found, any, stop.Tag, true)) return true;
        }
        return false;
    }

    // Fits the curve of shape s (written the other way round with flipped) with
    // its Field held at each of values in turn, each from the last one that
    // converged, until one does not converge. Parameter j carries the field: it
    // is held where the shape writes it, the others free; where that fit does
    // not converge, a bound keeps its magnitude from growing past the value
    // (towards) or from shrinking below it instead, the others and it free
    // inside the bound. Held gets the last converged fit, its counts carried
    // on; false when none converged.
    bool Ladder(SigmoidShape s, bool flipped, double SigmoidShape::*field, int j,
                const std::vector<double>& values, bool towards, FitSummary& held) {
        const auto J = static_cast<std::size_t>(j);
        bool any = false;
        for (const double value : values) {
            if (any && !f_.Shape(p_.Model, held.B, s)) break;
            s.*field = value;
            TVector B = fresh_.B;
            f_.FromShape(p_.Model, s, flipped, B);
            bool converged = false;
            FitSummary t;
            for (const bool bound : {false, true}) {
                Workspace w;
                if (bound) {
                    w = freshWork_;
                    const double v = B[J];
                    if ((v > 0.0) == towards)
                        w.B_max[J] = std::fmin(w.B_max[J], v);
                    else
                        w.B_min[J] = std::fmax(w.B_min[J], v);
                }
                t.Evaluations = held.Evaluations;
                t.Jacobians = held.Jacobians;
                converged =
                    RunFrom(B, extra_, t, bound ? -1 : j, bound ? &w : nullptr) && t.Code == 0;
                held.Evaluations = t.Evaluations;
                held.Jacobians = t.Jacobians;
                if (converged) break;
            }
            if (!converged) break;
            held = std::move(t);
            any = true;
        }
        return any;
    }

    // Whether B is its curve written the other way round (the flipped one of
    // the two ways FromShape writes its shape).
    bool Flipped(const TVector& B) const {
        SigmoidShape s;
        if (!f_.Shape(p_.Model, B, s)) return false;
        TVector plain = B, flipped = B;
        f_.FromShape(p_.Model, s, false, plain);
        f_.FromShape(p_.Model, s, true, flipped);
        double toPlain = 0.0, toFlipped = 0.0;
        for (int j = fresh_.FirstParam; j <= fresh_.LastParam; ++j) {
            const auto J = static_cast<std::size_t>(j);
            toPlain += std::fabs(plain[J] - B[J]);
            toFlipped += std::fabs(flipped[J] - B[J]);
        }
        return toFlipped < toPlain;
    }

    // Fits from B; true when the fit is kept. The start first goes down its
    // valley by the refinement's decomposed steps (Approach), and the fit runs
    // from where that ends: the damped normal equations of the fit crawl along
    // a flat valley and stop short in it, the refinement does not. Where that
    // fit does not converge, its stop is remembered for the held fits, and the
    // curve is fitted from B as given: near a step, every fit from deep in the
    // valley turns singular while one from further out converges.
    bool Fit(const TVector& B, FitStart tag) {
        for (int j = fresh_.FirstParam; j <= fresh_.LastParam; ++j)
            if (!std::isfinite(B[static_cast<std::size_t>(j)])) return false;
        FitSummary c = fresh_;
        TVector start = B;
        const bool moved = Approach(start, c);
        bool ran = RunOnce(start, c);
        if (moved && !(ran && c.Code == 0)) {
            if (ran) NoteStopped(c, tag);
            ran = RunOnce(B, c);
        }
        if (ran) NoteAsymmetry(c.B);
        const bool held = ran && c.Code != 0 && HoldAtLimit(c);
        if (ran && c.Code != 0) NoteStopped(c, tag);
        return Keep(c, ran && c.Code == 0, tag, held);
    }

    // One run of the minimiser from B into c; a run stopped at a singular damped
    // step or by its damping factor goes on once from where it stopped, with the
    // damping started afresh. False when it ended in an arithmetic fault.
    bool RunOnce(const TVector& B, FitSummary& c) {
        const bool ran = RunFrom(B, extra_, c);
        if (ran && (c.Code == OptSingular || c.Code == OptBigLambda))
            return RunFrom(c.B, extra_, c);
        return ran;
    }

    // Moves B down the sum by at most ApproachIterations steps of the
    // refinement, until the fall left is below a tenth of the replace margin
    // (the fit finishes from there), its counts into c's; true when B moved.
    // Only for a family whose exponent is fitted: without one, the valleys
    // are the step's and the power law's, which the held fits reach, and the
    // approach made the 4PL's fit command a quarter dearer on curves that
    // need no further start.
    bool Approach(TVector& B, FitSummary& c) {
        const int e = f_.ExponentParam;
        if (!MayRefine() || e < fresh_.FirstParam || e > fresh_.LastParam) return false;
        const TVector before = B;
        const RefineCounts r = Refined(B, ApproachIterations, 0.1 * ReplaceMargin);
        c.Evaluations += r.Evaluations;
        c.Jacobians += r.Iterations;
        return B != before;
    }

    // Whether the refinement's steps may run (the approach and Refine): there
    // are residual degrees of freedom, and the user's iteration limit is not
    // below the further fits' own (MaxExtraIterations). A lower limit is the
    // user's bound on the work of every fit, which the steps would go past.
    bool MayRefine() const { return dof_ > 0 && o_.MaxIter >= MaxExtraIterations; }

    // RefineLeastSquares from B inside the family's box, through the fast path
    // where the options take it.
    RefineCounts Refined(TVector& B, int iterations, double worth) {
        const TBatchModel& batch = Batch();
        return RefineLeastSquares(func_, deriv_, *p_.X, *p_.Y, p_.N, fresh_.FirstParam,
                                  fresh_.LastParam, iterations, B, freshWork_.B_min,
                                  freshWork_.B_max, &batch, worth);
    }

    // The model's fast path for the points (empty where the options decline
    // it) and its routines, made at the first use and shared by the further
    // fits; made again after a fit that may reorder the points.
    const TBatchModel& Batch() {
        if (!batchMade_) {
            batch_ = o_.UseFastPath ? MakeBatchModel(p_.Model, *p_.X, p_.N) : TBatchModel{};
            func_ = RegFuncOf(p_.Model);
            deriv_ = DerivProcOf(p_.Model);
            batchMade_ = true;
        }
        return batch_;
    }

    // Counts the fit c and keeps it when it converged lower than the kept one
    // (held: with a parameter held); true when it is kept.
    bool Keep(FitSummary& c, bool converged, FitStart tag, bool held) {
        total_.Evaluations += c.Evaluations;
        total_.Jacobians += c.Jacobians;
        ++total_.Starts;
        if (!converged) return false;
        const double rss = c.Stats.ResidualVariance;
        const bool lower = std::isinf(bestRss_)
                               ? std::isfinite(rss)
                               : rss < bestRss_ - std::fmax(bestRss_ * ReplaceMargin, floor_);
        // A fit that ends at a minimum already found (within a relative 1e-7)
        // says that the starts find nothing new: no further start follows. A
        // fit with a parameter held is no minimum of the family and says nothing.
        if (!held) {
            for (const double k : known_)
                if (Agree(rss, k)) agreed_ = true;
            known_.push_back(rss);
        }
        if (!lower) return false;
        bestRss_ = rss;
        keptHeld_ = held;
        c.Termination = FitTermination::Converged;
        c.Mirrored = tag == FitStart::Mirrored;
        c.Start = tag;
        best_ = std::move(c);
        return true;
    }

    // The residual sum of squares of a fit that stopped short (a singular step,
    // the damping or iteration limit) over the residual degrees of freedom, as
    // the statistics of a converged fit give it, so that the two compare;
    // infinity where it has no point or the sum faults.
    double ResidualVarianceAt(const FitSummary& s) const {
        const int dof = p_.N - (s.LastParam - s.FirstParam + 1);
        if (s.Termination == FitTermination::ArithmeticFault ||
            s.FailedStep == FitModelStep::StartingValues || dof <= 0)
            return std::numeric_limits<double>::infinity();
        try {
            return GuardedCall([&] {
                double sum = 0.0;
                for (int i = 1; i <= p_.N; ++i) {
                    const double r = (*p_.Y)[i] - ModelFunc(p_.Model, s.B, (*p_.X)[i]);
                    sum += r * r;
                }
                return std::isfinite(sum) ? sum / dof : std::numeric_limits<double>::infinity();
            });
        } catch (const ArithmeticFault&) {
            return std::numeric_limits<double>::infinity();
        }
    }

    // A further fit replaces the kept one only when its sum is lower by more than
    // this share: a fit already within it of the lowest sum stays as it was.
    static constexpr double ReplaceMargin = 1e-6;

    // A further fit that has not converged in this many iterations is crawling
    // along a valley and is given up.
    static constexpr int MaxExtraIterations = 250;

    // A fit that stopped short as a step within this share of the best step's
    // sum is followed on towards the step.
    static constexpr double StepReach = 1e-3;

    // A parameter within this share of its bound lies on it.
    static constexpr double OnBound = 1e-4;

    // The refinements of the kept fit, each from the fit the one before kept.
    static constexpr int MaxRefinements = 3;

    // The Jacobians the refinement of a further fit's start may form.
    static constexpr int ApproachIterations = 100;

    // The Jacobians the refinement of the kept fit may form.
    static constexpr int RefineIterations = 200;

    // The iterations of the descent from a start near the exponent's limit.
    static constexpr int CornerIterations = 10;

    FitProblem& p_;
    const FitOptions& o_;
    FitOptions extra_;
    double bestRss_ = 0.0;
    double floor_ = 0.0;
    int dof_ = 0;
    std::vector<double> known_; // the residual variances of the converged fits so far
    const ModelFamily& f_;
    const FitSummary& fresh_;
    const Workspace& freshWork_;
    FitSummary& best_;
    Totals total_;
    bool agreed_ = false;
    bool asymmetric_ = false; // some fit had an exponent outside 1/2..2
    bool keptHeld_ = false;   // the kept fit held its slope, exponent or mid-point
    struct Stopped {
        double Rss; // residual variance
        TVector B;
        FitStart Tag;
    };
    std::vector<Stopped> stopped_; // the fits that stopped short
    // The model's routines and fast path for the further fits (Batch).
    bool batchMade_ = false;
    TBatchModel batch_;
    TRegFunc func_;
    TDerivProc deriv_;
    std::vector<Level> levels_; // the data's distinct abscissae with their mean responses
    double smallest_ = 0.0;     // the smallest step between them
    Step step_;                 // the best step through them
};

} // namespace

const char* FitStartName(FitStart start) {
    switch (start) {
    case FitStart::Data:
        return "data";
    case FitStart::Mirrored:
        return "mirrored";
    case FitStart::Reduced:
        return "reduced";
    case FitStart::ReducedMirrored:
        return "reduced_mirrored";
    case FitStart::Exponent:
        return "exponent";
    case FitStart::Steepest:
        return "steepest";
    case FitStart::Continued:
        return "continued";
    case FitStart::Step:
        return "step";
    }
    return "data";
}

FitSummary FitModel(FitProblem& Problem, const FitOptions& Options) {
    FitSummary s;
    Workspace w;
    Allocate(Problem, Options, s, w);
    if (!Options.ComputeStart)
        for (int j = 0; j <= s.LastParam && static_cast<std::size_t>(j) < Options.Start.size(); ++j)
            s.B[j] = Options.Start[j];

    const ModelFamily* f = FamilyOf(Problem.Model.Code);
    const bool multiAsked = Options.MultiStart && Options.ComputeStart && Options.MaxIter > 0 &&
                            !Weighted(Problem) && f && f->Shape && f->FromShape;
    // Only the options under which the family reads back the curves it writes
    // (not the logistic without its lower asymptote) take further starts.
    bool multi = multiAsked;
    if (multi) {
        SigmoidShape probe;
        TVector b = s.B;
        f->FromShape(Problem.Model, probe, false, b);
        multi = f->Shape(Problem.Model, b, probe);
    }
    FitSummary fresh;
    Workspace freshWork;
    if (multi) {
        fresh = s;
        freshWork = w;
        if (f->FamilyBox) f->FamilyBox(Problem.Model, freshWork.B_min, freshWork.B_max);
    }
    // With further starts, the fit from the mirrored starting curve is the
    // first of them, which goes on from a crawl as they do (FitMirrored).
    const bool mirroredStart =
        multi && Options.BothOrientations && FitsBothOrientations(Problem.Model);
    FitOptions first = Options;
    Workspace mirroredWork;
    if (mirroredStart) {
        first.BothOrientations = false;
        mirroredWork = w;
    }
    double other = 0.0;
    FitSummary best = FitBothWays(Problem, first, std::move(s), std::move(w), other);
    if (multi) {
        MoreStarts starts(Problem, Options, *f, fresh, freshWork, best, other);
        if (mirroredStart) starts.FitMirrored(mirroredWork);
        starts.Run();
    }
    return best;
}

} // namespace tavelo
