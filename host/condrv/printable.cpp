/*
 * Makes text fit for one line of a terminal: printable scans it byte by byte, copies plain ASCII
 * and well-formed UTF-8, and writes control characters and broken sequences as \xNN through
 * escape.
 */
#include "host/condrv/printable.h"

#include <cstdint>

namespace host {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s (0: none), and its code point.
size_t utf8_sequence(std::string_view s, uint32_t& code) {
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    size_t n;
    uint32_t min;
    if (b(0) >= 0xC2 && b(0) <= 0xDF) {
        n = 2, min = 0x80, code = b(0) & 0x1F;
    } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
        n = 3, min = 0x800, code = b(0) & 0x0F;
    } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
        n = 4, min = 0x10000, code = b(0) & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b(i) & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 AF has the shape of three bytes but decodes to
    // 0x2F, below 0x800. Surrogates and codes past 0x10FFFF are refused too.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

void escape(std::string& out, uint8_t byte) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += text[i++];
        } else {
            uint32_t code = 0;
            size_t n = utf8_sequence(text.substr(i), code);
            // A C1 control is escaped whole, so C2 9B becomes \xc2\x9b. For a malformed sequence
            // just its first byte is escaped and the scan resumes at the next, which may start a
            // good character.
            if (n == 0 || code < 0xA0) {  // not UTF-8, or a C1 control
                for (size_t k = 0; k < (n ? n : 1); ++k) escape(out, static_cast<uint8_t>(text[i + k]));
                i += n ? n : 1;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
        }
    }
    return out;
}

}  // namespace host
