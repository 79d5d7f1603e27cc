// How a picture of the screen looks, whatever draws it: a PNG picture, a web
// page (still or playing a stream) and the cut of --rows auto all take the
// one set of choices, so a picture and a page drawn alike cannot differ.
#pragma once

#include <array>
#include <cstddef>

#include "host/render/screen_colours.h"

namespace host {

// A picture's pixels are drawn 1 to this many times as wide and as tall.
inline constexpr unsigned max_picture_scale = 4;

// The height of a picture of `height` pixel rows stretched as a 4:3 screen
// showed 400 lines (--aspect dos): 6 rows for every 5, counting a part of five as five.
constexpr size_t dos_stretched_height(size_t height) { return (height * 6 + 4) / 5; }

struct PictureLook {
    BlinkStyle blink = BlinkStyle::blink;  // blink: a page blinks the characters; a still picture shows them steady
    bool cursor = false;                   // the page's cursor drawn as the adapter's underline
    bool dos_aspect = false;               // rows stretched as a 4:3 screen showed 400 lines (heights x1.2)
    unsigned scale = 1;                    // each glyph pixel drawn scale x scale (1 to max_picture_scale)
    std::array<Rgb, 16> palette = pc_palette;  // the colours of the attributes' sixteen
};

}  // namespace host
