/*
 * Builds the plain-text report of a fitted model, with fixed-width columns and CRLF line ends.
 * BuildReplicateColumns first sorts the points in place by x, then y. It puts the mean and CV of
 * each group of equal x on that group's last row. ReportFromColumns then evaluates the model at
 * each point, computes r² and the residuals, and writes the model head, the table and the totals.
 * Both stages must see the same sorted X and Y, because the columns are indexed by sorted row.
 * RunReportCommand runs both on the application state and turns an ArithmeticFault from either
 * into the outcome's Fault text.
 */
#include "app/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/evaluate.h"
#include "app/exchangeorder.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

constexpr const char* CrLf = "\r\n";

// ModelOptions[i], 0 when the vector is shorter (spline and logit-log fits).
double Option(const FitResult& fit, std::size_t i) {
    return i < fit.ModelOptions.size() ? fit.ModelOptions[i] : 0.0;
}

double Param(const FitResult& fit, std::size_t i) {
    return i < fit.Params.size() ? fit.Params[i] : 0.0;
}

// The model table's row of the fitted model when it has a report: by code,
// and for the polynomial by degree (ModelOptions[0] = 2 quadratic, anything
// else cubic); nullptr for the spline or an unknown code.
const ModelRow* ReportRowOfFit(const FitResult& fit) {
    // The degree matters only for code 2. The loop returns at the first matching row, so a
    // matching row without a report title gives nullptr.
    const int degree = Option(fit, 0) == 2.0 ? 2 : 3;
    for (const ModelRow& row : ModelTable)
        if (row.Code == fit.ModelCode && (row.Code != 2 || row.Degree == degree))
            return row.Report.Title != nullptr ? &row : nullptr;
    return nullptr;
}

// Title, equation and parameter lines of the report's head.
void AppendModelHead(std::string& text, const FitResult& fit) {
    const ModelRow* found = ReportRowOfFit(fit);
    if (found == nullptr) throw std::invalid_argument("this model has no report");
    const ModelRow& row = *found;
    const ReportForm& form = row.Report;
    // The constant term shows when the model has no constant box or ModelOptions[0] is 1. The
    // general form needs its box and ModelOptions[1] equal to 1.
    const bool constant = !row.ConstantBox || Option(fit, 0) == 1.0;
    const bool general = row.GeneralBox && Option(fit, 1) == 1.0;

    if (general) text += "一般形式的";
    text += form.Title;
    text += CrLf;
    text += CrLf;
    text += ReportEqualsLine;
    text +=
        constant || form.EquationNoConstant == nullptr ? form.Equation : form.EquationNoConstant;
    if (general) text += "^n";
    text += CrLf;
    text += ReportDashLine;
    for (std::size_t i = 0; i < form.ParamLabels.size(); ++i) {
        // Null labels mark unused parameter slots. Parameter 0 is dropped when the constant is
        // off, and parameter 4 when the general form is off.
        if (form.ParamLabels[i] == nullptr) continue;
        if (i == 0 && row.ConstantBox && !constant) continue;
        if (i == 4 && row.GeneralBox && !general) continue;
        text += form.ParamLabels[i];
        text += FormatFixed(Param(fit, i), 15, 5);
        text += CrLf;
    }
}

} // namespace

bool HasReport(const FitResult& fit) {
    return ReportRowOfFit(fit) != nullptr;
}

// X and Y are 1-based and hold n points.
void SortDataByXY(TVector& X, TVector& Y, int n) {
    bool hasNaN = false;
    for (int i = 1; i <= n && !hasNaN; ++i)
        hasNaN = std::isnan(X[i]) || std::isnan(Y[i]);
    if (hasNaN) {
        // A NaN is neither greater nor smaller than anything, so the order of
        // the exchanges is no ordering of keys: the sort runs as written.
        for (int i = 1; i < n; ++i)
            for (int j = i + 1; j <= n; ++j)
                if (X[i] > X[j] || (X[i] == X[j] && Y[i] > Y[j])) {
                    std::swap(X[i], X[j]);
                    std::swap(Y[i], Y[j]);
                }
        return;
    }
    // order gives, for each sorted position p, the 0-based index of the point that moves there, so
    // the comparator adds 1 to index X and Y. The copies x and y are needed because the
    // permutation reads positions that have already been overwritten.
    const std::vector<int> order = ExchangeSortOrder(n, [&X, &Y](int a, int b) {
        const double xa = X[static_cast<std::size_t>(a) + 1];
        const double xb = X[static_cast<std::size_t>(b) + 1];
        return xa < xb || (xa == xb &&
                           Y[static_cast<std::size_t>(a) + 1] < Y[static_cast<std::size_t>(b) + 1]);
    });
    const TVector x = X;
    const TVector y = Y;
    for (std::size_t p = 0; p < order.size(); ++p) {
        const auto from = static_cast<std::size_t>(order[p]) + 1;
        X[p + 1] = x[from];
        Y[p + 1] = y[from];
    }
}

std::vector<ReplicateColumns> BuildReplicateColumns(TVector& X, TVector& Y, int n) {
    SortDataByXY(X, Y, n);
    // Column 0 is unused, matching the 1-based data. With n below 1 only that slot is returned,
    // after the sort.
    std::vector<ReplicateColumns> columns(static_cast<std::size_t>(std::max(n, 0)) + 1);
    if (n < 1) return columns;

    struct GroupEnd {
        int Row;
        double Mean;
        double Cv;
    };
    std::vector<GroupEnd> ends;
    {
        FpFlagsScope scope;
        double groupX = X[1];
        int k = 0;
        double s = 0.0;
        double q = 0.0;
        // A group of one point has no spread and gets no entry. For responses 10 and 12, s=22 and
        // q=244, so the variance is (244-242)/1 = 2, the mean 11 and the CV 100*1.414/11 ≈ 12.86.
        auto close = [&](int last) {
            if (k <= 1) return;
            // Identical responses can leave Q - S²/k a few units of rounding below 0.
            const double variance = std::max((q - s * s / k) / (k - 1), 0.0);
            const double mean = s / k;
            const double cv = 100.0 * std::sqrt(variance) / mean;
            // A zero mean makes the CV division raise a floating-point flag, which is checked here
            // before the group is kept.
            CheckFpFaults();
            ends.push_back({last, mean, cv == 0.0 ? 0.0 : cv}); // no "-0.00"
        };
        for (int i = 1; i <= n; ++i) {
            // A group is a run of equal x, which the sort made contiguous.
            if (X[i] == groupX) {
                k += 1;
                s += Y[i];
                q += Y[i] * Y[i];
            } else {
                close(i - 1);
                groupX = X[i];
                k = 1;
                s = Y[i];
                q = Y[i] * Y[i];
            }
        }
        close(n);
    }
    // Rows that do not end a replicate group keep their default-constructed columns.
    for (const GroupEnd& end : ends)
        columns[static_cast<std::size_t>(end.Row)] = {FormatFixed(end.Mean, 12, 4),
                                                      FormatFixed(end.Cv, 6, 2)};
    return columns;
}

// Where EvaluateModel fails, Has is false and Y stays 0; the later sums skip those points.
CalculatedResponses CalculateResponses(const FitResult& fit, const TVector& X, int n) {
    CalculatedResponses calc;
    const std::size_t size = static_cast<std::size_t>(std::max(n, 0)) + 1;
    calc.Y.assign(size, 0.0);
    calc.Has.assign(size, false);
    for (int i = 1; i <= n; ++i) {
        double y = 0.0;
        const auto at = static_cast<std::size_t>(i);
        calc.Has[at] = EvaluateModel(fit, X[i], y);
        if (calc.Has[at]) calc.Y[at] = y;
    }
    return calc;
}

// r² is the explained sum of squares over the total, both taken about the mean of the observed y
// of the evaluated points. A ratio above 1 is inverted, so 12/10 gives 0.833. The result is NaN
// when no point has a value.
double ComputeRSquared(const TVector& Y, const CalculatedResponses& calc, int n) {
    FpFlagsScope scope;
    int m = 0;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        if (calc.Has[static_cast<std::size_t>(i)]) {
            ++m;
            sum += Y[i];
        }
    if (m == 0) return std::numeric_limits<double>::quiet_NaN();
    const double mean = sum / m;
    double ssr = 0.0;
    double sst = 0.0;
    for (int i = 1; i <= n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!calc.Has[at]) continue;
        ssr += (calc.Y[at] - mean) * (calc.Y[at] - mean);
        sst += (Y[i] - mean) * (Y[i] - mean);
    }
    double r2 = ssr / sst;
    if (r2 > 1.0) r2 = 1.0 / r2;
    CheckFpFaults();
    return r2;
}

namespace {

// The report after the replicate columns: r², the head, the table and the sums.
std::string ReportFromColumns(const FitResult& fit, const TVector& X, const TVector& Y, int n,
                              const std::vector<ReplicateColumns>& columns) {
    const CalculatedResponses calc = CalculateResponses(fit, X, n);
    const double r2 = ComputeRSquared(Y, calc, n);

    TVector residuals(calc.Y.size(), 0.0);
    double residualSum = 0.0;
    bool anyResidual = false;
    {
        FpFlagsScope scope;
        for (std::size_t i = 1; i < calc.Y.size(); ++i) {
            if (!calc.Has[i]) continue;
            // Each residual is the calculated response minus the observed one.
            residuals[i] = calc.Y[i] - Y[i];
            residualSum += residuals[i] * residuals[i];
            anyResidual = true;
        }
        CheckFpFaults();
    }

    std::string text;
    AppendModelHead(text, fit);
    if (std::islessequal(r2, 1.0000001)) { // quiet for the NaN of "no value"
        text += "r^2  =";
        text += FormatFixed(r2, 15, 5);
        text += CrLf;
    } else {
        text += ReportNoRSquaredLine;
    }
    // A weighted fit says so; an unweighted report is unchanged.
    if (fit.Weights != Weighting::None) {
        text += "权重 (weights) = ";
        text += WeightingFormula(fit.Weights);
        // With variance weighting, a positive WeightMuHigh prints the exponent of the SD power
        // law. Otherwise the weights are constant and the fit amounts to an unweighted one.
        if (fit.Weights == Weighting::Variance)
            text += fit.WeightMuHigh > 0.0 ? ", SD ~ mean^" + FormatSignificant(fit.WeightTheta)
                                           : std::string(" (constant variance: unweighted)");
        text += CrLf;
    }
    text += ReportEqualsLine;
    text += "\r\n\r\n\r\n";
    text += ReportEqualsLine;
    text += ReportTableHeader;
    text += ReportDashLine;
    // Each row holds x, y, the replicate mean and CV, then the calculated response and residual.
    // When the model gave no value, the no-value text fills both of the last two.
    for (int i = 1; i <= n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        text += FormatFixed(X[i], 12, 4);
        text += FormatFixed(Y[i], 12, 4);
        text += columns[at].Mean;
        text += columns[at].Cv;
        if (calc.Has[at]) {
            text += FormatFixed(calc.Y[at], 12, 4);
            text += FormatFixed(residuals[at], 12, 4);
        } else {
            text += ReportNoValueText;
            text += ReportNoValueText;
        }
        text += CrLf;
    }
    text += ReportEqualsLine;
    text += "数据个数  ";
    text += FormatFixed(n, 1, 0);
    text += "\r\n残差平方和  ";
    // Dashes stand in the total when no point had a calculated response.
    text += anyResidual ? FormatFixed(residualSum, 1, 5) : std::string("------");
    text += CrLf;
    return text;
}

} // namespace

std::string BuildReport(const FitResult& fit, TVector& X, TVector& Y, int n) {
    const std::vector<ReplicateColumns> columns = BuildReplicateColumns(X, Y, n);
    return ReportFromColumns(fit, X, Y, n, columns);
}

// A model without a report returns the default outcome, with Ok false and no Fault. The view
// switches after the replicate stage succeeds but before the table is built, so it stays switched
// if the table stage faults. The sort of the state's data stays in place either way.
ReportOutcome RunReportCommand(AppState& state) {
    ReportOutcome outcome;
    if (!HasReport(state.Fit)) return outcome;
    const int n = state.PointCount;
    std::vector<ReplicateColumns> columns;
    try {
        columns = BuildReplicateColumns(state.XData, state.YData, n);
    } catch (const ArithmeticFault& fault) {
        outcome.Fault = fault.what();
        return outcome;
    }
    state.ViewMode = ViewReport;
    try {
        outcome.Text = ReportFromColumns(state.Fit, state.XData, state.YData, n, columns);
    } catch (const ArithmeticFault& fault) {
        outcome.Fault = fault.what();
        return outcome;
    }
    outcome.Ok = true;
    return outcome;
}

// Returns the fault text with a closing period.
std::string FaultMessageText(const std::string& fault) {
    return fault + ".";
}

} // namespace tavelo
