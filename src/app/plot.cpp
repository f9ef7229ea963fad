#include "app/plot.h"

#include <algorithm>
#include <cmath>

#include "app/evaluate.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

// Two values of an axis closer than this count as the same end.
constexpr double EndTolerance = 1e-8;
// The search for a multiple corrects its first estimate by at most this many
// steps; beyond 2^53 steps from its base the multiples are no longer distinct.
constexpr int MaxCorrections = 64;
// A plot never needs more intervals on one axis; more means the ends were lost
// to rounding.
constexpr int MaxIntervals = 1000;
// The curve's pixel rows are clamped this far outside the frame: such a
// segment is hidden anyway, and a steep curve must not fail the drawing.
constexpr double CurveRowMargin = 100000.0;

bool AtOrBelow(double v, double min) {
    return v < min || std::fabs(v - min) < EndTolerance;
}
bool AtOrAbove(double v, double max) {
    return v > max || std::fabs(v - max) < EndTolerance;
}

// base + sign·j·step for the smallest j >= 1 at which `reached` holds, where
// `reached` turns from false to true as j grows; `guess` estimates j.
template <class Reached>
double FirstMultiple(double base, double step, double sign, double guess, Reached reached) {
    auto at = [&](double j) { return base + sign * (j * step); };
    if (!std::isfinite(guess)) throw ArithmeticFault(FaultInvalidText);
    double j = std::max(1.0, std::floor(guess));
    for (int i = 0; i < MaxCorrections && j > 1.0 && reached(at(j - 1.0)); ++i)
        j -= 1.0;
    for (int i = 0; i < MaxCorrections && !reached(at(j)); ++i)
        j += 1.0;
    return at(j);
}

// The high end from `lo` up, then the low end from that high end down.
void FindEnds(double min, double max, double step, double& lo, double& hi) {
    hi = FirstMultiple(lo, step, 1.0, (max - EndTolerance - lo) / step,
                       [max](double v) { return AtOrAbove(v, max); });
    lo = FirstMultiple(hi, step, -1.0, (hi - min - EndTolerance) / step,
                       [min](double v) { return AtOrBelow(v, min); });
}

int RoundToInt(double v) {
    if (!(std::fabs(v) < 2147483647.0)) throw ArithmeticFault(FaultInvalidText);
    return static_cast<int>(std::nearbyint(v));
}

// Truncation toward zero; a value that does not fit an int is an invalid operation.
int TruncChecked(double v) {
    if (!(std::fabs(v) < 2147483648.0)) throw ArithmeticFault(FaultInvalidText);
    return static_cast<int>(v);
}

} // namespace

AxisScale ChooseAxisScale(double min, double max) {
    FpFlagsScope scope;
    const double range = max - min;
    if (range == 0.0) throw ArithmeticFault(FaultDivByZeroText);
    if (!std::isfinite(range) || range < 0.0) throw ArithmeticFault(FaultInvalidText);

    double e = std::log(range) / std::log(10.0);
    e = e < 0.0 ? std::trunc(e) - 1.0 : std::trunc(e);
    AxisScale scale;
    scale.Step = std::pow(10.0, e);
    if (scale.Step == 0.0 || !std::isfinite(scale.Step)) throw ArithmeticFault(FaultInvalidText);

    // The first multiple of the step above max, at least two steps.
    const double above = FirstMultiple(scale.Step, scale.Step, 1.0, max / scale.Step,
                                       [max](double v) { return v > max; });
    // Low end down from there, high end up from the low end.
    double lo = FirstMultiple(above, scale.Step, -1.0, (above - min - EndTolerance) / scale.Step,
                              [min](double v) { return AtOrBelow(v, min); });
    double hi = FirstMultiple(lo, scale.Step, 1.0, (max - EndTolerance - lo) / scale.Step,
                              [max](double v) { return AtOrAbove(v, max); });

    const int n = RoundToInt((hi - lo) / scale.Step);
    if (n == 1) scale.Step /= 5.0;
    if (n == 2 || n == 3) scale.Step /= 2.0;
    FindEnds(min, max, scale.Step, lo, hi);

    scale.Lo = lo;
    scale.Hi = hi;
    scale.Intervals = RoundToInt((hi - lo) / scale.Step);
    if (!(hi > lo) || scale.Intervals < 1 || scale.Intervals > MaxIntervals)
        throw ArithmeticFault(FaultInvalidText);
    return scale;
}

void DrawAxisTitles(Canvas& canvas, const PlotFrame& f, const std::string& xTitle,
                    const std::string& yTitle) {
    canvas.SetBold(true);
    canvas.TextOut(f.Left + (f.Right - f.Left - canvas.TextWidth(xTitle)) / 2, f.Bottom + 15,
                   xTitle);
    // Centred on the frame's height, in the strip along the left edge.
    canvas.TextOut(f.Left + 1, f.Top + 1, yTitle);
    const int titleWidth = canvas.TextWidth(yTitle);
    const int titleBase = f.Bottom - (f.Bottom - f.Top - titleWidth) / 2;
    for (int i = 1; i <= 25; ++i)
        for (int j = 1; j <= titleWidth; ++j)
            canvas.SetPixel(i, titleBase - j, canvas.Pixel(f.Left + j, f.Top + i));
}

bool ChooseLogAxis(const TVector& X, int n, LogAxis& axis) {
    double lowest = 0.0;
    double highest = 0.0;
    bool any = false;
    axis.ZeroStrip = false;
    for (int i = 1; i <= n; ++i) {
        const double x = X[i];
        if (!std::isfinite(x)) return false;
        if (x <= 0.0) {
            axis.ZeroStrip = true;
            continue;
        }
        lowest = any ? std::min(lowest, x) : x;
        highest = any ? std::max(highest, x) : x;
        any = true;
    }
    if (!any) return false;
    axis.FirstDecade = static_cast<int>(std::floor(std::log10(lowest)));
    axis.LastDecade = static_cast<int>(std::ceil(std::log10(highest)));
    if (axis.LastDecade <= axis.FirstDecade) axis.LastDecade = axis.FirstDecade + 1;
    return true;
}

std::string DecadeText(int k) {
    if (k >= -6 && k <= 6) return FormatShort(std::pow(10.0, k));
    return "1E" + std::to_string(k);
}

namespace {

// Decades whose labels would come closer than this share one label among several.
constexpr int LabelGap = 6;
// Ticks at 2..9 times a decade are drawn when a decade is at least this wide.
constexpr int MinorTickDecadeWidth = 40;
constexpr int MinorTickLength = 4;

// The pixel columns of a log axis in frame f.
struct LogColumns {
    LogAxis Axis;
    double Left = 0.0;  // column of the first decade
    double Width = 0.0; // columns from the first decade to the last
    int ZeroColumn = 0; // centre of the zero-dose strip
    int BreakColumn = 0;

    LogColumns(const LogAxis& axis, const PlotFrame& f)
        : Axis(axis), Left(f.Left + (axis.ZeroStrip ? ZeroStripWidth : 0)), Width(f.Right - Left),
          ZeroColumn(f.Left + ZeroStripWidth / 2 - 6), BreakColumn(f.Left + ZeroStripWidth - 6) {}
    double Decades() const { return Axis.LastDecade - Axis.FirstDecade; }
    // The column of dose x (zero doses and below: the strip's centre).
    int Column(double x) const {
        if (x <= 0.0) return ZeroColumn;
        return TruncChecked(Left + (std::log10(x) - Axis.FirstDecade) / Decades() * Width);
    }
    double DoseAt(int px) const {
        return std::pow(10.0, Axis.FirstDecade + (px - Left) / Width * Decades());
    }
};

// A break in the frame's edge at row y: the edge erased over a few columns and
// two slanted strokes across the gap.
void DrawAxisBreak(Canvas& canvas, int x, int y) {
    canvas.SetPen(ColorWhite, PenStyle::Solid, 1);
    canvas.MoveTo(x - 1, y);
    canvas.LineTo(x + 4, y);
    canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
    canvas.MoveTo(x - 3, y + 4);
    canvas.LineTo(x + 2, y - 5);
    canvas.MoveTo(x + 1, y + 4);
    canvas.LineTo(x + 6, y - 5);
}

// Decade labels and grid lines, the ticks in between and the zero strip.
// Leaves the pen dotted black.
void DrawLogXTicks(Canvas& canvas, const PlotFrame& f, const LogColumns& c) {
    const int decades = c.Axis.LastDecade - c.Axis.FirstDecade;
    const double decadeWidth = c.Width / decades;
    int widest = 0;
    for (int k = c.Axis.FirstDecade; k <= c.Axis.LastDecade; ++k)
        widest = std::max(widest, canvas.TextWidth(DecadeText(k)));
    // Label every decade, or every 2nd, 3rd, 5th, 10th, ... when they would touch.
    int every = 1;
    const int steps[] = {1, 2, 3, 5, 10, 20, 50, 100, 200, 500, 1000};
    for (int step : steps) {
        every = step;
        if (decadeWidth * step >= widest + LabelGap) break;
    }
    canvas.SetPen(ColorBlack, PenStyle::Dotted, 1);
    for (int k = c.Axis.FirstDecade; k <= c.Axis.LastDecade; ++k) {
        const int px = TruncChecked(c.Left + (k - c.Axis.FirstDecade) * decadeWidth);
        if ((k - c.Axis.FirstDecade) % every == 0) {
            const std::string label = DecadeText(k);
            canvas.TextOut(px - canvas.TextWidth(label) / 2, f.Bottom, label);
        }
        if (px > f.Left && k < c.Axis.LastDecade) {
            canvas.MoveTo(px, f.Top + 1);
            canvas.LineTo(px, f.Bottom - 1);
        }
    }
    if (decadeWidth >= MinorTickDecadeWidth) {
        canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
        for (int k = c.Axis.FirstDecade; k < c.Axis.LastDecade; ++k)
            for (int m = 2; m <= 9; ++m) {
                const int px = c.Column(m * std::pow(10.0, k));
                canvas.MoveTo(px, f.Bottom - 1 - MinorTickLength);
                canvas.LineTo(px, f.Bottom - 1);
            }
    }
    if (c.Axis.ZeroStrip) {
        canvas.TextOut(c.ZeroColumn - canvas.TextWidth("0") / 2, f.Bottom, "0");
        DrawAxisBreak(canvas, c.BreakColumn, f.Top);
        DrawAxisBreak(canvas, c.BreakColumn, f.Bottom - 1);
    }
    canvas.SetPen(ColorBlack, PenStyle::Dotted, 1);
}

// The row of response y, clamped well outside the frame (such rows are hidden).
int CurveRow(const PlotFrame& f, const AxisScale& ys, double y) {
    const double row = f.Bottom - (y - ys.Lo) / (ys.Hi - ys.Lo) * (f.Bottom - f.Top);
    return TruncChecked(std::clamp(row, f.Top - CurveRowMargin, f.Bottom + CurveRowMargin));
}

// The curve over the decades, and its value at zero as a short line in the
// zero strip.
void DrawLogCurve(Canvas& canvas, const PlotInput& input, const PlotFrame& f, const AxisScale& ys,
                  const LogColumns& c) {
    double y = 0.0;
    if (c.Axis.ZeroStrip && EvaluateModel(*input.Fit, 0.0, y)) {
        const int py = CurveRow(f, ys, y);
        if (py >= f.Top && py <= f.Bottom) {
            canvas.SetPen(ColorRed, PenStyle::Solid, 2);
            canvas.MoveTo(f.Left + 3, py);
            canvas.LineTo(c.BreakColumn - 3, py);
        }
    }
    const int first = static_cast<int>(c.Left);
    for (int px = first; px <= f.Right; ++px) {
        if (!EvaluateModel(*input.Fit, c.DoseAt(px), y)) break;
        const int py = CurveRow(f, ys, y);
        const bool inside = py >= f.Top && py <= f.Bottom;
        canvas.SetPen(ColorRed, inside ? PenStyle::Solid : PenStyle::Invisible, 2);
        if (px == first)
            canvas.MoveTo(px, py);
        else
            canvas.LineTo(px, py);
    }
}

// DrawCurve's steps; throws ArithmeticFault where the drawing cannot go on.
// logX tells whether the X axis was drawn logarithmic.
PlotFrame DrawCurveSteps(Canvas& canvas, const PlotInput& input, bool& logX) {
    FpFlagsScope scope;
    const int width = canvas.Width();
    const int height = canvas.Height();

    canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
    canvas.SetBrush(ColorWhite);
    canvas.SetBold(false);
    canvas.Rectangle(-1, -1, width + 1, height + 1);

    const TVector& X = *input.X;
    const TVector& Y = *input.Y;
    const int n = input.PointCount;
    if (n < 1) throw ArithmeticFault(FaultInvalidText);
    LogAxis logAxis;
    logX = input.LogX && input.Fit->ModelCode != ModelCodeLogitLog && ChooseLogAxis(X, n, logAxis);
    const AxisScale xs =
        logX ? AxisScale{} : ChooseAxisScale(MinOfVector(X, 1, n), MaxOfVector(X, 1, n));
    const AxisScale ys = ChooseAxisScale(MinOfVector(Y, 1, n), MaxOfVector(Y, 1, n));

    int widest = 0;
    for (int i = 0; i <= ys.Intervals; ++i)
        widest = std::max(widest, canvas.TextWidth(FormatShort(ys.Lo + i * ys.Step)));
    PlotFrame f;
    f.Left = widest + 20;
    f.Right = width - 20;
    f.Top = 20;
    f.Bottom = height - 33;

    DrawAxisTitles(canvas, f, input.XTitle, input.YTitle);
    canvas.Rectangle(f.Left, f.Top, f.Right, f.Bottom);

    canvas.SetPen(ColorBlack, PenStyle::Dotted, 1);
    canvas.SetBold(false);
    const double plotWidth = f.Right - f.Left;
    const double plotHeight = f.Bottom - f.Top;
    const LogColumns logColumns(logAxis, f);
    if (logX) {
        DrawLogXTicks(canvas, f, logColumns);
    } else {
        for (int i = 0; i <= xs.Intervals; ++i) {
            const int px = TruncChecked(f.Left + plotWidth / (xs.Hi - xs.Lo) * xs.Step * i);
            canvas.TextOut(px - 4, f.Bottom, FormatShort(xs.Lo + i * xs.Step));
            if (i > 0 && i < xs.Intervals) {
                canvas.MoveTo(px, f.Top + 1);
                canvas.LineTo(px, f.Bottom - 1);
            }
        }
    }
    for (int i = 0; i <= ys.Intervals; ++i) {
        const int py = TruncChecked(f.Bottom - plotHeight / (ys.Hi - ys.Lo) * ys.Step * i);
        const std::string label = FormatShort(ys.Lo + i * ys.Step);
        canvas.TextOut(f.Left - canvas.TextWidth(label) - 4, py - 6, label);
        if (i > 0 && i < ys.Intervals) {
            canvas.MoveTo(f.Left + 1, py);
            canvas.LineTo(f.Right - 1, py);
        }
    }

    canvas.SetPen(ColorRed, PenStyle::Solid, 1);
    canvas.SetBrush(ColorRed);
    for (int i = 1; i <= n; ++i) {
        const int px = logX ? logColumns.Column(X[i])
                            : TruncChecked((X[i] - xs.Lo) / (xs.Hi - xs.Lo) * plotWidth + f.Left);
        const int py = TruncChecked(f.Bottom - (Y[i] - ys.Lo) / (ys.Hi - ys.Lo) * plotHeight);
        canvas.Ellipse(px - 6, py - 6, px + 6, py + 6);
    }

    if (logX) {
        DrawLogCurve(canvas, input, f, ys, logColumns);
        return f;
    }
    for (int px = f.Left; px <= f.Right; ++px) {
        const double x = xs.Lo + (px - f.Left) / plotWidth * (xs.Hi - xs.Lo);
        double y = 0.0;
        if (!EvaluateModel(*input.Fit, x, y)) break;
        const int py = CurveRow(f, ys, y);
        const bool inside = py >= f.Top && py <= f.Bottom;
        canvas.SetPen(ColorRed, inside ? PenStyle::Solid : PenStyle::Invisible, 2);
        if (px == f.Left)
            canvas.MoveTo(px, py);
        else
            canvas.LineTo(px, py);
    }
    return f;
}

} // namespace

DrawResult DrawCurve(Canvas& canvas, const PlotInput& input) {
    DrawResult result;
    try {
        result.Frame = DrawCurveSteps(canvas, input, result.LogX);
        result.Drawn = true;
    } catch (const ArithmeticFault& fault) {
        result.FaultText = fault.what();
    }
    return result;
}

} // namespace tavelo
