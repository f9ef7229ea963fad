// The ten models of the window's model list, one row each: the list text, the
// library code and options the row hands to the fit, the option check boxes it
// shows and its name in the batch tool. The window's list, the fit command and
// tavelo-fit all read this table, so adding a model touches one row.
#pragma once

#include <array>
#include <string_view>

namespace tavelo {

// Model codes the window fits itself; every other code belongs to the model library.
inline constexpr int ModelCodeSpline = 100;
inline constexpr int ModelCodeLogitLog = 101;

struct ModelRow {
    const char* ListText; // item text of the model list
    int Code;             // library code, or ModelCodeSpline / ModelCodeLogitLog
    int Degree;           // polynomial degree handed in ModelOptions[0] (code 2 only)
    bool GeneralBox;      // shows "使用Logistic的一般形式(&G)" (ModelOptions[1])
    bool ConstantBox;     // shows "含有常数项(&T)" (ModelOptions[0])
    const char* CliName;  // --model name of tavelo-fit
    const char* Label;    // one line for summaries: name and equation
};

inline constexpr int ModelCount = 10;

inline constexpr std::array<ModelRow, ModelCount> ModelTable = {{
    {"直线回归", 0, 0, false, false, "line", "straight line y = b0 + b1*x"},
    {"二次曲线回归", 2, 2, false, false, "quadratic", "quadratic y = b0 + b1*x + b2*x^2"},
    {"三次曲线回归", 2, 3, false, false, "cubic", "cubic y = b0 + b1*x + b2*x^2 + b3*x^3"},
    {"Logit-log直线回归", ModelCodeLogitLog, 0, false, false, "logit-log",
     "logit-log line ln(p/(1-p)) = a + b*lg(x), p = y/OD0"},
    {"Logistic曲线拟合1", 11, 0, true, true, "logistic",
     "logistic y = A + (B - A)/[1 + exp(-a*x + b)]^n"},
    {"Logistic曲线拟合2 (四参数)", 13, 0, false, false, "4pl",
     "four-parameter logistic y = D + (A - D)/[1 + (x/C)^B]"},
    {"Logistic曲线拟合3 (五参数)", 14, 0, false, false, "5pl",
     "five-parameter logistic y = D + (A - D)/[1 + (x/C)^B]^n"},
    {"Hill 曲线拟合", 10, 0, false, false, "hill", "Hill y = ymax/(1 + (k/x)^n)"},
    {"指数曲线拟合", 5, 0, false, true, "exp",
     "increasing exponential y = Ymin + A*(1 - exp(-k*x))"},
    {"三次样条插值", ModelCodeSpline, 0, false, false, "spline",
     "natural cubic spline through the mean response at each X"},
}};

// The row of list item `item` (0..ModelCount-1).
const ModelRow& ModelRowOfItem(int item);
// The list item of a --model name, or -1.
int ModelItemOfName(std::string_view cliName);

} // namespace tavelo
