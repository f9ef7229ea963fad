// The plot's canvas over a QImage: pens, brush, bold or normal text, rectangles,
// ellipses, lines and single pixels with the conventions of a classic device
// context (boxes and lines stop short of their far corner, text is placed by
// its top-left corner). A painter is open while shapes are drawn and closed
// for pixel access, so reads see everything drawn before them.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>

#include <memory>

#include "app/plot.h"

class QPainter;

namespace tavelo {

class QtCanvas : public Canvas {
public:
    // Draws into `image` (kept by the caller, RGB32) with `font` as the normal text face.
    QtCanvas(QImage& image, const QFont& font);
    ~QtCanvas() override;
    QtCanvas(const QtCanvas&) = delete;
    QtCanvas& operator=(const QtCanvas&) = delete;

    int Width() const override;
    int Height() const override;
    void SetPen(std::uint32_t color, PenStyle style, int width) override;
    void SetBrush(std::uint32_t color) override;
    void SetBold(bool bold) override;
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void Ellipse(int x1, int y1, int x2, int y2) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void TextOut(int x, int y, const std::string& text) override;
    int TextWidth(const std::string& text) override;
    std::uint32_t Pixel(int x, int y) override;
    void SetPixel(int x, int y, std::uint32_t color) override;

    // Closes the painter so that the image holds everything drawn.
    void Finish();

private:
    QPainter& Painter();
    void ApplyPen(QPainter& painter) const;
    QFont CurrentFont() const;

    QImage& image_;
    QFont font_;
    std::unique_ptr<QPainter> painter_;
    QColor penColor_ = Qt::black;
    PenStyle penStyle_ = PenStyle::Solid;
    int penWidth_ = 1;
    QColor brush_ = Qt::white;
    bool bold_ = false;
    QPoint position_;
};

} // namespace tavelo
