// The regression report: the model's title, equation and fitted parameters,
// r², and a table that sets every data point beside the fitted curve, with the
// mean and coefficient of variation of replicate responses, the count and the
// residual sum of squares. Plain text with CR LF line ends, laid out for a
// fixed-pitch font in which a Chinese character takes two columns.
#pragma once

#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/fitresult.h"
#include "numeric/matrices.h"

namespace tavelo {

// The 66-character rules of the report, each with its CR LF.
inline constexpr const char* ReportEqualsLine =
    "==================================================================\r\n";
inline constexpr const char* ReportDashLine =
    "------------------------------------------------------------------\r\n";
inline constexpr const char* ReportTableHeader =
    "           X    Y-反应值    Y-平均值 CV(%)    Y-计算值      Y-残差\r\n";
// The whole r² line when r² is above 1.0000001 or undefined.
inline constexpr const char* ReportNoRSquaredLine = "r^2  =       --------\r\n";
// The calculated value and the residual of a row at whose X the curve has no
// value, right-aligned in their 12-character columns.
inline constexpr const char* ReportNoValueText = "      ------";

// Whether the fitted model has a report (every model but the spline).
bool HasReport(const FitResult& fit);

// Sorts rows 1..n of X and Y together in place, ascending by X, rows of equal X
// ascending by Y, in exactly the order of the exchange sort "for i < j,
// exchange rows i and j when row i is greater", ties (-0 beside 0) included;
// O(n log n) unless a value is NaN, when the exchange sort itself runs.
void SortDataByXY(TVector& X, TVector& Y, int n);

// The replicate mean and CV texts of one row: 12 and 6 characters, blanks
// unless the row is the last of a group of two or more rows with the same X.
struct ReplicateColumns {
    std::string Mean = std::string(12, ' ');
    std::string Cv = std::string(6, ' ');
};

// Sorts the data (SortDataByXY) and returns the entries of rows 1..n (element
// 0 unused). The sample standard deviation of a group is sqrt((Q - S²/k)/(k-1));
// a variance that rounding makes negative (identical responses) counts as 0.
// The CV is 100·SD/mean, signed as the mean. Throws ArithmeticFault when a
// group's mean is 0 (division by zero, or invalid operation when its SD is
// also 0) or a sum overflows; the data stay sorted.
std::vector<ReplicateColumns> BuildReplicateColumns(TVector& X, TVector& Y, int n);

// The calculated responses of rows 1..n (element 0 unused); Has[i] is false
// where the curve has no value at X[i] (the evaluation faulted).
struct CalculatedResponses {
    TVector Y;
    std::vector<bool> Has;
};
CalculatedResponses CalculateResponses(const FitResult& fit, const TVector& X, int n);

// r² = SSR/SST over the rows that have a calculated response, with Ȳ their mean
// response, SSR = Σ(ŷ - Ȳ)², SST = Σ(y - Ȳ)²; a quotient above 1 is replaced
// by its reciprocal. NaN when no row has a calculated response. Throws
// ArithmeticFault when SST is 0 (all those responses equal: division by zero,
// or invalid operation when SSR is 0 too) or a sum overflows.
double ComputeRSquared(const TVector& Y, const CalculatedResponses& calc, int n);

// The whole report of `fit` over rows 1..n of X and Y, which it sorts in
// place first. Throws ArithmeticFault as BuildReplicateColumns and
// ComputeRSquared do; the data are sorted by then. Throws invalid_argument for
// a fit without a report.
std::string BuildReport(const FitResult& fit, TVector& X, TVector& Y, int n);

// The report command on the window's state; nothing happens (not Ok, no
// fault) for a fit without a report. The data are sorted in place whatever
// else happens. On success Text holds the report and ViewMode is 4. On an
// arithmetic fault Fault holds its text; a fault of the replicate columns
// leaves ViewMode as it was, a fault of r² leaves ViewMode at 4 (the window
// then shows the fault without refreshing the view or the text).
struct ReportOutcome {
    bool Ok = false;
    std::string Text;
    std::string Fault;
};
ReportOutcome RunReportCommand(AppState& state);

// The window's default error report of a fault: caption "Tavelo Calc", error
// icon, the fault's text followed by a full stop.
std::string FaultMessageText(const std::string& fault);

} // namespace tavelo
