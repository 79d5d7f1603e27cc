// How a text attribute becomes colours on the colour adapter: the one place
// every picture of the screen (terminal text, PNG, serterm's screen) takes its
// colours from.
// Foreground in bits 0-3, background in bits 4-6, and bit 7 either blinks the
// character (the adapter's power-on setting) or, with blinking switched off,
// brightens the background.
#pragma once

#include <array>
#include <cstdint>

namespace host {

enum class BlinkStyle : uint8_t {
    blink,   // bit 7 blinks the character where the picture can blink (a terminal); else as steady
    steady,  // bit 7 is shown as a character caught while visible, on the dark background
    bright,  // bit 7 brightens the background: 16 background colours
};

struct CellColours {
    uint8_t fg = 7;      // palette index 0-15
    uint8_t bg = 0;      // palette index 0-15 (8-15 only with BlinkStyle::bright)
    bool blink = false;  // the character blinks
};

constexpr CellColours cell_colours(uint8_t attr, BlinkStyle style) {
    bool bit7 = attr & 0x80;
    CellColours c;
    c.fg = attr & 0x0F;
    c.bg = (attr >> 4) & (style == BlinkStyle::bright ? 0x0F : 0x07);
    c.blink = bit7 && style == BlinkStyle::blink;
    return c;
}

// The SGR numbers of a palette index on a 16-colour terminal. ANSI numbers its
// colours with red in bit 0 and blue in bit 2, the PC the other way round;
// indices 8-15 are the bright colours (SGR 90-97 and 100-107).
constexpr uint8_t ansi_colour(uint8_t pc) {
    return static_cast<uint8_t>(((pc & 1) << 2) | (pc & 2) | ((pc >> 2) & 1));
}
constexpr unsigned sgr_foreground(uint8_t colour) { return (colour & 8 ? 90u : 30u) + ansi_colour(colour & 7); }
constexpr unsigned sgr_background(uint8_t colour) { return (colour & 8 ? 100u : 40u) + ansi_colour(colour & 7); }
inline constexpr unsigned sgr_blink = 5, sgr_no_blink = 25;

struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The sixteen colours of the colour text adapter, in attribute order (colour 6 is brown, not dark yellow).
inline constexpr std::array<Rgb, 16> pc_palette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

}  // namespace host
