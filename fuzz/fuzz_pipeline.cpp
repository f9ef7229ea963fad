// The whole batch pipeline on a random table: the first bytes choose the
// transforms, background, excluded rows and margins; the rest up to a zero byte
// is the table text. It is collected and fitted with every model of the window
// (and a polynomial of a random degree), the text after the zero byte is
// converted in both directions with every fit, the report is built and the
// curve drawn onto an in-memory canvas, and every result is formatted. Checks
// that nothing crashes or reads out of bounds, that the IEEE fault flags are
// never left set, and that the outcome is consistent with its exit status.
#include "app/modeltable.h"
#include "app/plot.h"
#include "check.h"
#include "cli/fitcli.h"
#include "cli/output.h"

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// A canvas of pixels in memory: every access is checked against its size (the
// plot may ask for pixels outside, which reads white and writes nothing, as a
// device context clips), text is a box of 6 pixels per byte.
class MemoryCanvas : public tavelo::Canvas {
public:
    MemoryCanvas(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetPen(std::uint32_t color, tavelo::PenStyle, int width) override {
        pen_ = color;
        Check(width >= 0 && width < 100);
    }
    void SetBrush(std::uint32_t) override {}
    void SetBold(bool) override {}
    void Rectangle(int, int, int, int) override {}
    void Ellipse(int x1, int y1, int, int) override { SetPixel(x1, y1, pen_); }
    void MoveTo(int x, int y) override {
        x_ = x;
        y_ = y;
    }
    void LineTo(int x, int y) override {
        SetPixel(x, y, pen_);
        x_ = x;
        y_ = y;
    }
    void TextOut(int x, int y, const std::string&) override { SetPixel(x, y, pen_); }
    int TextWidth(const std::string& text) override { return 6 * static_cast<int>(text.size()); }
    std::uint32_t Pixel(int x, int y) override {
        return Inside(x, y) ? pixels_[Index(x, y)] : tavelo::ColorWhite;
    }
    void SetPixel(int x, int y, std::uint32_t color) override {
        if (Inside(x, y)) pixels_[Index(x, y)] = color;
    }

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t pen_ = 0;
    int x_ = 0, y_ = 0;
};

// Draws the curve of an outcome as the window does; a fault is the window's
// calculation error and must be named, anything escaping is a finding.
void Draw(const tavelo::CliOutcome& o, const tavelo::CliPlotRequest& plot) {
    MemoryCanvas canvas(plot.Width, plot.Height);
    const tavelo::PlotInput input{&o.Fit, &o.Data.X, &o.Data.Y, o.Data.N, plot.XTitle, plot.YTitle};
    const tavelo::DrawResult drawing = tavelo::DrawCurve(canvas, input);
    Check(drawing.Drawn != !drawing.FaultText.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavelo;
    if (size < 4) return 0;
    CliFitRequest request;
    request.XTransform = data[0] % 6;
    request.YTransform = (data[0] / 6) % 6;
    request.WideUpper = (data[1] & 1) != 0;
    request.WideLower = (data[1] & 2) != 0;
    request.General = (data[1] & 4) != 0;
    request.Constant = (data[1] & 8) == 0;
    if (data[1] & 16) {
        request.SubtractBackground = true;
        request.BackgroundText = std::to_string((data[1] >> 5) * 0.25 - 0.5);
    }
    for (int row = 1; row <= 8; ++row)
        if (data[2] & (1 << (row - 1))) request.Exclude.push_back(row);
    const int degree = 2 + data[3] % 9;
    request.PlotFile = "memory";
    request.PlotWidth = 100 + (data[3] >> 4) * 40;
    request.PlotHeight = 100 + (data[3] & 15) * 30;
    request.Report = true;
    int drawn = 0;
    const CliPlotWriter plot = [&drawn](const CliOutcome& o, const CliPlotRequest& p,
                                        std::string&) {
        Draw(o, p);
        ++drawn;
        return true;
    };

    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::size_t zero = rest.find('\0');
    const std::string_view table = rest.substr(0, zero);
    if (zero != std::string_view::npos) {
        const std::string conversions(rest.substr(zero + 1));
        request.YToX.push_back(conversions);
        request.XToY.push_back(conversions);
    }

    for (int item = 0; item <= ModelCount; ++item) {
        CliFitRequest r = request;
        if (item == ModelCount) {
            // Conversions take the window's models, whose polynomials end at the cubic.
            if (degree > 3) {
                r.YToX.clear();
                r.XToY.clear();
                r.Report = false;
                r.PlotFile.clear();
            }
            r.Poly = true;
            r.Item = ModelItemOfName("quadratic");
            r.Degree = degree;
        } else {
            r.Item = item;
            if (ModelRowOfItem(item).Code == ModelCodeSpline) r.Report = false;
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        const CliOutcome o = FitInputText(r, "fuzz", table, plot);
        Check(std::fetestexcept(FaultFlags) == 0);
        Check(o.Exit == ExitFitDone || o.Exit == ExitBadData || o.Exit == ExitNotConverged);
        if (!o.HasFit) {
            Check(o.Exit == ExitBadData && !o.Error.empty());
        } else {
            // A fitted curve exits 0 unless its report or its drawing failed.
            Check(o.Fit.Status != FitStatus::Fitted || o.Exit == ExitFitDone ||
                  (o.Exit == ExitBadData &&
                   ((r.Report && !o.HasReport) || (!r.PlotFile.empty() && o.PlotWritten.empty()))));
            Check(o.Data.N >= 0 && o.Data.N <= static_cast<int>(o.Data.X.size()) - 1);
            for (const CliConversion& c : o.YToX)
                Check(!c.Result.empty());
            if (CurveAvailable(o.Fit.Status) && r.Report)
                Check(o.HasReport || o.Exit == ExitBadData);
        }
        const std::string json = FormatFitJson(r, o);
        Check(json.front() == '{' && json.back() == '}');
        (void)FormatFitSummary(r, o);
        Check(std::fetestexcept(FaultFlags) == 0);
    }
    return 0;
}
