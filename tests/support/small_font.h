// A font made in the test, for renderers and image files: 256 glyphs of
// width (at most 8) by height pixels, each CP437 byte drawn by the glyph of
// its own index, every row blank unless row(glyph, y) gives its pixels
// (leftmost in bit 7).
#pragma once

#include <cstdint>
#include <functional>

#include "host/render/psf_font.h"

namespace test_support {

inline host::PsfFont small_font(unsigned width, unsigned height,
                                const std::function<uint8_t(unsigned glyph, unsigned y)>& row = {}) {
    host::PsfFont f;
    f.width = width;
    f.height = height;
    f.row_bytes = 1;
    f.glyphs.assign(size_t{256} * height, 0);
    for (unsigned g = 0; g < 256; ++g) {
        f.glyph_of[g] = static_cast<uint16_t>(g);
        if (row)
            for (unsigned y = 0; y < height; ++y) f.glyphs[size_t{g} * height + y] = row(g, y);
    }
    return f;
}

}  // namespace test_support
