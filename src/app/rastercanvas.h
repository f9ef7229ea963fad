// A canvas in memory for pictures written to files by the batch tool: RGB
// pixels, the device-context conventions of the plot's Canvas (boxes and lines
// stop short of their far corner), text from a built-in 7 x 15 bitmap font of
// printable ASCII, and PNG output (deflate with the fixed Huffman codes, written
// here, so no library beyond the standard one is needed).
#pragma once

#include "app/plot.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

class RasterCanvas : public Canvas {
public:
    // A white picture of width x height pixels (each at least 1).
    RasterCanvas(int width, int height);

    int Width() const override;
    int Height() const override;
    void SetPen(std::uint32_t color, PenStyle style, int width) override;
    void SetBrush(std::uint32_t color) override;
    void SetBold(bool bold) override;
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void Ellipse(int x1, int y1, int x2, int y2) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    // Black text; characters outside printable ASCII are drawn as '?'.
    void TextOut(int x, int y, const std::string& text) override;
    int TextWidth(const std::string& text) override;
    std::uint32_t Pixel(int x, int y) override;
    void SetPixel(int x, int y, std::uint32_t color) override;

    // The picture as a PNG file's bytes (8-bit RGB).
    std::string EncodePng() const;
    // Writes EncodePng() to Path; false with Error when the file cannot be written.
    bool WritePng(const std::string& Path, std::string& Error) const;

private:
    void PenDot(int x, int y);

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t pen_ = ColorBlack;
    PenStyle penStyle_ = PenStyle::Solid;
    int penWidth_ = 1;
    std::uint32_t brush_ = ColorWhite;
    bool bold_ = false;
    int x_ = 0;
    int y_ = 0;
    long long dotCount_ = 0; // pixels along dotted lines, for the on/off pattern
};

// Writes Bytes to the file Path, replacing it; false with a message when any
// part of the write, the flush or the close failed (a missing folder, a
// directory, a full disk).
bool WriteFileBytes(const std::string& Path, std::string_view Bytes, std::string& Error);

} // namespace tavelo
