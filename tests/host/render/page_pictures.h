// The colour pictures of a condrv web page read back: a pixel a cell, the
// backgrounds behind the screen, the foregrounds that show through the
// glyphs, and the foregrounds with the blinking characters off.
#pragma once

#include <string>
#include <string_view>

#include "tests/host/render/decoded_png.h"

struct PagePictures {
    DecodedPng bg, fg, fg_off;  // 0x0 where the page has no such picture
};

// The bytes of base64 text (up to its first character outside the alphabet).
inline std::string from_base64(std::string_view text) {
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        size_t v = digits.find(c);
        if (v == std::string_view::npos) break;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

// The PNG picture in the first data: URL after the CSS text `rule`.
inline DecodedPng page_picture(const std::string& html, std::string_view rule) {
    size_t at = html.find(rule);
    if (at == std::string::npos) return {};
    at = html.find("data:image/png;base64,", at);
    if (at == std::string::npos) return {};
    return decode_png(from_base64(std::string_view(html).substr(at + 22)));
}

inline PagePictures page_pictures(const std::string& html) {
    return {page_picture(html, "#screen{"), page_picture(html, "\npre{"), page_picture(html, "#screen.off pre{")};
}
