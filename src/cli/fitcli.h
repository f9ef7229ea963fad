// tavelo-fit: fits one model of the library to X/Y text the way the window's fit
// button does (same options, bounds, tolerance, iteration limit and margin factors)
// and prints the parameters, the residual sum of squares and the statistics.
// Reading, option parsing, the fit and the output are separate functions so that
// they can be tested without running the program.
#pragma once

#include "numeric/matrices.h"
#include "regress/regress.h"

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// Exit statuses.
inline constexpr int ExitFitDone = 0;  // driver code 0 or -1 (the window shows the curve)
inline constexpr int ExitBadData = 1;  // unreadable input or an arithmetic fault in the fit
inline constexpr int ExitBadUsage = 2; // unknown option, bad option value
inline constexpr int ExitNotConverged =
    3; // driver code below -1 (the window's notice); output printed

// Points at indexes 1..N of X and Y (index 0 unused), as the window collects them.
struct FitData {
    TVector X;
    TVector Y;
    int N = 0;
};

// Reads the window's copy text: an optional header "x<TAB>y" (the first line that is
// not blank or a comment), then one
// "X<TAB>Y" per line (any run of tabs or blanks separates the two numbers), CR LF
// or LF line ends. Empty or blank lines and lines starting with '#' are skipped.
// Numbers: optional sign, digits with '.' as decimal point, optional exponent;
// they must be finite. Returns false, with Error naming the 1-based line, on the
// first line that is not two numbers, or when there is no point at all; Data is
// then left empty.
bool ParseFitData(std::string_view Text, FitData& Data, std::string& Error);

// One name of --model.
struct CliModel {
    const char* Name;
    int Code;          // model code of the library
    int Degree;        // polynomial degree (quadratic 2, cubic 3; poly: --degree)
    const char* Label; // text of the summary
};

inline constexpr std::array<CliModel, 9> CliModels = {{
    {"line", 0, 0, "straight line y = b0 + b1*x"},
    {"quadratic", 2, 2, "quadratic y = b0 + b1*x + b2*x^2"},
    {"cubic", 2, 3, "cubic y = b0 + b1*x + b2*x^2 + b3*x^3"},
    {"poly", 2, 0, "polynomial of degree --degree"},
    {"logistic", 11, 0, "logistic y = A + (B - A)/[1 + exp(-a*x + b)]^n"},
    {"4pl", 13, 0, "four-parameter logistic y = D + (A - D)/[1 + (x/C)^B]"},
    {"5pl", 14, 0, "five-parameter logistic y = D + (A - D)/[1 + (x/C)^B]^n"},
    {"hill", 10, 0, "Hill y = ymax/(1 + (k/x)^n)"},
    {"exp", 5, 0, "increasing exponential y = Ymin + A*(1 - exp(-k*x))"},
}};

// What the command line asks for.
struct CliFitRequest {
    std::string Model = "line";
    int Degree = 0;         // --degree, only with --model poly (2..MaxPolyDegree)
    bool General = false;   // --general: logistic in its general form
    bool ConstTerm = true;  // cleared by --no-constant (logistic, exp)
    bool WideUpper = false; // --wide-upper: UpperMarginFactor 1.0
    bool WideLower = false; // --wide-lower: LowerMarginFactor 1.0
    double Tol = 0.001;
    int MaxIter = 4000;
    bool Json = false;
    bool Help = false;
    std::string File; // empty or "-": standard input
};

// Parses the arguments after the program name. Returns false with Error set on
// an unknown option, a missing or bad value, or an option the model does not take.
bool ParseFitArgs(const std::vector<std::string>& Args, CliFitRequest& Request, std::string& Error);

// The model code and options vector (0..4) the window hands to SetModel.
const CliModel& FindCliModel(const std::string& Name);
TVector BuildCliModelOptions(const CliFitRequest& Request);

struct CliFitResult {
    std::string Model; // --model name
    int ModelCode = 0;
    int Code = 0; // FitModel's result code
    int FirstParam = 0;
    int LastParam = 0;
    TVector Params;   // 0..LastParam
    double Rss = 0.0; // sum of squared residuals at Params
    int N = 0;
    bool HasStats = false; // Stats and StdErrors are set only for code 0
    FitStatistics Stats;
    TVector StdErrors; // 0..LastParam, sqrt of the scaled covariance diagonal
};

// Selects the model, sets the margin factors and runs FitModel exactly as the
// window's fit does (bounds +-1e6, ComputeStart, Tol, MaxIter); Data may be
// reordered (logistic). Throws ArithmeticFault when the fit raises a fault.
CliFitResult RunCliFit(const CliFitRequest& Request, FitData& Data);

// 0 for driver codes 0 and -1, ExitNotConverged below.
int ExitStatusForCode(int Code);
// Text of a driver code.
std::string DescribeCode(int ModelCode, int Code);

// One JSON object (numbers with 17 significant digits, non-finite as null).
std::string FormatFitJson(const CliFitResult& Result);
// A readable summary.
std::string FormatFitSummary(const CliFitResult& Result);
std::string FitUsageText();

// The whole program: returns the exit status.
int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err);

} // namespace tavelo
