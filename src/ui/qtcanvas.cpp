#include "ui/qtcanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRect>

#include "ui/qtext.h"

namespace tavelo {

namespace {

QColor ToQColor(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb));
}

} // namespace

QtCanvas::QtCanvas(QImage& image, const QFont& font) : image_(image), font_(font) {}

QtCanvas::~QtCanvas() {
    Finish();
}

void QtCanvas::Finish() {
    if (painter_ != nullptr) {
        painter_->end();
        painter_.reset();
    }
}

QPainter& QtCanvas::Painter() {
    if (painter_ == nullptr) {
        painter_ = std::make_unique<QPainter>(&image_);
        painter_->setRenderHint(QPainter::TextAntialiasing, true);
    }
    return *painter_;
}

QFont QtCanvas::CurrentFont() const {
    QFont font = font_;
    font.setBold(bold_);
    return font;
}

void QtCanvas::ApplyPen(QPainter& painter) const {
    if (penStyle_ == PenStyle::Invisible) {
        painter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(penColor_);
    pen.setWidth(penWidth_);
    if (penStyle_ == PenStyle::Dotted) {
        // One pixel on, one off.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern({1.0, 1.0});
    }
    painter.setPen(pen);
}

int QtCanvas::Width() const {
    return image_.width();
}

int QtCanvas::Height() const {
    return image_.height();
}

void QtCanvas::SetPen(std::uint32_t color, PenStyle style, int width) {
    penColor_ = ToQColor(color);
    penStyle_ = style;
    penWidth_ = width;
}

void QtCanvas::SetBrush(std::uint32_t color) {
    brush_ = ToQColor(color);
}

void QtCanvas::SetBold(bool bold) {
    bold_ = bold;
}

void QtCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    QPainter& painter = Painter();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), brush_);
    if (penStyle_ == PenStyle::Invisible) return;
    ApplyPen(painter);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void QtCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    QPainter& painter = Painter();
    painter.setRenderHint(QPainter::Antialiasing, true);
    ApplyPen(painter);
    painter.setBrush(brush_);
    painter.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void QtCanvas::MoveTo(int x, int y) {
    position_ = QPoint(x, y);
}

void QtCanvas::LineTo(int x, int y) {
    const QPoint to(x, y);
    if (penStyle_ != PenStyle::Invisible) {
        QPainter& painter = Painter();
        // Thin lines are the frame's grid: crisp, and, when straight across or
        // down, stopping one pixel short of the end. The curve is smoothed.
        const bool thin = penWidth_ <= 1;
        painter.setRenderHint(QPainter::Antialiasing, !thin);
        ApplyPen(painter);
        QPoint end = to;
        if (thin && (to.x() == position_.x() || to.y() == position_.y()) && to != position_) {
            if (to.x() > position_.x()) end.rx() -= 1;
            if (to.x() < position_.x()) end.rx() += 1;
            if (to.y() > position_.y()) end.ry() -= 1;
            if (to.y() < position_.y()) end.ry() += 1;
        }
        painter.drawLine(position_, end);
    }
    position_ = to;
}

void QtCanvas::TextOut(int x, int y, const std::string& text) {
    QPainter& painter = Painter();
    const QFont font = CurrentFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(x, y + QFontMetrics(font).ascent(), FromUtf8(text));
}

int QtCanvas::TextWidth(const std::string& text) {
    return QFontMetrics(CurrentFont()).horizontalAdvance(FromUtf8(text));
}

std::uint32_t QtCanvas::Pixel(int x, int y) {
    Finish();
    if (!image_.valid(x, y)) return ColorWhite;
    return static_cast<std::uint32_t>(image_.pixel(x, y)) & 0xFFFFFFu;
}

void QtCanvas::SetPixel(int x, int y, std::uint32_t color) {
    Finish();
    if (image_.valid(x, y)) image_.setPixel(x, y, 0xFF000000u | color);
}

} // namespace tavelo
