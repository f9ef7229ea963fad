// The plot's canvas over a QImage, and the plot drawn through it.
#include "ui/mainform_fixture.h"
#include "ui/qtcanvas.h"

#include <QFont>
#include <QImage>

#include "app/plot.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

QFont PlotFont() {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(12);
    return font;
}

std::uint32_t Rgb(const QImage& image, int x, int y) {
    return static_cast<std::uint32_t>(image.pixel(x, y)) & 0xFFFFFFu;
}

TEST(QtCanvasTest, BoxesAndStraightLinesStopShortOfTheirFarCorner) {
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        QtCanvas canvas(image, PlotFont());
        canvas.SetPen(ColorBlack, PenStyle::Solid, 1);
        canvas.SetBrush(ColorWhite);
        canvas.Rectangle(2, 2, 6, 6);
        canvas.SetPen(ColorRed, PenStyle::Solid, 1);
        canvas.MoveTo(8, 1);
        canvas.LineTo(8, 5);
        canvas.SetPen(ColorRed, PenStyle::Invisible, 1);
        canvas.LineTo(11, 5);
        EXPECT_EQ(canvas.Pixel(4, 4), ColorWhite); // pixel reads see the drawing so far
    }
    EXPECT_EQ(Rgb(image, 2, 2), ColorBlack);
    EXPECT_EQ(Rgb(image, 5, 5), ColorBlack);
    EXPECT_EQ(Rgb(image, 3, 3), ColorWhite);
    EXPECT_EQ(Rgb(image, 6, 6), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 8, 1), ColorRed);
    EXPECT_EQ(Rgb(image, 8, 4), ColorRed);
    EXPECT_EQ(Rgb(image, 8, 5), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 10, 5), 0x0000FFu); // the invisible pen only moves
}

TEST(QtCanvasTest, PixelsOutsideTheImageAreIgnored) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QtCanvas canvas(image, PlotFont());
    canvas.SetPixel(-1, 2, ColorBlack);
    canvas.SetPixel(4, 0, ColorBlack);
    EXPECT_EQ(canvas.Pixel(-1, 2), ColorWhite);
    EXPECT_EQ(canvas.Pixel(1, 99), ColorWhite);
    canvas.SetPixel(1, 1, ColorRed);
    EXPECT_EQ(canvas.Pixel(1, 1), ColorRed);
}

TEST(QtCanvasTest, CurveThroughTheCanvasHasAnUpwardYTitleCopiedFromItsDraft) {
    FitResult fit;
    fit.ModelCode = 0;
    fit.Status = FitStatus::Fitted;
    fit.Params = {0.1, 0.008, 0, 0, 0};
    fit.ModelOptions = TVector(5, 0.0);
    const TVector x = {0, 0, 50, 100};
    const TVector y = {0, 0.1, 0.5, 0.9};
    const PlotInput input{&fit, &x, &y, 3, "X 值", "吸光度 OD"};

    QImage image(431, 407, QImage::Format_RGB32);
    PlotFrame f;
    int titleWidth = 0;
    {
        QtCanvas canvas(image, PlotFont());
        const DrawResult drawing = DrawCurve(canvas, input);
        EXPECT_TRUE(drawing.Drawn) << drawing.FaultText;
        f = drawing.Frame;
        canvas.SetBold(true);
        titleWidth = canvas.TextWidth(input.YTitle);
    }
    EXPECT_FALSE(FpFaultPending());

    // The title drawn across on its own, as the plot drafts it.
    QImage draft(431, 407, QImage::Format_RGB32);
    draft.fill(Qt::white);
    {
        QtCanvas canvas(draft, PlotFont());
        canvas.SetBold(true);
        canvas.TextOut(f.Left + 1, f.Top + 1, input.YTitle);
    }
    // Columns 1..15 of the strip hold the draft's rows 1..15 turned upwards
    // (tick labels start right of them); the draft itself is covered.
    const int base = f.Bottom - (f.Bottom - f.Top - titleWidth) / 2;
    int inked = 0;
    for (int i = 1; i <= 15; ++i)
        for (int j = 1; j <= titleWidth; ++j) {
            const std::uint32_t ink = Rgb(draft, f.Left + j, f.Top + i);
            ASSERT_EQ(Rgb(image, i, base - j), ink) << "row " << i << " column " << j;
            if (ink != ColorWhite) ++inked;
            EXPECT_EQ(Rgb(image, f.Left + j, f.Top + i), ColorWhite);
        }
    EXPECT_GT(inked, 40);

    // Frame corners black, the middle point a red disc, the white outside.
    EXPECT_EQ(Rgb(image, f.Left, f.Top), ColorBlack);
    EXPECT_EQ(Rgb(image, f.Right - 1, f.Bottom - 1), ColorBlack);
    EXPECT_EQ(Rgb(image, (f.Left + f.Right) / 2, (f.Top + f.Bottom) / 2 + 3), ColorRed);
    EXPECT_EQ(Rgb(image, image.width() - 5, 5), ColorWhite);
}

} // namespace
} // namespace tavelo
