// The curve plot: the data points and the fitted curve on linear axes with
// round limits and steps, dotted grid lines, tick labels and the two axis
// titles, drawn onto a small canvas interface that the window implements over
// its picture and tests implement as a recording. On request the dose axis is
// logarithmic: whole decades, zero doses at the left edge behind an axis break.
#pragma once

#include <cstdint>
#include <string>

#include "app/fitresult.h"
#include "numeric/matrices.h"

namespace tavelo {

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t ColorBlack = 0x000000;
inline constexpr std::uint32_t ColorWhite = 0xFFFFFF;
inline constexpr std::uint32_t ColorRed = 0xFF0000;

enum class PenStyle { Solid, Dotted, Invisible };

// A 2-D drawing surface with the conventions of a classic device context:
// Rectangle and Ellipse cover the box from (x1, y1) up to but excluding (x2, y2),
// filled with the brush and outlined with the pen; LineTo draws from the
// current position up to but excluding (x, y) and moves there; TextOut puts the
// text's top-left corner at (x, y) in the current font style, without
// background. Reading or setting a pixel outside the surface is ignored
// (reading gives white).
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetPen(std::uint32_t color, PenStyle style, int width) = 0;
    virtual void SetBrush(std::uint32_t color) = 0;
    virtual void SetBold(bool bold) = 0;
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual std::uint32_t Pixel(int x, int y) = 0;
    virtual void SetPixel(int x, int y, std::uint32_t color) = 0;
};

// One axis: from Lo to Hi in Intervals steps of Step.
struct AxisScale {
    double Lo = 0.0;
    double Hi = 0.0;
    double Step = 0.0;
    int Intervals = 0;
};

// Round ends and step of an axis over [min, max]: step = 10^e with
// e = floor(lg(max - min)) (Int(e) - 1 for e < 0); Lo is the first multiple of
// the step, going down from the one above max, that is below min or within
// 1e-8 of it; Hi the first multiple above Lo that is above max or within 1e-8
// of it; one interval refines the step by 5, two or three by 2, and the ends
// are then found again with the finer step (Hi up from Lo, then Lo down from
// Hi). The multiples are computed directly, not walked one step at a time, so
// data far from zero cost no more than data near it. Throws ArithmeticFault
// when max - min is 0 (the logarithm of zero: division by zero), not finite or
// negative (invalid operation), or when the ends cannot be told apart in
// double precision. Leaves the IEEE flags as it found them.
AxisScale ChooseAxisScale(double min, double max);

// What DrawCurve draws: the fitted curve and the points 1..PointCount of X and
// Y as fitted, with the two axis titles.
struct PlotInput {
    const FitResult* Fit = nullptr;
    const TVector* X = nullptr;
    const TVector* Y = nullptr;
    int PointCount = 0;
    std::string XTitle;
    std::string YTitle;
    // Draw the X axis over whole decades instead of linearly (DrawCurve). Has
    // no effect for the logit-log line, whose X are logarithms already, or when
    // no X is above zero.
    bool LogX = false;
};

// The frame of the plot in pixels (Left depends on the widest Y tick label).
struct PlotFrame {
    int Left = 0;
    int Top = 20;
    int Right = 0;
    int Bottom = 0;
};

// What a drawing gives back. Drawn is false when an arithmetic fault stopped
// it; the canvas then keeps what was drawn before the fault, and FaultText is
// the fault's text ("Floating point division by zero", "Invalid floating point
// operation", ...).
struct DrawResult {
    bool Drawn = false;
    PlotFrame Frame; // the frame in pixels, when Drawn
    std::string FaultText;
    bool LogX = false; // the X axis was drawn logarithmic
};

// The decades of a logarithmic dose axis over the positive X: from the decade
// at or below the smallest to the one at or above the largest (at least one
// decade). ZeroStrip: some X are zero or negative and are drawn at the left
// edge, in a strip set apart from the decades by an axis break.
struct LogAxis {
    int FirstDecade = 0; // lg of the axis' low end
    int LastDecade = 1;  // lg of its high end
    bool ZeroStrip = false;
};
// Whether X[1..n] allow a log axis (some X above zero and finite), and which.
bool ChooseLogAxis(const TVector& X, int n, LogAxis& axis);
// The label of decade k: "0.001" .. "1000000" in the short form, "1E-7" or
// "1E7" beyond.
std::string DecadeText(int k);
// Width of the zero-dose strip at the left of a log axis' frame, break included.
inline constexpr int ZeroStripWidth = 40;

// Clears the canvas to white and draws the titles (the Y title upwards along
// the left edge, copied pixel by pixel from a horizontal draft), the frame,
// the dotted grid with tick labels (FormatShort), the points as red discs of
// 12 pixels and the curve as a red line of width 2, evaluated at every pixel
// column; a segment shows only when its end lies within the frame's rows, and
// the curve ends at the first column where the model cannot be evaluated.
// With input.LogX (and a log axis possible) the X axis runs over whole decades:
// each decade a dotted grid line and a label (every second or further one when
// the labels would touch), short ticks at 2..9 times each decade, zero doses
// as points in a strip at the left edge behind a break in the frame, labelled
// "0", with the curve's value at zero as a short line there.
// Not drawn (the fault's text in the result) when there is no point, an axis
// cannot be scaled (all X or all Y equal: the picture stays white) or a
// point's pixel position does not fit an integer. Never throws an arithmetic
// fault; leaves the IEEE flags as it found them.
[[nodiscard]] DrawResult DrawCurve(Canvas& canvas, const PlotInput& input);

// The bold axis titles around frame f, the X title centred below it and the Y
// title reading upwards along the left edge (drawn across first, then copied
// pixel by pixel a quarter turn to the left; the frame drawn afterwards covers
// the draft). Leaves the font bold.
void DrawAxisTitles(Canvas& canvas, const PlotFrame& f, const std::string& xTitle,
                    const std::string& yTitle);

} // namespace tavelo
