// The ten models of the window's model list, one row each: the list text, the
// library code and options the row hands to the fit, the option check boxes it
// shows and its name in the batch tool. The window's list, the fit command and
// tavelo-fit all read this table, so adding a model touches one row.
#pragma once

#include <array>
#include <string_view>

#include "numeric/matrices.h"

namespace tavelo {

struct FitResult;

// A fit the window makes itself (not a model of the library): how the fit
// command fits it and how the window evaluates and inverts its curve. Value
// and Inverse run unguarded; the caller catches faults and non-finite results.
struct OwnFit {
    void (*Fit)(TVector& X, TVector& Y, int& N, FitResult& result);
    double (*Value)(const FitResult& fit, double x);
    bool (*Inverse)(const FitResult& fit, double y, double& x);
};
extern const OwnFit SplineOwnFit;   // app/spline
extern const OwnFit LogitLogOwnFit; // app/logitlog

// Model codes the window fits itself; every other code belongs to the model library.
inline constexpr int ModelCodeSpline = 100;
inline constexpr int ModelCodeLogitLog = 101;
// Whether the model library fits `code` (every code but the application's own two).
inline constexpr bool IsLibraryCode(int code) {
    return code != ModelCodeSpline && code != ModelCodeLogitLog;
}

// How the regression report names a model. Lines inside Equation are separated
// by CR LF. A row with the constant-term box shows its P0 line and uses
// Equation only when ModelOptions[0] = 1, EquationNoConstant otherwise; a row
// with the general-form box, when ModelOptions[1] = 1, puts "一般形式的" before
// the title, "^n" after the equation and shows its P4 line.
struct ReportForm {
    const char* Title = nullptr; // nullptr: the model has no report (the spline)
    const char* Equation = nullptr;
    const char* EquationNoConstant = nullptr;
    // 6-character labels of the parameter lines of P0..P4; nullptr: no line.
    std::array<const char*, 5> ParamLabels{};
};

struct ModelRow {
    const char* ListText; // item text of the model list
    int Code;             // library code, or ModelCodeSpline / ModelCodeLogitLog
    int Degree;           // polynomial degree handed in ModelOptions[0] (code 2 only)
    bool GeneralBox;      // shows "使用Logistic的一般形式(&G)" (ModelOptions[1])
    bool ConstantBox;     // shows "含有常数项(&T)" (ModelOptions[0])
    const char* CliName;  // --model name of tavelo-fit
    const char* Label;    // one line for summaries: name and equation
    ReportForm Report;    // title, equation and parameter lines of the report
    // Names of P0..P4 in summaries; nullptr: "b<index>" (the polynomials).
    std::array<const char*, 5> ParamNames{};
    // The window's own fit; nullptr for the models of the library.
    const OwnFit* Own = nullptr;
};

inline constexpr int ModelCount = 10;

// clang-format off
inline constexpr std::array<ModelRow, ModelCount> ModelTable = {{
    {"直线回归", 0, 0, false, false, "line", "straight line y = b0 + b1*x",
     {"直线回归", "方程: y = a + b*x", nullptr, {"a    =", "b    ="}},
     {"b0 (intercept)", "b1 (slope)"}},
    {"二次曲线回归", 2, 2, false, false, "quadratic", "quadratic y = b0 + b1*x + b2*x^2",
     {"二次曲线回归", "方程: y = a + b*x + c*x^2", nullptr, {"a    =", "b    =", "c    ="}}},
    {"三次曲线回归", 2, 3, false, false, "cubic", "cubic y = b0 + b1*x + b2*x^2 + b3*x^3",
     {"三次曲线回归", "方程: y = a + b*x + c*x^2 + d*x^3", nullptr,
      {"a    =", "b    =", "c    =", "d    ="}}},
    {"Logit-log直线回归", ModelCodeLogitLog, 0, false, false, "logit-log",
     "logit-log line ln(p/(1-p)) = a + b*lg(x), p = y/OD0",
     {"Logit-log 直线回归",
      "令 p = OD/OD0,         q = 1 - p,\r\n"
      "   y = ln (p / q),     x = lg (浓度),\r\n"
      "其中: OD  为反应值,\r\n"
      "      OD0 为浓度为 0 的反应值的均值,\r\n"
      "则方程为:\r\n"
      "y = a + b*x",
      nullptr, {"a    =", "b    ="}},
     {"a (intercept)", "b (slope)"}, &LogitLogOwnFit},
    {"Logistic曲线拟合1", 11, 0, true, true, "logistic",
     "logistic y = A + (B - A)/[1 + exp(-a*x + b)]^n",
     {"Logistic曲线拟合", "方程: y = A + (B - A) / [1 + e^(-a*x + b)]",
      "方程: y = B / [1 + e^(-a*x + b)]", {"A    =", "B    =", "a    =", "b    =", "n    ="}},
     {"A (lower asymptote)", "B (upper asymptote)", "a (slope)", "b (offset)", "n (exponent)"}},
    {"Logistic曲线拟合2 (四参数)", 13, 0, false, false, "4pl",
     "four-parameter logistic y = D + (A - D)/[1 + (x/C)^B]",
     {"四参数Logistic曲线拟合", "方程: y = (A - D) / [1 + (x/C)^B] + D", nullptr,
      {"A    =", "B    =", "C    =", "D    ="}},
     {"A (response at zero dose when B > 0)", "B (slope factor)", "C (inflection dose)",
      "D (response at infinite dose when B > 0)"}},
    {"Logistic曲线拟合3 (五参数)", 14, 0, false, false, "5pl",
     "five-parameter logistic y = D + (A - D)/[1 + (x/C)^B]^n",
     {"五参数Logistic曲线拟合", "方程: y = (A - D) / [(1 + (x/C)^B)]^n + D", nullptr,
      {"A    =", "B    =", "C    =", "D    =", "n    ="}},
     {"A (response at zero dose when B > 0)", "B (slope factor)", "C (dose scale)",
      "D (response at infinite dose when B > 0)", "n (asymmetry)"}},
    {"Hill 曲线拟合", 10, 0, false, false, "hill", "Hill y = ymax/(1 + (k/x)^n)",
     {"Hill曲线拟合", "方程: y = ymax * x^n / (k^n + x^n)", nullptr,
      {"ymax =", "k    =", "n    ="}},
     {"ymax (plateau)", "k (half-plateau x)", "n (Hill coefficient)"}},
    {"指数曲线拟合", 5, 0, false, true, "exp",
     "increasing exponential y = Ymin + A*(1 - exp(-k*x))",
     {"指数曲线拟合", "方程: y = Ymin + A [1 - e^(-k*x)]", "方程: y = A [1 - e^(-k*x)]",
      {"Ymin =", "A    =", "k    ="}},
     {"Ymin (baseline)", "A (amplitude)", "k (rate)"}},
    {"三次样条插值", ModelCodeSpline, 0, false, false, "spline",
     "natural cubic spline through the mean response at each X", {}, {}, &SplineOwnFit},
}};
// clang-format on

// The row of list item `item` (0..ModelCount-1).
const ModelRow& ModelRowOfItem(int item);
// The window's own fit of a model code, nullptr for a code of the library.
const OwnFit* OwnFitOfCode(int code);
// The list item of a --model name, or -1.
int ModelItemOfName(std::string_view cliName);

} // namespace tavelo
