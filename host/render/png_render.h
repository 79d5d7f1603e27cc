// The modeled screen as a PNG picture: each cell drawn with a console bitmap
// font in the sixteen colours of the colour text adapter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/render/picture_look.h"
#include "host/render/psf_font.h"
#include "host/render/screen_colours.h"
#include "pc/machine.h"
#include "pc/scroll_history.h"

namespace host {

struct PngOptions {
    PictureLook look;                            // a still picture shows blink as steady
    unsigned rows = 0;                           // rows drawn from the top; 0: every displayed row
    const pc::ScrollHistory* history = nullptr;  // rows drawn above the page's, oldest first
};

// Packed rows of 4-bit palette indexes (two pixels a byte, the first in the
// high nibble; stride bytes a row) as PNG bytes with the sixteen colours.
// On failure returns false and sets error.
bool encode_palette_png(const std::vector<uint8_t>& pixels, unsigned width, unsigned height, size_t stride,
                        const std::array<Rgb, 16>& colours, std::string& out, std::string& error);

// Renders the displayed rows of a page (or the first options.rows), one font glyph per cell, into PNG
// bytes (a 16-colour palette image). On failure returns false and sets error.
bool render_png(const pc::Machine& m, uint8_t page, const PsfFont& font, const PngOptions& options,
                std::string& png, std::string& error);

}  // namespace host
