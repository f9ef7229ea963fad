// The precision profile picture and the raster canvas it is written with: the
// picture of a real run shows the range shaded between LLOQ and ULOQ, the limit
// line at the limit's row and the profile in red; the PNG bytes are a valid
// file whose pixels are the canvas's.
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/points.h"
#include "app/profileplot.h"
#include "app/rastercanvas.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

std::uint32_t ReadBigEndian(const std::string& s, size_t pos) {
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
        v = (v << 8) | static_cast<unsigned char>(s[pos + k]);
    return v;
}

// Inflates a zlib stream of fixed-Huffman deflate blocks (what the canvas
// writes); an empty string on anything else.
std::string InflateFixed(const std::string& z) {
    size_t bit = 16; // after the zlib header
    auto get = [&](int count) {
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k, ++bit)
            v |= ((static_cast<unsigned char>(z[bit / 8]) >> (bit % 8)) & 1u) << k;
        return v;
    };
    auto code = [&](int count) { // Huffman bits, most significant first
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k)
            v = (v << 1) | get(1);
        return v;
    };
    auto symbol = [&]() -> int {
        std::uint32_t v = code(7);
        if (v <= 0x17) return static_cast<int>(v) + 256;
        v = (v << 1) | get(1);
        if (v >= 0x30 && v <= 0xBF) return static_cast<int>(v) - 0x30;
        if (v >= 0xC0 && v <= 0xC7) return static_cast<int>(v) - 0xC0 + 280;
        v = (v << 1) | get(1);
        return static_cast<int>(v) - 0x190 + 144;
    };
    const int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    const int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::string out;
    for (bool last = false; !last;) {
        last = get(1) == 1;
        if (get(2) != 1) return "";
        for (int s = symbol(); s != 256; s = symbol()) {
            if (bit / 8 >= z.size()) return "";
            if (s < 256) {
                out += static_cast<char>(s);
                continue;
            }
            const int length = lengthBase[s - 257] + static_cast<int>(get(lengthExtra[s - 257]));
            const int d = static_cast<int>(code(5));
            const int extra = d < 4 ? 0 : d / 2 - 1;
            const int base = d < 4 ? d + 1 : ((2 + d % 2) << extra) + 1;
            const size_t distance = static_cast<size_t>(base) + get(extra);
            if (distance > out.size()) return "";
            for (int k = 0; k < length; ++k)
                out += out[out.size() - distance];
        }
    }
    return out;
}

TEST(PrecisionProfilePicture, ShowsTheRangeTheLimitAndTheProfileOfDNase) {
    Points run = ReadPoints("dnase1.tsv");
    ModelChoice choice;
    choice.Item = ModelItemOfName("4pl");
    const FitResult fit = RunFitCommand(choice, FitSettings{}, run.X, run.Y, run.N);
    PrecisionModel model;
    std::string error;
    ASSERT_TRUE(BuildPrecisionModel(fit, run.X, run.Y, run.N, 0.95, model, error)) << error;
    ProfilePlotInput input;
    input.Model = &model;
    input.Range = FindWorkingRange(model, input.CvLimit, 1);
    ASSERT_TRUE(input.Range.Found);

    RasterCanvas canvas(640, 420);
    const DrawResult drawing = DrawPrecisionProfile(canvas, input);
    ASSERT_TRUE(drawing.Drawn) << drawing.FaultText;
    const PlotFrame& f = drawing.Frame;
    ASSERT_LT(f.Left, f.Right);
    ASSERT_LT(f.Top, f.Bottom);
    std::string writeError;
    EXPECT_TRUE(canvas.WritePng("precision_profile_dnase1.png", writeError)) << writeError;

    // Columns of the frame: decades from 0.01 to 100.
    auto column = [&](double x) {
        return static_cast<int>(
            std::lround(f.Left + (std::log10(x) + 2.0) / 4.0 * (f.Right - f.Left)));
    };
    const int nearTop = f.Top + 3;
    EXPECT_EQ(canvas.Pixel(column(1.0) + 3, nearTop), 0xDCEBFAu) << "inside the range";
    EXPECT_EQ(canvas.Pixel(column(0.03), nearTop), ColorWhite) << "below the LLOQ";
    EXPECT_EQ(canvas.Pixel(column(40.0), nearTop), ColorWhite) << "above the ULOQ";
    int red = 0, limit = 0;
    for (int y = f.Top; y < f.Bottom; ++y)
        for (int x = f.Left; x < f.Right; ++x) {
            red += canvas.Pixel(x, y) == ColorRed;
            limit += canvas.Pixel(x, y) == 0x1F5FBFu;
        }
    EXPECT_GT(red, f.Right - f.Left) << "the profile";
    EXPECT_GT(limit, (f.Right - f.Left) / 2) << "the limit line";
}

// A limit that is not a number leaves the CV axis without a scale: the
// profile is not drawn and says why, without raising a fault.
TEST(PrecisionProfilePicture, AnAxisWithoutAScaleIsNotDrawn) {
    Points run = ReadPoints("dnase1.tsv");
    ModelChoice choice;
    choice.Item = ModelItemOfName("4pl");
    const FitResult fit = RunFitCommand(choice, FitSettings{}, run.X, run.Y, run.N);
    PrecisionModel model;
    std::string error;
    ASSERT_TRUE(BuildPrecisionModel(fit, run.X, run.Y, run.N, 0.95, model, error)) << error;
    ProfilePlotInput input;
    input.Model = &model;
    input.CvLimit = std::nan("");
    RasterCanvas canvas(640, 420);
    std::feclearexcept(FE_ALL_EXCEPT);
    const DrawResult drawing = DrawPrecisionProfile(canvas, input);
    EXPECT_FALSE(drawing.Drawn);
    EXPECT_EQ(drawing.FaultText, "Invalid floating point operation");
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

// The PNG is a signature and IHDR, IDAT, IEND chunks with correct lengths; its
// deflate stream inflates to each row's filter byte and RGB pixels. (Python's
// zlib reads the same files: the CRCs and the Adler checksum are checked there.)
TEST(RasterCanvas, PngHoldsTheCanvasPixels) {
    RasterCanvas canvas(300, 250); // rows of 901 bytes
    canvas.SetPixel(7, 5, 0x123456);
    canvas.SetPen(ColorRed, PenStyle::Solid, 1);
    canvas.MoveTo(0, 249);
    canvas.LineTo(299, 249); // stops one pixel short
    const std::string png = canvas.EncodePng();
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    size_t pos = 8;
    std::vector<std::string> types;
    std::string idat;
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = ReadBigEndian(png, pos);
        types.push_back(png.substr(pos + 4, 4));
        if (types.back() == "IHDR") {
            EXPECT_EQ(ReadBigEndian(png, pos + 8), 300u);
            EXPECT_EQ(ReadBigEndian(png, pos + 12), 250u);
        }
        if (types.back() == "IDAT") idat = png.substr(pos + 8, length);
        pos += 12 + length;
    }
    EXPECT_EQ(pos, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const std::string raw = InflateFixed(idat);
    ASSERT_EQ(raw.size(), 250u * 901u);
    auto rgb = [&](int x, int y) {
        const size_t at = static_cast<size_t>(y) * 901 + 1 + 3 * static_cast<size_t>(x);
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(raw[at])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(raw[at + 1])) << 8) |
               static_cast<unsigned char>(raw[at + 2]);
    };
    EXPECT_EQ(rgb(7, 5), 0x123456u);
    EXPECT_EQ(rgb(298, 249), ColorRed);
    EXPECT_EQ(rgb(299, 249), ColorWhite);
    EXPECT_EQ(rgb(0, 0), ColorWhite);
}

} // namespace
} // namespace tavelo
