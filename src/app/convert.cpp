// One conversion of the conversion views. View 2: the response read, the
// background subtracted, the Y transform applied (and the logit for
// logit-log), the curve inverted and each root taken back through the X
// transform. View 3: the concentration read and X-transformed (its decimal
// logarithm for logit-log), the curve evaluated (back from the logit for
// logit-log), the Y transform undone and the background added. Any step that
// fails leaves "------"; every fault is caught, and the caller's IEEE flags are
// left as they were.
#include "app/convert.h"

#include <cmath>

#include "app/evaluate.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "numeric/fmath.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

constexpr const char* ConversionFailedText = "------";
constexpr const char* RootSeparator = ",  ";

// True when the steps since the last call raised no fault and left v a finite
// number; clears the flags for the next step.
bool StepSucceeded(double v) {
    const bool ok = !FpFaultPending() && std::isfinite(v);
    ClearFpFaults();
    return ok;
}

// The text of a root: back through the X column's transform, then short form;
// the root in the units typed is added to `roots`.
std::string RootText(double r, int xTransform, std::vector<double>& roots) {
    if (!UntransformValue(r, xTransform)) return ConversionFailedText;
    roots.push_back(r);
    return FormatShort(r);
}

std::string ConvertYToX(const FitResult& fit, const CollectOptions& options,
                        const std::string& text, std::vector<double>& rootsShown) {
    const double background = BackgroundValue(options.SubtractBackground, options.BackgroundText,
                                              options.DecimalSeparator);
    double y = 0.0;
    if (!TryReadNumber(text, y, options.DecimalSeparator)) return ConversionFailedText;
    y -= background;
    if (!StepSucceeded(y) || !TransformValue(y, options.YTransform)) return ConversionFailedText;
    if (fit.ModelCode == ModelCodeLogitLog) {
        const double q = y / fit.OD0;
        y = std::log(q / (1.0 - q));
        if (!StepSucceeded(y)) return ConversionFailedText;
    }

    InverseRoots roots;
    if (!SolveModelInverse(fit, y, roots)) return ConversionFailedText;

    if (fit.ModelCode == ModelCodeLogitLog) {
        const double x = std::pow(10.0, roots.X1);
        if (!StepSucceeded(x)) return ConversionFailedText;
        return RootText(x, options.XTransform, rootsShown);
    }
    if (fit.ModelCode != 2) return RootText(roots.X1, options.XTransform, rootsShown);

    std::string result = RootText(roots.X1, options.XTransform, rootsShown);
    const bool quadratic = !fit.ModelOptions.empty() && fit.ModelOptions[0] == 2.0;
    if (quadratic) {
        // A single root (count 1) once; two roots, or the root of a vanishing
        // leading coefficient (count 0), twice.
        if (roots.Count != 1)
            result += RootSeparator + RootText(roots.X2, options.XTransform, rootsShown);
        return result;
    }
    if (roots.Count > 1)
        result += RootSeparator + RootText(roots.X2, options.XTransform, rootsShown);
    if (roots.Count > 2)
        result += RootSeparator + RootText(roots.X3, options.XTransform, rootsShown);
    return result;
}

std::string ConvertXToY(const FitResult& fit, const CollectOptions& options,
                        const std::string& text, std::vector<double>& concentration) {
    double x = 0.0;
    if (!TryReadNumber(text, x, options.DecimalSeparator)) return ConversionFailedText;
    concentration.push_back(x);
    if (!TransformValue(x, options.XTransform)) return ConversionFailedText;
    // A concentration of 0 or below has no logarithm: Log10Checked substitutes
    // -MaxNum, which the line then carries to a response of 0 or a fault.
    if (fit.ModelCode == ModelCodeLogitLog) x = Log10Checked(x);

    double y = 0.0;
    if (!EvaluateModel(fit, x, y)) return ConversionFailedText;
    if (fit.ModelCode == ModelCodeLogitLog) {
        const double w = std::exp(y);
        y = fit.OD0 * w / (w + 1.0);
        if (!StepSucceeded(y)) return ConversionFailedText;
    }
    if (!UntransformValue(y, options.YTransform)) return ConversionFailedText;
    y += BackgroundValue(options.SubtractBackground, options.BackgroundText,
                         options.DecimalSeparator);
    if (!StepSucceeded(y)) return ConversionFailedText;
    return FormatShort(y);
}

} // namespace

ConversionValues ConvertInputValues(const FitResult& fit, const CollectOptions& options,
                                    int viewMode, const std::string& text) {
    ConversionValues values;
    if (viewMode != 2 && viewMode != 3) return values;
    FpFlagsScope scope;
    values.Text = viewMode == 2 ? ConvertYToX(fit, options, text, values.Concentrations)
                                : ConvertXToY(fit, options, text, values.Concentrations);
    // A concentration whose response has no value says nothing about the curve.
    if (viewMode == 3 && values.Text == ConversionFailedText) values.Concentrations.clear();
    return values;
}

std::string ConvertInput(const FitResult& fit, const CollectOptions& options, int viewMode,
                         const std::string& text) {
    return ConvertInputValues(fit, options, viewMode, text).Text;
}

std::vector<std::string> SplitConversionInput(const std::string& text) {
    std::vector<std::string> values;
    std::string rest = text;
    // Each pass removes at least one character, so the loop ends.
    while (!rest.empty()) {
        const int p = FirstBlankPos(rest);
        std::string value;
        if (p < 0) {
            value = rest;
            rest.clear();
        } else {
            value = rest.substr(0, static_cast<std::size_t>(p) - 1);
            rest = rest.substr(static_cast<std::size_t>(p));
        }
        if (!value.empty()) values.push_back(value);
    }
    return values;
}

} // namespace tavelo
