/*
 * Draws the precision profile onto a Canvas. DrawProfileSteps first samples ConcentrationCv
 * between the lowest and highest standard to scale the CV axis, and sizes the frame from the
 * widest Y label. It then shades the working range, draws the decade and CV gridlines and the
 * limit line, traces the profile one pixel column at a time, and dots each distinct non-zero
 * standard. DrawPrecisionProfile wraps these steps and turns an ArithmeticFault into a result that
 * carries the fault's text.
 */
#include "app/profileplot.h"

#include "app/numtext.h"
#include "numeric/fpfault.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelo {

namespace {

constexpr std::uint32_t RangeShade = 0xDCEBFA;
constexpr std::uint32_t LimitColor = 0x1F5FBF;
// Points used only to find the axis top; the drawn curve is sampled once per pixel column instead.
constexpr int ProfileSamples = 600;

// DrawPrecisionProfile's steps; throws ArithmeticFault where the drawing cannot go on.
PlotFrame DrawProfileSteps(Canvas& canvas, const ProfilePlotInput& input) {
    FpFlagsScope scope;
    const PrecisionModel& model = *input.Model;
    const int width = canvas.Width();
    const int height = canvas.Height();
    canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
    canvas.SetBrush(ColorWhite);
    canvas.SetBold(false);
    // One pixel past every edge, so the white brush clears the whole canvas and the black border
    // falls outside it.
    canvas.Rectangle(-1, -1, width + 1, height + 1);

    // X: whole decades around the standards, in lg x.
    const double lgLo = std::floor(std::log10(model.LowestStandard));
    // At least one decade wide, so column() never divides by zero: standards all at 10 give lgLo 1
    // and lgHi 2.
    const double lgHi = std::max(std::ceil(std::log10(model.HighestStandard)), lgLo + 1.0);
    auto cvAt = [&](double lgx, double& cv) {
        return ConcentrationCv(model, std::pow(10.0, lgx), input.Wells, cv);
    };
    // Starting at the limit keeps the limit line on the axis. Each defined CV can raise the top,
    // but only up to three times the limit: with limit 0.20 and a peak CV of 1.5, the top is 0.60
    // and the axis runs 0..60 %.
    double top = input.CvLimit;
    for (int k = 0; k <= ProfileSamples; ++k) {
        double cv = 0.0;
        const double lgx =
            std::log10(model.LowestStandard) +
            (std::log10(model.HighestStandard / model.LowestStandard) * k) / ProfileSamples;
        if (cvAt(lgx, cv)) top = std::max(top, std::min(cv, 3.0 * input.CvLimit));
    }
    const AxisScale ys = ChooseAxisScale(0.0, 100.0 * top);

    int widest = 0;
    for (int i = 0; i <= ys.Intervals; ++i)
        widest = std::max(widest, canvas.TextWidth(FormatShort(ys.Lo + i * ys.Step)));
    PlotFrame f;
    // The left margin fits the widest tick label plus room for the axis title.
    f.Left = widest + 28;
    f.Right = width - 20;
    f.Top = 36;
    f.Bottom = height - 33;
    const double plotWidth = f.Right - f.Left;
    const double plotHeight = f.Bottom - f.Top;
    auto column = [&](double lgx) {
        return static_cast<int>(std::lround(f.Left + (lgx - lgLo) / (lgHi - lgLo) * plotWidth));
    };
    auto row = [&](double cvPercent) {
        const double r = f.Bottom - (cvPercent - ys.Lo) / (ys.Hi - ys.Lo) * plotHeight;
        // Rows are clamped to 4 pixels beyond the frame, so an off-scale CV lands just outside it,
        // where the profile loop hides it.
        return static_cast<int>(std::lround(std::clamp(r, f.Top - 4.0, f.Bottom + 4.0)));
    };

    DrawAxisTitles(canvas, f, input.XTitle, input.YTitle);
    canvas.Rectangle(f.Left, f.Top, f.Right, f.Bottom);

    // The working range, shaded, with its limits written above the frame.
    std::string caption = "CV limit " + FormatShort(100.0 * input.CvLimit) + " %";
    if (input.Range.Found) {
        canvas.SetPen(ColorBlack, PenStyle::Invisible, 1);
        canvas.SetBrush(RangeShade);
        canvas.Rectangle(column(std::log10(input.Range.Lloq)), f.Top + 1,
                         column(std::log10(input.Range.Uloq)) + 1, f.Bottom - 1);
        caption += "   working range " + FormatShort(input.Range.Lloq) + " .. " +
                   FormatShort(input.Range.Uloq);
    } else {
        caption += "   no working range";
    }
    canvas.SetBold(false);
    canvas.TextOut(f.Left, f.Top - 20, caption);

    canvas.SetPen(ColorBlack, PenStyle::Dotted, 1);
    // The extra half decade absorbs rounding in the accumulated d. Gridlines go only on inner
    // decades, because the end decades are the frame's edges.
    for (double d = lgLo; d <= lgHi + 0.5; d += 1.0) {
        const int px = column(d);
        const std::string label = FormatShort(std::pow(10.0, d));
        canvas.TextOut(px - canvas.TextWidth(label) / 2, f.Bottom + 1, label);
        if (d > lgLo && d < lgHi) {
            canvas.MoveTo(px, f.Top + 1);
            canvas.LineTo(px, f.Bottom - 1);
        }
    }
    for (int i = 0; i <= ys.Intervals; ++i) {
        const int py = row(ys.Lo + i * ys.Step);
        const std::string label = FormatShort(ys.Lo + i * ys.Step);
        canvas.TextOut(f.Left - canvas.TextWidth(label) - 4, py - 7, label);
        if (i > 0 && i < ys.Intervals) {
            canvas.MoveTo(f.Left + 1, py);
            canvas.LineTo(f.Right - 1, py);
        }
    }

    // The limit.
    canvas.SetPen(LimitColor, PenStyle::Solid, 2);
    canvas.MoveTo(f.Left + 1, row(100.0 * input.CvLimit));
    canvas.LineTo(f.Right - 1, row(100.0 * input.CvLimit));

    // The profile, column by column; gaps where the CV is not defined.
    bool drawing = false;
    // Each column maps back to lg x. An undefined CV breaks the line, so the next defined point
    // starts with MoveTo.
    for (int px = f.Left + 1; px < f.Right; ++px) {
        const double lgx = lgLo + (px - f.Left) / plotWidth * (lgHi - lgLo);
        double cv = 0.0;
        if (!cvAt(lgx, cv)) {
            drawing = false;
            continue;
        }
        const int py = row(100.0 * cv);
        const bool inside = py >= f.Top && py <= f.Bottom;
        // A point clamped outside the frame is reached with an invisible pen: the pen position
        // still follows the curve, but segments leaving the frame are not drawn.
        canvas.SetPen(ColorRed, inside ? PenStyle::Solid : PenStyle::Invisible, 2);
        if (!drawing)
            canvas.MoveTo(px, py);
        else
            canvas.LineTo(px, py);
        drawing = true;
    }

    // The standards' concentrations, marked on the profile.
    canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
    canvas.SetBrush(ColorBlack);
    std::vector<double> levels;
    const TVector& X = model.StandardX;
    // StandardX counts from 1, so index 0 is skipped. Zero standards are left out because log10 is
    // undefined there.
    for (int i = 1; i < static_cast<int>(X.size()); ++i)
        if (X[i] > SameLevelTolerance) levels.push_back(X[i]);
    std::sort(levels.begin(), levels.end());
    // On the sorted values, neighbours within SameLevelTolerance collapse into the first of them,
    // giving one dot per level.
    levels.erase(
        std::unique(levels.begin(), levels.end(),
                    [](double a, double b) { return std::fabs(a - b) <= SameLevelTolerance; }),
        levels.end());
    for (double x : levels) {
        double cv = 0.0;
        if (!ConcentrationCv(model, x, input.Wells, cv)) continue;
        const int px = column(std::log10(x));
        const int py = row(100.0 * cv);
        canvas.Ellipse(px - 4, py - 4, px + 5, py + 5);
    }
    return f;
}

} // namespace

// Only ArithmeticFault is caught. Drawn is set only once every step has completed; otherwise
// FaultText is filled instead.
DrawResult DrawPrecisionProfile(Canvas& canvas, const ProfilePlotInput& input) {
    DrawResult result;
    try {
        result.Frame = DrawProfileSteps(canvas, input);
        result.Drawn = true;
    } catch (const ArithmeticFault& fault) {
        result.FaultText = fault.what();
    }
    return result;
}

} // namespace tavelo
