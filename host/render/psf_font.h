// Console bitmap fonts in the PC Screen Font format (versions 1 and 2, plain
// or gzip-compressed), as Linux consoles keep them: the glyphs the pictures
// of the modeled screen are drawn with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// The font Debian's console-data package ships: 8x16 glyphs in CP437 order.
inline constexpr const char* default_font_path = "/usr/share/consolefonts/default8x16.psf.gz";

struct PsfFont {
    unsigned width = 0;           // pixels per glyph row
    unsigned height = 0;          // rows per glyph
    unsigned row_bytes = 0;       // bytes per glyph row: (width + 7) / 8
    std::vector<uint8_t> glyphs;  // every glyph, height * row_bytes bytes each, leftmost pixel in bit 7
    // The glyph drawn for each CP437 byte: through the font's Unicode table when
    // it has one, else the glyph with that index.
    std::array<uint16_t, 256> glyph_of{};

    // Whether pixel (x, y) of the glyph for CP437 byte ch is set.
    bool pixel(uint8_t ch, unsigned x, unsigned y) const {
        size_t at = (size_t{glyph_of[ch]} * height + y) * row_bytes + x / 8;
        return (glyphs[at] >> (7 - x % 8)) & 1;
    }
};

// Reads a font from its bytes (already decompressed). On failure returns
// nothing and sets error to what is wrong, e.g. "not a PSF font".
std::optional<PsfFont> parse_psf(std::span<const uint8_t> bytes, std::string& error);

// Reads a font file, gzip-compressed or plain. On failure error holds a
// one-line reason naming the file.
std::optional<PsfFont> load_psf(const std::string& path, std::string& error);

}  // namespace host
