/*
 * Writes the pieces of JSON the tool's outputs need. JsonString quotes a byte string: ASCII is
 * escaped where JSON requires it, and each run of high bytes is checked as UTF-8 before it is
 * copied. GeneralNumber formats a double with a chosen number of significant digits. JsonNumber
 * uses GeneralNumber at 17 digits and writes null for NaN and infinities, which JSON cannot hold.
 */
#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavelo {

std::string JsonString(std::string_view Text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < Text.size()) {
        const auto c = static_cast<unsigned char>(Text[i]);
        // An ASCII byte is one character and advances i by one.
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes through; anything else becomes U+FFFD.
        int len = 0;
        unsigned cp = 0;
        // The lead byte fixes the length and its payload bits. The bytes 0x80–0xC1 and 0xF5–0xFF
        // leave len at 0, so they are always replaced.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        }
        // A sequence cut short by the end of the text fails here, before any byte past the end is
        // read.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= Text.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(Text[i + static_cast<std::size_t>(k)]);
            ok = (cc & 0xC0u) == 0x80u;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (ok) // overlong forms, surrogates and values beyond U+10FFFF are not UTF-8
            ok = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                 !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(Text.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            // Only the lead byte is replaced, and the scan resumes at the next byte. A following
            // byte that does not start a character is replaced in its own turn.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string GeneralNumber(double Value, int Digits) {
    char buf[64];
    if (std::isfinite(Value)) {
        // The digits printf's %.<Digits>g gives (both are exact), without its
        // format parsing and locale: the batch tool writes a dozen numbers per input.
        const auto [end, error] =
            std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, Digits);
        if (error == std::errc()) return std::string(buf, end);
    }
    // Non-finite values, and a to_chars failure, fall back to snprintf, which writes inf or nan.
    std::snprintf(buf, sizeof buf, "%.*g", Digits, Value);
    return buf;
}

std::string JsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    return GeneralNumber(v, 17);
}

const char* JsonBool(bool Value) {
    return Value ? "true" : "false";
}

} // namespace tavelo
