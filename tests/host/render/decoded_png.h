// PNG pictures read back into RGB pixels, for checking what was drawn.
#pragma once

#include <png.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/render/screen_colours.h"

namespace host {
inline void PrintTo(const Rgb& c, std::ostream* o) {
    *o << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
}  // namespace host

struct DecodedPng {
    unsigned width = 0, height = 0;  // 0 when the bytes were not a readable PNG
    std::vector<uint8_t> rgb;
    host::Rgb at(unsigned x, unsigned y) const {
        const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

inline DecodedPng decode_png(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPng d;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return d;
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return d;
    d.width = image.width;
    d.height = image.height;
    return d;
}
