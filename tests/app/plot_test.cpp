/*
 * Tests the choice of a linear axis scale and the drawing of a fitted curve on a recording canvas.
 * ChooseAxisScale is checked against WalkAxisScale, a reference that walks the rule one step at a
 * time, on fixed ranges, on a random sweep and on ends that must raise an ArithmeticFault.
 * DrawCurve tests read the canvas's recorded calls (rectangles, texts, lines, discs) and some of
 * its pixels to check the frame, labels, grid, points and curve. Later tests cover the log dose
 * axis: ChooseLogAxis, DecadeText, the zero-dose strip and the fallback to the linear drawing.
 * Many tests end by checking that FpFaultPending reports no leftover floating point fault.
 */
#include "app/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/modeltable.h"
#include "app/recording_canvas.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

// The axis scale walked one step at a time, as the rule is stated: the
// reference the direct computation must match.
AxisScale WalkAxisScale(double min, double max) {
    // Example 0 .. 100: r = 100, e = 2, step 100; the walk below gives lo 0, hi 100, so n = 1 and
    // the step becomes 20 with 5 intervals.
    const double r = max - min;
    double e = std::log(r) / std::log(10.0);
    // For a negative exponent, trunc moves toward zero, so one is subtracted: a range of 0.8 gives
    // e = -0.097, which becomes -1 and a step of 0.1.
    e = e < 0.0 ? std::trunc(e) - 1.0 : std::trunc(e);
    double step = std::pow(10.0, e);
    // The walk always starts from zero, so its length grows with the distance of the data from
    // zero in steps.
    double v = step;
    do {
        // Stops at the first multiple above max, and never below two steps.
        v += step;
    } while (max >= v);
    do {
        v -= step;
    } while (!(v < min || std::fabs(v - min) < 1e-8));
    double lo = v;
    v = lo;
    do {
        v += step;
    } while (!(v > max || std::fabs(v - max) < 1e-8));
    double hi = v;
    // Counted in whole steps; rounding absorbs the sums' error. One interval is cut to fifths; two
    // or three intervals are halved.
    const long n = std::lround((hi - lo) / step);
    if (n == 1) step /= 5.0;
    if (n == 2 || n == 3) step /= 2.0;
    // Re-walks with the refined step: hi rises from lo, then lo falls back from hi. Example 0 ..
    // 250: step 100 gives 0 .. 300, n = 3, step 50, hi 250, lo 0, 5 intervals.
    v = lo;
    do {
        v += step;
    } while (!(v > max || std::fabs(v - max) < 1e-8));
    hi = v;
    do {
        v -= step;
    } while (!(v < min || std::fabs(v - min) < 1e-8));
    // lo comes from hi, so it can move up; for -1e15 - 12 .. -1e15 - 2 it goes from -1e15 - 20 to
    // -1e15 - 15.
    lo = v;
    return {lo, hi, step, static_cast<int>(std::lround((hi - lo) / step))};
}

// One interval of 100 from the initial walk is refined to five steps of 20.
TEST(ChooseAxisScale, RefinesOneIntervalIntoFiveSteps) {
    const AxisScale s = ChooseAxisScale(0, 100);
    EXPECT_EQ(s.Lo, 0.0);
    EXPECT_EQ(s.Hi, 100.0);
    EXPECT_EQ(s.Step, 20.0);
    EXPECT_EQ(s.Intervals, 5);
}

// A range of 0.8 gives a step of 0.1 and 8 intervals; no refinement applies. The ends are compared
// with a tolerance because they are sums of 0.1.
TEST(ChooseAxisScale, KeepsEightIntervalsOfATenth) {
    const AxisScale s = ChooseAxisScale(0.1, 0.9);
    EXPECT_NEAR(s.Lo, 0.1, 1e-12);
    EXPECT_NEAR(s.Hi, 0.9, 1e-12);
    EXPECT_EQ(s.Step, 0.1);
    EXPECT_EQ(s.Intervals, 8);
}

TEST(ChooseAxisScale, MatchesTheStepByStepWalk) {
    struct Range {
        const char* Name;
        double Min;
        double Max;
    };
    const std::vector<Range> ranges = {
        {"PercentOfHundred", 0, 100},
        {"OpticalDensities", 0.1, 0.9},
        {"OpticalDensitiesUneven", 0.047, 2.731},
        {"Concentrations", 0, 1000},
        {"ConcentrationsOffZero", 3.125, 200},
        {"TwoIntervals", 0, 250},
        {"ThreeIntervals", 0, 0.3},
        {"ManyIntervals", 1, 9.5},
        {"JustAboveAMultiple", 0.3, 0.700000001},
        {"Negative", -5.3, -0.2},
        {"AcrossZero", -3, 7},
        {"NegativeLogits", -4.6, 3.9},
        {"Tiny", 1e-12, 5e-12},
        {"TinyButWithinTolerance", 2e-9, 9e-9},
        {"Small", 0.00012, 0.00087},
        {"Huge", 1.5e20, 8.7e20},
        {"HugeNegative", -8.7e20, -1.5e20},
        {"FarFromZero", 1000002, 1000037},
        {"FarFromZeroNegative", -1234589, -1234517},
        {"FarFromZeroHalfSteps", 5000000.5, 5000003.5},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.Name);
        const AxisScale walked = WalkAxisScale(r.Min, r.Max);
        const AxisScale direct = ChooseAxisScale(r.Min, r.Max);
        // Step and interval count must agree exactly; only the ends may differ by rounding.
        EXPECT_EQ(direct.Step, walked.Step);
        EXPECT_EQ(direct.Intervals, walked.Intervals);
        // The walk adds the step again and again; the direct ends are the
        // same multiples up to that rounding.
        const double rounding = 1e-9 * walked.Step;
        EXPECT_NEAR(direct.Lo, walked.Lo, rounding);
        EXPECT_NEAR(direct.Hi, walked.Hi, rounding);
    }
}

TEST(ChooseAxisScale, MatchesTheWalkOnRandomRangesOfEveryScale) {
    // Ranges from 1e-6 to 1e12 wide, near and away from zero, some on round
    // values. Where the 1e-8 tolerance is no longer small beside the step
    // (spreads below about 1e-6) the walk's choice rests on its own summed
    // rounding, so the sweep starts above that.
    std::mt19937_64 random(20261212);
    // Takes the top 53 bits of each 64-bit draw and scales them by 2^-53, giving a double in [0,
    // 1).
    auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
    int compared = 0;
    for (int t = 0; t < 20000; ++t) {
        // The exponent is floor of a value in [-6, 12), so the scale runs from 1e-6 to 1e11.
        const double scale = std::pow(10.0, std::floor(uniform() * 18 - 6));
        // Three draws in ten spread min over 50 times the scale, so the range lies far from zero
        // relative to its width.
        double min = (uniform() * 2 - 1) * scale * (uniform() < 0.3 ? 50 : 1);
        double max = min + uniform() * scale;
        // Each fourth trial rounds both ends to tenths of the scale; this gives round ends and
        // sometimes equal ones, which the next check drops.
        if (t % 4 == 0) {
            min = std::round(min / scale * 10) * scale / 10;
            max = std::round(max / scale * 10) * scale / 10;
        }
        // Skips empty or reversed ranges and those whose max exceeds 1e5 widths, so the walk from
        // zero stays short.
        if (!(max > min) || std::fabs(max) / (max - min) > 1e5) continue;
        const AxisScale walked = WalkAxisScale(min, max);
        // Below this step the absolute tolerance is no longer small beside it, and the walk would
        // decide by its own rounding.
        if (walked.Step < 1e-7) continue;
        ++compared;
        const AxisScale direct = ChooseAxisScale(min, max);
        ASSERT_EQ(direct.Step, walked.Step) << min << " .. " << max;
        ASSERT_EQ(direct.Intervals, walked.Intervals) << min << " .. " << max;
        ASSERT_NEAR(direct.Lo, walked.Lo, 1e-6 * walked.Step) << min << " .. " << max;
        ASSERT_NEAR(direct.Hi, walked.Hi, 1e-6 * walked.Step) << min << " .. " << max;
    }
    // Ensures the filters above leave most of the 20000 trials compared.
    EXPECT_GT(compared, 10000);
}

TEST(ChooseAxisScale, DataFarFromZeroAreScaledWithoutWalking) {
    // A walk from zero would take 10^14 steps here.
    const AxisScale s = ChooseAxisScale(1e15 + 2, 1e15 + 37);
    // Range 35 gives e = 1 and a step of 10; the multiples 1e15 .. 1e15 + 40 make four intervals,
    // so no refinement applies.
    EXPECT_EQ(s.Step, 10.0);
    EXPECT_EQ(s.Lo, 1e15);
    EXPECT_EQ(s.Hi, 1e15 + 40);
    EXPECT_EQ(s.Intervals, 4);
    const AxisScale refined = ChooseAxisScale(-1e15 - 12, -1e15 - 2);
    // Two intervals of 10 (-1e15 - 20 .. -1e15) halve the step; the low end then
    // moves up from the high end.
    EXPECT_EQ(refined.Step, 5.0);
    EXPECT_EQ(refined.Lo, -1e15 - 15);
    EXPECT_EQ(refined.Hi, -1e15);
    EXPECT_EQ(refined.Intervals, 3);
}

// Each case must throw an ArithmeticFault whose text names the expected fault.
TEST(ChooseAxisScale, EqualOrUnusableEndsAreArithmeticFaults) {
    struct Case {
        const char* Name;
        double Min;
        double Max;
        const char* Fault;
    };
    const std::vector<Case> cases = {
        {"AllEqual", 0.5, 0.5, FaultDivByZeroText},
        {"Reversed", 1, 0, FaultInvalidText},
        {"Overflowing", -1e308, 1e308, FaultInvalidText},
        {"NotANumber", 0, std::nan(""), FaultInvalidText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            ChooseAxisScale(c.Min, c.Max);
            // Reached only if ChooseAxisScale returned instead of throwing.
            ADD_FAILURE() << "no fault";
        } catch (const ArithmeticFault& fault) {
            EXPECT_STREQ(fault.what(), c.Fault);
        }
    }
}

// --- DrawCurve on a recording canvas of the window's picture size.

constexpr int W = 431;
constexpr int H = 407;

// A fitted result with parameters a and b; the points used with LineFit(0.1, 0.008) lie on 0.1 +
// 0.008x, e.g. 0.9 at x = 100.
FitResult LineFit(double a, double b) {
    FitResult fit;
    fit.ModelCode = 0;
    fit.Status = FitStatus::Fitted;
    fit.Params = {a, b, 0, 0, 0};
    fit.ModelOptions = TVector(5, 0.0);
    return fit;
}

// X and Y start with one placeholder element, so the data sit at indices 1 .. N.
struct Points {
    TVector X{0.0};
    TVector Y{0.0};
    int N = 0;
    Points(std::initializer_list<double> x, std::initializer_list<double> y) {
        X.insert(X.end(), x);
        Y.insert(Y.end(), y);
        N = static_cast<int>(x.size());
    }
    // The input holds pointers to the fit and to this object's vectors, so both must outlive the
    // returned PlotInput.
    PlotInput Input(const FitResult& fit) const { return {&fit, &X, &Y, N, "X 值", "Y 值"}; }
};

// The frame of a drawing that must succeed.
PlotFrame DrawnFrame(Canvas& canvas, const PlotInput& input) {
    // Expectation failures are recorded, but the frame is returned either way, so the caller's
    // checks still run.
    const DrawResult drawing = DrawCurve(canvas, input);
    EXPECT_TRUE(drawing.Drawn) << drawing.FaultText;
    EXPECT_TRUE(drawing.FaultText.empty());
    return drawing.Frame;
}

TEST(DrawCurve, FrameGridLabelsTitlesAndPoints) {
    const FitResult fit = LineFit(0.1, 0.008);
    const Points p({0, 50, 100}, {0.1, 0.5, 0.9});
    RecordingCanvas canvas(W, H);
    const PlotFrame f = DrawnFrame(canvas, p.Input(fit));

    // Y labels 0.1 .. 0.9 are three characters wide: 18 pixels.
    EXPECT_EQ(f.Left, 38);
    EXPECT_EQ(f.Right, W - 20);
    EXPECT_EQ(f.Top, 20);
    EXPECT_EQ(f.Bottom, H - 33);

    // The first rectangle clears the whole picture in white, reaching one pixel past each edge;
    // the second is the frame.
    const std::vector<CanvasCall> rects = canvas.Of(CanvasCall::Rectangle);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].X1, -1);
    EXPECT_EQ(rects[0].Y2, H + 1);
    EXPECT_EQ(rects[0].Brush, ColorWhite);
    EXPECT_EQ(rects[1].X1, f.Left);
    EXPECT_EQ(rects[1].Y1, f.Top);
    EXPECT_EQ(rects[1].X2, f.Right);
    EXPECT_EQ(rects[1].Y2, f.Bottom);
    EXPECT_EQ(rects[1].PenColor, ColorBlack);
    EXPECT_EQ(rects[1].Pen, PenStyle::Solid);

    std::vector<std::string> texts;
    for (const CanvasCall& t : canvas.Of(CanvasCall::TextOut))
        texts.push_back(t.Text);
    // Titles come first, then the X tick labels, then the Y tick labels, in drawing order.
    const std::vector<std::string> expectedTexts = {"X 值", "Y 值", "0",   "20",  "40",  "60",
                                                    "80",   "100",  "0.1", "0.2", "0.3", "0.4",
                                                    "0.5",  "0.6",  "0.7", "0.8", "0.9"};
    EXPECT_EQ(texts, expectedTexts);

    const std::vector<CanvasCall> calls = canvas.Of(CanvasCall::TextOut);
    // X title centred under the frame, bold; Y title draft at the frame's corner.
    const int xTitleWidth = static_cast<int>(std::string("X 值").size()) * 6;
    EXPECT_EQ(calls[0].X1, f.Left + (f.Right - f.Left - xTitleWidth) / 2);
    EXPECT_EQ(calls[0].Y1, f.Bottom + 15);
    EXPECT_TRUE(calls[0].Bold);
    EXPECT_EQ(calls[1].X1, f.Left + 1);
    EXPECT_EQ(calls[1].Y1, f.Top + 1);
    // X labels under their ticks, Y labels right-aligned 4 pixels left of the frame.
    for (int i = 0; i <= 5; ++i) {
        const CanvasCall& label = calls[static_cast<std::size_t>(2 + i)];
        // Tick i lies at 20·i on the 0 .. 100 axis; its label starts 4 pixels left of the tick
        // column.
        EXPECT_EQ(label.X1, static_cast<int>(f.Left + (f.Right - f.Left) / 100.0 * 20 * i) - 4);
        EXPECT_EQ(label.Y1, f.Bottom);
        EXPECT_FALSE(label.Bold);
    }
    for (int i = 0; i <= 8; ++i) {
        const CanvasCall& label = calls[static_cast<std::size_t>(8 + i)];
        EXPECT_EQ(label.X1, f.Left - 18 - 4);
        // Label i sits 0.1·i of the 0.8 range above the bottom, raised 6 pixels.
        const int py = static_cast<int>(f.Bottom - (f.Bottom - f.Top) / 0.8 * 0.1 * i);
        EXPECT_NEAR(label.Y1, py - 6, 1); // 0.1·i carries the step's rounding
    }

    // Dotted inner grid lines: four across X, seven across Y.
    int dottedLines = 0;
    for (const CanvasCall& line : canvas.Of(CanvasCall::LineTo))
        if (line.Pen == PenStyle::Dotted) ++dottedLines;
    EXPECT_EQ(dottedLines, 4 + 7);

    // Red discs of 12 pixels centred on the points.
    const std::vector<CanvasCall> discs = canvas.Of(CanvasCall::Ellipse);
    ASSERT_EQ(discs.size(), 3u);
    for (const CanvasCall& disc : discs) {
        EXPECT_EQ(disc.X2 - disc.X1, 12);
        EXPECT_EQ(disc.Brush, ColorRed);
        EXPECT_EQ(disc.PenColor, ColorRed);
    }
    // The point (0, 0.1) is at the frame's lower left corner and (100, 0.9) at its upper right; 6
    // is the disc's radius.
    EXPECT_EQ(discs[0].X1, f.Left - 6);
    EXPECT_EQ(discs[0].Y1, f.Bottom - 6);
    EXPECT_EQ(discs[2].X1, f.Right - 6);
    EXPECT_EQ(discs[2].Y1, f.Top - 6);
}

TEST(DrawCurve, YTitleIsCopiedPixelByPixelToReadUpwards) {
    const FitResult fit = LineFit(0.1, 0.008);
    const Points p({0, 50, 100}, {0.1, 0.5, 0.9});
    RecordingCanvas canvas(W, H);
    const PlotFrame f = DrawnFrame(canvas, p.Input(fit));

    // The recording canvas marks each byte of a text at (x + 6k + 1, y + 2);
    // the draft at (left + 1, top + 1) has its marks at (left + 6k + 2, top + 3),
    // which the copy sends to (3, base - 6k - 2).
    const std::string title = "Y 值";
    const int width = static_cast<int>(title.size()) * 6;
    // The row where the copied title begins, so that its width is centred along the frame's
    // height.
    const int base = f.Bottom - (f.Bottom - f.Top - width) / 2;
    for (int k = 0; k < static_cast<int>(title.size()); ++k) {
        EXPECT_EQ(canvas.Pixel(3, base - 6 * k - 2), ColorBlack) << "byte " << k;
        EXPECT_EQ(canvas.Pixel(2, base - 6 * k - 2), ColorWhite) << "byte " << k;
        EXPECT_EQ(canvas.Pixel(3, base - 6 * k - 1), ColorWhite) << "byte " << k;
        // The frame covered the draft.
        EXPECT_EQ(canvas.Pixel(f.Left + 6 * k + 2, f.Top + 3), ColorWhite) << "byte " << k;
    }
}

// Pen style of every curve step (width 2) with the row it ends on.
std::vector<CanvasCall> CurveSteps(const RecordingCanvas& canvas) {
    // Only the curve is drawn with pen width 2, so these calls are its steps.
    std::vector<CanvasCall> steps;
    for (const CanvasCall& call : canvas.Calls)
        if ((call.What == CanvasCall::MoveTo || call.What == CanvasCall::LineTo) &&
            call.PenWidth == 2)
            steps.push_back(call);
    return steps;
}

TEST(DrawCurve, CurveRunsOverEveryColumnAndHidesSegmentsEndingOutsideTheFrame) {
    // A parabola through the points that leaves the frame upwards between them.
    FitResult fit = LineFit(0, 0);
    fit.ModelCode = 2;
    fit.ModelOptions[0] = 2;
    fit.Params = {0.1, 0.4, -0.04, 0, 0}; // 0.1 at 0 and 10, 1.1 at 5
    const Points p({0, 2, 8, 10}, {0.1, 0.74, 0.74, 0.1});
    RecordingCanvas canvas(W, H);
    const PlotFrame f = DrawnFrame(canvas, p.Input(fit));

    const std::vector<CanvasCall> steps = CurveSteps(canvas);
    // One step per pixel column, from Left to Right inclusive.
    ASSERT_EQ(static_cast<int>(steps.size()), f.Right - f.Left + 1);
    EXPECT_EQ(steps.front().What, CanvasCall::MoveTo);
    EXPECT_EQ(steps.front().X1, f.Left);
    EXPECT_EQ(steps.back().X1, f.Right);
    int hidden = 0;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const CanvasCall& s = steps[i];
        EXPECT_EQ(s.What, CanvasCall::LineTo);
        EXPECT_EQ(s.X1, steps[i - 1].X1 + 1);
        EXPECT_EQ(s.PenColor, ColorRed);
        // A step is drawn solid only when the row it ends on lies within the frame; otherwise the
        // pen moves invisibly, so the curve resumes where it comes back.
        const bool inside = s.Y1 >= f.Top && s.Y1 <= f.Bottom;
        EXPECT_EQ(s.Pen, inside ? PenStyle::Solid : PenStyle::Invisible) << "column " << s.X1;
        if (!inside) ++hidden;
    }
    EXPECT_GT(hidden, 10);                        // the top of the parabola is cut off
    EXPECT_EQ(steps.back().Pen, PenStyle::Solid); // and the curve comes back
}

TEST(DrawCurve, CurveEndsWhereTheModelCannotBeEvaluated) {
    // B / (1 + e^x) overflows from x = 709.8 on.
    FitResult fit = LineFit(0, 0);
    fit.ModelCode = 11;
    fit.Params = {0, 1, -1, 0, 1};
    const Points p({-1000, 0, 1000}, {1, 0.5, 0});
    RecordingCanvas canvas(W, H);
    const PlotFrame f = DrawnFrame(canvas, p.Input(fit));

    const std::vector<CanvasCall> steps = CurveSteps(canvas);
    ASSERT_FALSE(steps.empty());
    const int lastColumn = steps.back().X1;
    // Maps a column back to x: the axis runs from -1000 to 1000 across the frame's width.
    const double lastX = -1000 + (lastColumn - f.Left) * 2000.0 / (f.Right - f.Left);
    const double nextX = -1000 + (lastColumn + 1 - f.Left) * 2000.0 / (f.Right - f.Left);
    // The last drawn column comes before the overflow point and the next one after it, so the
    // curve stops at the first column that cannot be evaluated.
    EXPECT_LT(lastX, 709.8);
    EXPECT_GT(nextX, 709.7);
    EXPECT_LT(lastColumn, f.Right);
    // The failed evaluation must not leave a floating point fault pending.
    EXPECT_FALSE(FpFaultPending());
}

TEST(DrawCurve, ASteepCurveDoesNotFailTheDrawing) {
    // Pixel rows far beyond an int everywhere but at x = 0.
    const FitResult fit = LineFit(0, 1e300);
    const Points p({-1, 1}, {-0.5, 0.5});
    RecordingCanvas canvas(W, H);
    const PlotFrame f = DrawnFrame(canvas, p.Input(fit));
    const std::vector<CanvasCall> steps = CurveSteps(canvas);
    // Every column still gets a step, even though its row cannot be held in an int.
    ASSERT_EQ(static_cast<int>(steps.size()), f.Right - f.Left + 1);
    int shown = 0;
    for (const CanvasCall& s : steps)
        if (s.Pen != PenStyle::Invisible) ++shown;
    EXPECT_LE(shown, 1);
    EXPECT_FALSE(FpFaultPending());
}

TEST(DrawCurve, EqualXOrEqualYLeaveTheWhitePictureAndAreNotDrawn) {
    const FitResult fit = LineFit(0.1, 0.008);
    const std::vector<Points> cases = {Points({2, 2, 2}, {0.1, 0.5, 0.9}),
                                       Points({0, 50, 100}, {0.5, 0.5, 0.5})};
    for (const Points& p : cases) {
        RecordingCanvas canvas(W, H);
        const DrawResult drawing = DrawCurve(canvas, p.Input(fit));
        EXPECT_FALSE(drawing.Drawn);
        EXPECT_EQ(drawing.FaultText, FaultDivByZeroText); // the logarithm of a zero range
        // Only the white clearing rectangle is recorded before the fault stops the drawing.
        ASSERT_EQ(canvas.Calls.size(), 1u);
        EXPECT_EQ(canvas.Calls[0].What, CanvasCall::Rectangle);
        EXPECT_EQ(canvas.Calls[0].Brush, ColorWhite);
        EXPECT_FALSE(FpFaultPending());
    }
}

// --- The log dose axis.

TEST(LogAxis, DecadesSpanThePositiveDosesAndZeroDosesGetAStrip) {
    struct Case {
        const char* Name;
        std::vector<double> X;
        bool Possible;
        int First, Last;
        bool ZeroStrip;
    };
    // Decades run from the floor of log10 of the smallest positive dose to the next power above
    // the largest. A single value still gets one decade; 10 alone gives decades 1 .. 2. Zero doses
    // only add a strip.
    const std::vector<Case> cases = {
        {"DnaseStandards", {0.0488, 0.195, 3.125, 12.5}, true, -2, 2, false},
        {"WithZeroDoses", {0, 0, 0.0488, 12.5}, true, -2, 2, true},
        {"WholeDecades", {1, 10, 1000}, true, 0, 3, false},
        {"OneValueGetsOneDecade", {5, 5}, true, 0, 1, false},
        {"OneDecadeValue", {10, 10}, true, 1, 2, false},
        {"NoPositiveDose", {0, -1}, false, 0, 0, false},
        {"NotFinite", {1, std::numeric_limits<double>::infinity()}, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One-based like the library's vectors: index 0 is a placeholder.
        TVector x{0.0};
        x.insert(x.end(), c.X.begin(), c.X.end());
        LogAxis axis;
        ASSERT_EQ(ChooseLogAxis(x, static_cast<int>(c.X.size()), axis), c.Possible);
        if (!c.Possible) continue;
        EXPECT_EQ(axis.FirstDecade, c.First);
        EXPECT_EQ(axis.LastDecade, c.Last);
        EXPECT_EQ(axis.ZeroStrip, c.ZeroStrip);
    }
    const std::vector<std::pair<int, std::string>> labels = {
        {-7, "1E-7"}, {-6, "0.000001"}, {-2, "0.01"}, {0, "1"}, {3, "1000"}, {7, "1E7"}};
    for (const auto& [k, text] : labels)
        EXPECT_EQ(DecadeText(k), text) << k;
}

TEST(DrawCurve, LogAxisPutsDosesOnDecadesAndZeroDosesBehindABreak) {
    const FitResult fit = LineFit(0.1, 0.1);
    const Points p({0, 0.05, 0.5, 5, 12.5}, {0.1, 0.105, 0.15, 0.6, 1.35});
    RecordingCanvas canvas(W, H);
    PlotInput input = p.Input(fit);
    input.LogX = true;
    const DrawResult drawing = DrawCurve(canvas, input);
    ASSERT_TRUE(drawing.Drawn) << drawing.FaultText;
    EXPECT_TRUE(drawing.LogX);
    const PlotFrame& f = drawing.Frame;

    // Decades 0.01 .. 100 from the strip's end to the frame's right edge.
    const double left = f.Left + ZeroStripWidth;
    // Four decades, 0.01 to 100, share the width right of the strip.
    const double decade = (f.Right - left) / 4.0;
    std::map<std::string, int> labels;
    // Only the plain X tick labels on the bottom row are kept, keyed by their text, each at the
    // centre of its text.
    for (const CanvasCall& t : canvas.Of(CanvasCall::TextOut))
        if (!t.Bold && t.Y1 == f.Bottom)
            labels[t.Text] =
                t.X1 + RecordingCanvas::CharWidth * static_cast<int>(t.Text.size()) / 2;
    const std::vector<std::string> decades = {"0.01", "0.1", "1", "10", "100"};
    for (std::size_t k = 0; k < decades.size(); ++k) {
        ASSERT_EQ(labels.count(decades[k]), 1u) << decades[k];
        EXPECT_NEAR(labels[decades[k]], left + decade * static_cast<double>(k), 1.0) << decades[k];
    }
    ASSERT_EQ(labels.count("0"), 1u);
    // The zero label sits in the strip, more than 10 pixels left of the first decade.
    EXPECT_LT(labels["0"], left - 10);

    // The zero doses' disc in the strip, the others at their decades.
    const std::vector<CanvasCall> discs = canvas.Of(CanvasCall::Ellipse);
    ASSERT_EQ(discs.size(), 5u);
    EXPECT_LT(discs[0].X1 + 6, left - 10);
    EXPECT_GT(discs[0].X1 + 6, f.Left);
    // A dose d lies log10(d) + 2 decades from the strip's end, e.g. 5 at about 2.7 decades.
    const double doses[] = {0.05, 0.5, 5, 12.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(discs[static_cast<std::size_t>(i + 1)].X1 + 6,
                    left + (std::log10(doses[i]) + 2) * decade, 1.0)
            << doses[i];

    // The curve over every column of the decades, through the points; its
    // value at zero as a short line in the strip.
    const std::vector<CanvasCall> steps = CurveSteps(canvas);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].What, CanvasCall::MoveTo);
    EXPECT_LT(steps[0].X1, left - 10);
    // Steps 0 and 1 are the short line at the zero-dose value in the strip; the curve proper
    // starts at index 2 at the first decade column.
    const std::size_t stub = 2;
    EXPECT_EQ(steps[stub].X1, static_cast<int>(left));
    EXPECT_EQ(static_cast<int>(steps.size() - stub), f.Right - static_cast<int>(left) + 1);
    // The break: strokes across the frame's top and bottom edges by the strip's end.
    int strokes = 0;
    for (const CanvasCall& line : canvas.Of(CanvasCall::LineTo))
        if (line.PenColor == ColorBlack && line.Pen == PenStyle::Solid && line.PenWidth == 1 &&
            line.X1 > f.Left && line.X1 <= left)
            ++strokes;
    // The break is drawn as four thin black solid strokes at the strip's end.
    EXPECT_EQ(strokes, 4);
    EXPECT_FALSE(FpFaultPending());
}

TEST(DrawCurve, LogAxisFallsBackToTheLinearDrawingWhereItCannotApply) {
    FitResult logitLog = LineFit(0.1, 0.1);
    // A model whose X axis is already logarithmic; a log dose axis must not be applied again.
    logitLog.ModelCode = ModelCodeLogitLog;
    struct Case {
        const char* Name;
        FitResult Fit;
        Points P;
    };
    const std::vector<Case> cases = {
        {"NoPositiveDose", LineFit(0.1, 0.1), Points({-2, -1, 0}, {0.1, 0.5, 0.9})},
        {"LogitLogIsLogarithmicAlready", logitLog, Points({-1, 0, 1}, {-2, 0, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordingCanvas linear(W, H);
        ASSERT_TRUE(DrawCurve(linear, c.P.Input(c.Fit)).Drawn);
        RecordingCanvas logCanvas(W, H);
        PlotInput input = c.P.Input(c.Fit);
        input.LogX = true;
        // Both cases must draw, but without the log axis, and report LogX false.
        const DrawResult drawing = DrawCurve(logCanvas, input);
        ASSERT_TRUE(drawing.Drawn);
        EXPECT_FALSE(drawing.LogX);
        // The fallback must reproduce the linear drawing call by call: same kinds, positions and
        // texts.
        ASSERT_EQ(logCanvas.Calls.size(), linear.Calls.size());
        for (std::size_t i = 0; i < linear.Calls.size(); ++i) {
            EXPECT_EQ(logCanvas.Calls[i].What, linear.Calls[i].What) << i;
            EXPECT_EQ(logCanvas.Calls[i].X1, linear.Calls[i].X1) << i;
            EXPECT_EQ(logCanvas.Calls[i].Y1, linear.Calls[i].Y1) << i;
            EXPECT_EQ(logCanvas.Calls[i].Text, linear.Calls[i].Text) << i;
        }
    }
}

} // namespace
} // namespace tavelo
