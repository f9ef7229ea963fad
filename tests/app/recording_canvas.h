// A canvas for tests: keeps every drawing call in order with the pen, brush
// and font it was made with, and a pixel raster for the pixel calls. Text is
// CharWidth pixels per byte; TextOut marks one black pixel per byte (at column
// 1 and row 2 of the byte's cell) so that a pixel copy of a text can be traced.
// Rectangle fills its box in the raster with the brush; nothing else paints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/plot.h"

namespace tavelo {

struct CanvasCall {
    enum Kind { Rectangle, Ellipse, MoveTo, LineTo, TextOut } What;
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;
    std::string Text;
    std::uint32_t PenColor = 0;
    PenStyle Pen = PenStyle::Solid;
    int PenWidth = 1;
    std::uint32_t Brush = 0;
    bool Bold = false;
};

class RecordingCanvas : public Canvas {
public:
    static constexpr int CharWidth = 6;

    RecordingCanvas(int width, int height)
        : width_(width), height_(height),
          raster_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ColorWhite) {}

    std::vector<CanvasCall> Calls;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetPen(std::uint32_t color, PenStyle style, int width) override {
        penColor_ = color;
        pen_ = style;
        penWidth_ = width;
    }
    void SetBrush(std::uint32_t color) override { brush_ = color; }
    void SetBold(bool bold) override { bold_ = bold; }
    void Rectangle(int x1, int y1, int x2, int y2) override {
        Record(CanvasCall::Rectangle, x1, y1, x2, y2);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                SetPixel(x, y, brush_);
    }
    void Ellipse(int x1, int y1, int x2, int y2) override {
        Record(CanvasCall::Ellipse, x1, y1, x2, y2);
    }
    void MoveTo(int x, int y) override { Record(CanvasCall::MoveTo, x, y, x, y); }
    void LineTo(int x, int y) override { Record(CanvasCall::LineTo, x, y, x, y); }
    void TextOut(int x, int y, const std::string& text) override {
        Record(CanvasCall::TextOut, x, y, x, y).Text = text;
        for (std::size_t k = 0; k < text.size(); ++k)
            SetPixel(x + static_cast<int>(k) * CharWidth + 1, y + 2, ColorBlack);
    }
    int TextWidth(const std::string& text) override {
        return static_cast<int>(text.size()) * CharWidth;
    }
    std::uint32_t Pixel(int x, int y) override {
        return Inside(x, y) ? raster_[Index(x, y)] : ColorWhite;
    }
    void SetPixel(int x, int y, std::uint32_t color) override {
        if (Inside(x, y)) raster_[Index(x, y)] = color;
    }

    // The calls of one kind, in order.
    std::vector<CanvasCall> Of(CanvasCall::Kind kind) const {
        std::vector<CanvasCall> out;
        for (const CanvasCall& call : Calls)
            if (call.What == kind) out.push_back(call);
        return out;
    }

private:
    CanvasCall& Record(CanvasCall::Kind kind, int x1, int y1, int x2, int y2) {
        CanvasCall call{kind, x1, y1, x2, y2, {}, penColor_, pen_, penWidth_, brush_, bold_};
        Calls.push_back(call);
        return Calls.back();
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<std::uint32_t> raster_;
    std::uint32_t penColor_ = ColorBlack;
    PenStyle pen_ = PenStyle::Solid;
    int penWidth_ = 1;
    std::uint32_t brush_ = ColorWhite;
    bool bold_ = false;
};

} // namespace tavelo
