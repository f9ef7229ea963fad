#include "cli/qt/plotimage.h"

#include "app/fitcommand.h"
#include "app/plot.h"
#include "ui/qtcanvas.h"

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
    const PlotInput input{&outcome.Fit,   &outcome.Data.X, &outcome.Data.Y,
                          outcome.Data.N, plot.XTitle,     plot.YTitle};
    DrawResult drawing;
    {
        QtCanvas canvas(picture, CurveFont());
        drawing = DrawCurve(canvas, input);
    }
    // The window shows the picture as far as it was drawn, and the error.
    if (!drawing.Drawn)
        error = std::string(CalculationErrorText) +
                "(calculation error while drawing: " + drawing.FaultText + ")";
    if (!picture.save(QString::fromStdString(plot.File), "PNG")) {
        error = "cannot write " + plot.File;
        return false;
    }
    return drawing.Drawn;
}

} // namespace

CliPlotWriter MakeQtPlotWriter() {
    return WritePlot;
}

} // namespace tavelo
