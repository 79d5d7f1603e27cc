// A console bitmap font as a TrueType font, for web pages: every set pixel of
// a glyph becomes part of a square outline (runs of pixels joined into
// rectangles), on a grid of whole units, so that at a font size of exactly
// the glyph height in CSS pixels every edge falls on a pixel boundary and a
// browser draws the glyph pixel for pixel, with nothing left to smooth.
#pragma once

#include <cstdint>
#include <string>

#include "host/render/psf_font.h"

namespace host {

struct WebFontMetrics {
    unsigned units_per_pixel = 0;  // font units in one glyph pixel
    unsigned ascent_pixels = 0;    // rows above the baseline
    unsigned descent_pixels = 0;   // rows below it; ascent + descent is the glyph height
};

// The TrueType bytes of the font's 256 CP437 glyphs, each mapped from its
// Unicode equivalent (cp437_to_unicode; where two bytes share a character,
// as 00h and 20h share the space, the higher byte's glyph). The family name is
// family; metrics, when given, receives the grid the outlines are drawn on.
std::string make_web_font(const PsfFont& font, const std::string& family, WebFontMetrics* metrics = nullptr);

}  // namespace host
