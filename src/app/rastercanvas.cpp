/*
 * Draws plots into an in-memory RGB pixel buffer and encodes the result as a PNG file without any
 * image library. Drawing calls carry the pen, brush and current position from one call to the
 * next, and they clip against the picture through SetPixel. Text is blended in from the font's
 * coverage tables. EncodePng lays the pixels out as filter-0 scanlines and compresses them into
 * one fixed-Huffman deflate block, using BitWriter, PutSymbol and PutMatch. It wraps that block in
 * a zlib stream with an Adler-32 trailer and frames it in PNG chunks, each checked by Crc32.
 */
#include "app/rastercanvas.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace tavelo {

namespace {

#include "app/rasterfont.inc"

// Mixes over into under for each 8-bit channel, weighting over by alpha out of 255 and rounding to
// nearest. Only the low three bytes are mixed, so the result has no high byte. For example, under
// 0, over 255 and alpha 128 give (255*128 + 127) / 255 = 128.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, int alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((under >> shift) & 0xFFu);
        const int b = static_cast<int>((over >> shift) & 0xFFu);
        const int c = (a * (255 - alpha) + b * alpha + 127) / 255;
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

// Table-driven reflected CRC-32 with inversion before and after. Passing a previous result as crc
// continues the checksum over more bytes. The table is built once, on the first call.
std::uint32_t Crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void PutBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFFu);
}

// Writes a PNG chunk: the big-endian data length, the four type characters, the data, then the CRC
// of type plus data. The length itself is not covered by the CRC.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian(out, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// Deflate with the fixed Huffman codes: greedy LZ77 matches against the last
// occurrence of the next three bytes, the pixel before and the row above.
class BitWriter {
public:
    // Places the low count bits above the bits already pending and emits whole bytes least
    // significant bit first, which is how deflate packs its stream. At most 7 bits stay pending
    // between calls, so a count of up to 32 fits the 64-bit accumulator.
    void Put(std::uint32_t bits, int count) {
        acc_ |= static_cast<std::uint64_t>(bits) << n_;
        n_ += count;
        while (n_ >= 8) {
            out_ += static_cast<char>(acc_ & 0xFFu);
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    // A Huffman code, most significant bit first.
    void PutCode(std::uint32_t code, int length) {
        // Deflate sends Huffman codes starting from their top bit, but Put emits from the bottom,
        // so the code is bit-reversed first. For example, code 110 of length 3 goes out as 011.
        std::uint32_t reversed = 0;
        for (int k = 0; k < length; ++k)
            reversed |= ((code >> k) & 1u) << (length - 1 - k);
        Put(reversed, length);
    }
    std::string Finish() {
        // Pads the last partial byte with zero bits.
        if (n_ > 0) out_ += static_cast<char>(acc_ & 0xFFu);
        acc_ = 0;
        n_ = 0;
        return out_;
    }

private:
    std::string out_;
    std::uint64_t acc_ = 0;
    int n_ = 0;
};

// Writes the fixed literal/length code. Symbols 0-143 take 8 bits starting at 0x30, 144-255 take 9
// bits from 0x190, 256-279 take 7 bits from 0, and 280-287 take 8 bits from 0xC0. s must stay
// below 288.
void PutSymbol(BitWriter& w, int s) {
    if (s < 144)
        w.PutCode(static_cast<std::uint32_t>(0x30 + s), 8);
    else if (s < 256)
        w.PutCode(static_cast<std::uint32_t>(0x190 + s - 144), 9);
    else if (s < 280)
        w.PutCode(static_cast<std::uint32_t>(s - 256), 7);
    else
        w.PutCode(static_cast<std::uint32_t>(0xC0 + s - 280), 8);
}

// Base value and number of extra bits for each length symbol 257-285, and below them for each
// distance code 0-29.
constexpr int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::size_t MaxMatch = 258;
constexpr std::size_t Window = 32768;

// Takes the last code whose base does not exceed the value and sends the remainder as extra bits.
// Length 12 scans down to base 11, giving symbol 265 with one extra bit of value 1. Distance 100
// stops at base 97, giving 5-bit code 13 and five extra bits of value 3. Length must be 3..258 and
// distance 1..32768.
void PutMatch(BitWriter& w, std::size_t length, std::size_t distance) {
    int i = 28;
    while (LengthBase[i] > static_cast<int>(length))
        --i;
    PutSymbol(w, 257 + i);
    w.Put(static_cast<std::uint32_t>(length) - static_cast<std::uint32_t>(LengthBase[i]),
          LengthExtra[i]);
    int d = 29;
    while (DistanceBase[d] > static_cast<int>(distance))
        --d;
    w.PutCode(static_cast<std::uint32_t>(d), 5);
    w.Put(static_cast<std::uint32_t>(distance) - static_cast<std::uint32_t>(DistanceBase[d]),
          DistanceExtra[d]);
}

// Emits one final block. rowBytes is the distance from any byte to the same byte one scanline up,
// filter byte included.
std::string Deflate(const std::string& data, std::size_t rowBytes) {
    BitWriter w;
    w.Put(1, 1); // last block
    w.Put(1, 2); // fixed Huffman codes
    const std::size_t n = data.size();
    // head maps a 15-bit hash of three bytes to the latest position that had it; SIZE_MAX means
    // none. Hashes can collide, so matchLength compares the real bytes, and a collision only
    // yields a short match that is then discarded.
    std::vector<std::size_t> head(1u << 15, SIZE_MAX);
    auto hash = [&](std::size_t i) {
        const auto b = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k]));
        };
        return ((b(i) << 10) ^ (b(i + 1) << 5) ^ b(i + 2)) & 0x7FFFu;
    };
    // Measures the match at position at against from, capped at 258 bytes and at the end of data.
    // from + len may run into the bytes being matched; deflate allows this, and it lets a long run
    // become one match.
    auto matchLength = [&](std::size_t at, std::size_t from) {
        std::size_t len = 0;
        while (len < MaxMatch && at + len < n && data[from + len] == data[at + len])
            ++len;
        return len;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t bestLength = 0, bestDistance = 0;
        // With fewer than three bytes left there is nothing to hash and no match is possible, so
        // those bytes go out as literals.
        if (i + 3 <= n) {
            // i - 3 is the same channel of the previous RGB pixel, and i - rowBytes is the same
            // byte in the row above.
            const std::size_t candidates[3] = {head[hash(i)], i >= 3 ? i - 3 : SIZE_MAX,
                                               i >= rowBytes ? i - rowBytes : SIZE_MAX};
            for (std::size_t from : candidates) {
                // A candidate at or after i, or further back than the 32768-byte window, cannot be
                // referenced.
                if (from == SIZE_MAX || from >= i || i - from > Window) continue;
                const std::size_t len = matchLength(i, from);
                if (len > bestLength) {
                    bestLength = len;
                    bestDistance = i - from;
                }
            }
        }
        const std::size_t step = bestLength >= 3 ? bestLength : 1;
        if (bestLength >= 3)
            PutMatch(w, bestLength, bestDistance);
        else
            PutSymbol(w, static_cast<unsigned char>(data[i]));
        // Every position covered, including those inside a match, enters the hash table so that
        // later matches can start there.
        for (std::size_t k = i; k < i + step; ++k)
            if (k + 3 <= n) head[hash(k)] = k;
        i += step;
    }
    // End-of-block symbol.
    PutSymbol(w, 256);
    return w.Finish();
}

} // namespace

// Sizes below 1 become 1, so pixels_ is never empty.
RasterCanvas::RasterCanvas(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ColorWhite) {}

int RasterCanvas::Width() const {
    return width_;
}
int RasterCanvas::Height() const {
    return height_;
}

// Colours keep only their RGB bytes, and the pen width is held to 1..64 pixels.
void RasterCanvas::SetPen(std::uint32_t color, PenStyle style, int width) {
    pen_ = color & 0xFFFFFFu;
    penStyle_ = style;
    penWidth_ = std::clamp(width, 1, 64);
}

void RasterCanvas::SetBrush(std::uint32_t color) {
    brush_ = color & 0xFFFFFFu;
}

void RasterCanvas::SetBold(bool bold) {
    bold_ = bold;
}

// Reads off the picture return white, so blending text near an edge stays defined; SetPixel then
// drops the write.
std::uint32_t RasterCanvas::Pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return ColorWhite;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

void RasterCanvas::SetPixel(int x, int y, std::uint32_t color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)] = color & 0xFFFFFFu;
}

// Stamps a penWidth square around the point. Width 1 covers just the point, width 3 covers offsets
// -1..1 and width 4 covers -1..2, so even widths lean right and down.
void RasterCanvas::PenDot(int x, int y) {
    const int lo = -(penWidth_ - 1) / 2;
    for (int dy = lo; dy < lo + penWidth_; ++dy)
        for (int dx = lo; dx < lo + penWidth_; ++dx)
            SetPixel(x + dx, y + dy, pen_);
}

// Fills [x1,x2) x [y1,y2) with the brush even when the pen is invisible. It then outlines rows y1
// and y2-1 and columns x1 and x2-1 with the pen; outline pixels off the picture are dropped by
// SetPixel.
void RasterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    // Only the part on the picture is visited, so huge boxes cost nothing more.
    const int left = std::max(x1, 0), right = std::min(x2, width_);
    const int top = std::max(y1, 0), bottom = std::min(y2, height_);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            SetPixel(x, y, brush_);
    if (penStyle_ == PenStyle::Invisible || x2 <= x1 || y2 <= y1) return;
    for (int x = left; x < right; ++x) {
        SetPixel(x, y1, pen_);
        SetPixel(x, y2 - 1, pen_);
    }
    for (int y = top; y < bottom; ++y) {
        SetPixel(x1, y, pen_);
        SetPixel(x2 - 1, y, pen_);
    }
}

// Fills the pixels whose centres lie inside the ellipse inscribed in [x1,x2) x [y1,y2). For a box
// from 0 to 4, pixel 0's centre sits at u = (0.5 - 2) / 2 = -0.75. An empty or inverted box draws
// nothing.
void RasterCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    const double cx = 0.5 * (x1 + x2), cy = 0.5 * (y1 + y2);
    const double rx = 0.5 * (x2 - x1), ry = 0.5 * (y2 - y1);
    auto inside = [&](int x, int y) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const int left = std::max(x1, 0), right = std::min(x2, width_);
    const int top = std::max(y1, 0), bottom = std::min(y2, height_);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (!inside(x, y)) continue;
            // An inside pixel with any of its four neighbours outside the shape is an edge and
            // takes the pen. The test uses the shape, not the picture, so an ellipse cut off by
            // the picture's border gets no outline along the cut.
            const bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            SetPixel(x, y, edge && penStyle_ != PenStyle::Invisible ? pen_ : brush_);
        }
}

void RasterCanvas::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
}

void RasterCanvas::LineTo(int x, int y) {
    // Bresenham from the current position, stopping one pixel short of (x, y).
    // A line far off the picture is clipped to a bounded number of steps.
    if (penStyle_ != PenStyle::Invisible) {
        // dx is kept positive and dy negative, the all-octant Bresenham form in which err = dx +
        // dy decides whether x, y or both step.
        const long long dx = std::llabs(static_cast<long long>(x) - x_);
        const long long dy = -std::llabs(static_cast<long long>(y) - y_);
        const int sx = x_ < x ? 1 : -1, sy = y_ < y ? 1 : -1;
        // Caps the steps at 4 (width + height) + 64.
        const long long limit = 4LL * (width_ + height_) + 64;
        long long err = dx + dy;
        long long px = x_, py = y_;
        // Takes max(dx, -dy) steps, so the end pixel is never drawn; a following LineTo draws it
        // as its own first pixel.
        for (long long step = 0; step < std::max(dx, -dy) && step < limit; ++step) {
            // Any style other than Solid draws every other pixel. dotCount_ carries over between
            // calls, so the pattern continues across joined segments.
            if (penStyle_ == PenStyle::Solid || (dotCount_++ % 2) == 0)
                PenDot(static_cast<int>(px), static_cast<int>(py));
            const long long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                px += sx;
            }
            if (e2 <= dx) {
                err += dx;
                py += sy;
            }
        }
    }
    // The position moves even with an invisible pen, so the next LineTo starts here.
    x_ = x;
    y_ = y;
}

// Blends each glyph cell's coverage in black over what is already drawn. Bold repeats every
// covered pixel one column to the right without widening the advance. Each byte counts as one
// character, so a multibyte UTF-8 character becomes several '?'.
void RasterCanvas::TextOut(int x, int y, const std::string& text) {
    int left = x;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const int index = (c >= 32 && c < 127) ? c - 32 : '?' - 32;
        for (int r = 0; r < GlyphHeight; ++r)
            for (int k = 0; k < GlyphWidth; ++k) {
                const int alpha = GlyphCoverage[index][r * GlyphWidth + k];
                if (alpha == 0) continue;
                for (int b = 0; b <= (bold_ ? 1 : 0); ++b)
                    SetPixel(left + k + b, y + r,
                             Blend(Pixel(left + k + b, y + r), ColorBlack, alpha));
            }
        left += GlyphWidth;
    }
}

int RasterCanvas::TextWidth(const std::string& text) {
    // Matches TextOut's advance; bold does not change it.
    return static_cast<int>(text.size()) * GlyphWidth;
}

std::string RasterCanvas::EncodePng() const {
    // Filter byte 0 and RGB per row, in stored deflate blocks of at most 65535 bytes.
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height_) * (3 * static_cast<std::size_t>(width_) + 1));
    for (int y = 0; y < height_; ++y) {
        raw += '\0';
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t p = pixels_[static_cast<std::size_t>(y) * width_ + x];
            raw += static_cast<char>((p >> 16) & 0xFFu);
            raw += static_cast<char>((p >> 8) & 0xFFu);
            raw += static_cast<char>(p & 0xFFu);
        }
    }
    // zlib header for deflate with a 32K window and no dictionary; 0x7801 is a multiple of 31, as
    // zlib's check requires.
    std::string z = "\x78\x01";
    z += Deflate(raw, 3 * static_cast<std::size_t>(width_) + 1);
    // The Adler-32 of the uncompressed scanlines closes the zlib stream, stored big-endian.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    PutBigEndian(z, (b << 16) | a);

    // PNG signature.
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(width_));
    PutBigEndian(header, static_cast<std::uint32_t>(height_));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", "");
    return png;
}

bool WriteFileBytes(const std::string& Path, std::string_view Bytes, std::string& Error) {
    // The bytes reach the file only when the stream is flushed and closed: a full
    // disk shows there, so the stream is closed before it is judged.
    errno = 0;
    // errno was cleared just before this, so the message names a system error only when the open,
    // write or close set one.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    if (out) out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (out.is_open()) out.close();
    // Also true when the file never opened, because the failed open left the stream failed.
    if (!out) {
        Error =
            "cannot write " + Path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    return true;
}

bool RasterCanvas::WritePng(const std::string& Path, std::string& Error) const {
    return WriteFileBytes(Path, EncodePng(), Error);
}

} // namespace tavelo
