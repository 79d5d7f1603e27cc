// CP437 glyphs as Unicode, for showing the PC's screen on a modern terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

extern const std::array<char32_t, 256> cp437_to_unicode;

std::string utf8_of(char32_t c);
inline std::string cp437_utf8(uint8_t b) { return utf8_of(cp437_to_unicode[b]); }

}  // namespace host
