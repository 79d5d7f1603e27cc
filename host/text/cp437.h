// CP437 glyphs as Unicode, for showing the PC's screen on a modern terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

extern const std::array<char32_t, 256> cp437_to_unicode;

std::string utf8_of(char32_t c);
inline std::string cp437_utf8(uint8_t b) { return utf8_of(cp437_to_unicode[b]); }

// The byte whose glyph is c; a space is 20h (byte 00h shows as one too). nullopt
// when no CP437 glyph is c.
std::optional<uint8_t> cp437_of(char32_t c);

// The first character of UTF-8 text, and how many bytes it takes; nullopt when the
// text does not start with a well-formed character.
struct Utf8Char {
    char32_t c;
    size_t size;
};
std::optional<Utf8Char> first_utf8_char(std::string_view text);

}  // namespace host
