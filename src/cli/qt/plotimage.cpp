#include "cli/qt/plotimage.h"

#include "app/rastercanvas.h"

#include "app/fitcommand.h"
#include "app/plot.h"
#include "ui/qtcanvas.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

namespace tavelo {

namespace {

// The face of the window's curve picture (its window font).
QFont CurveFont() {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

bool WritePlot(const CliOutcome& outcome, const CliPlotRequest& plot, std::string& error) {
    QImage picture(plot.Width, plot.Height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const PlotInput input{&outcome.Fit, &outcome.Data.X, &outcome.Data.Y, outcome.Data.N,
                          plot.XTitle,  plot.YTitle,     plot.LogX};
    DrawResult drawing;
    {
        QtCanvas canvas(picture, CurveFont());
        drawing = DrawCurve(canvas, input);
    }
    // The window shows the picture as far as it was drawn, and the error.
    if (!drawing.Drawn)
        error = std::string(CalculationErrorText) +
                "(calculation error while drawing: " + drawing.FaultText + ")";
    // Encoded in memory and written through the one checked file writer, so that
    // a full disk or a device that takes nothing is an error, not a picture named.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    std::string writeError;
    if (!picture.save(&buffer, "PNG") ||
        !WriteFileBytes(plot.File,
                        std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                        writeError)) {
        error = writeError.empty() ? "cannot write " + plot.File : writeError;
        return false;
    }
    return drawing.Drawn;
}

} // namespace

CliPlotWriter MakeQtPlotWriter() {
    return WritePlot;
}

} // namespace tavelo
