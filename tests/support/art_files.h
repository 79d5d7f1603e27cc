// The kit's own writer of image files of cells (BinaryText, XBin, ArtWorx,
// iCEDraw), for fixtures: each file written the way the format lays it out
// (host/cell_images.cpp describes the layouts), from cells, a font and a
// palette made here, so that reading it back can be checked against them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cell_images.h"

namespace test_support {

// A 6-bit DAC level for an 8-bit one (the reader widens it back exactly).
inline uint8_t dac6(uint8_t v) { return static_cast<uint8_t>(v >> 2); }

// Cells of every character and attribute, with runs of one character, of one
// attribute and of both in every row, so that each kind of compressed run occurs.
inline host::CellImage sample_image(unsigned width, unsigned height, unsigned font_height, bool font, bool palette) {
    host::CellImage im;
    im.width = width;
    im.height = height;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c < width; ++c) {
            const unsigned zone = (c / 8) % 4;
            platform::Cell cell{next(), next()};
            if (zone == 1) cell.ch = 0xDB;                                   // one character, attributes vary
            if (zone == 2) cell.attr = static_cast<uint8_t>(0x1E + r);       // one attribute, characters vary
            if (zone == 3) cell = {0xB1, static_cast<uint8_t>(0x4F ^ r)};    // both repeat
            im.cells.push_back(cell);
        }
    if (font) {
        host::PsfFont f;
        f.width = 8;
        f.height = font_height;
        f.row_bytes = 1;
        for (unsigned g = 0; g < 256; ++g) {
            f.glyph_of[g] = static_cast<uint16_t>(g);
            for (unsigned y = 0; y < font_height; ++y) f.glyphs.push_back(static_cast<uint8_t>(g ^ (y * 0x25)));
        }
        im.font = f;
    }
    if (palette) {
        std::array<host::Rgb, 16> p{};
        for (unsigned i = 0; i < 16; ++i) {
            // Levels a 6-bit DAC has (v * 4 + v / 16 for v of 0-63), all sixteen different.
            auto level = [](unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
            p[i] = {level(63 - i * 4), level(i * 3), level((i * 11) % 64)};
        }
        im.palette = p;
    }
    return im;
}

inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

inline std::string cell_pairs(const host::CellImage& im) {
    std::string s;
    for (const platform::Cell& c : im.cells) {
        s += static_cast<char>(c.ch);
        s += static_cast<char>(c.attr);
    }
    return s;
}

inline std::string palette_bytes(const std::array<host::Rgb, 16>& p) {
    std::string s;
    for (const host::Rgb& c : p) {
        s += static_cast<char>(dac6(c.r));
        s += static_cast<char>(dac6(c.g));
        s += static_cast<char>(dac6(c.b));
    }
    return s;
}

inline std::string font_bytes(const host::PsfFont& f) { return std::string(f.glyphs.begin(), f.glyphs.end()); }

inline std::string binary_text_file(const host::CellImage& im) { return cell_pairs(im); }

// XBin runs, row by row (a run never crosses a row): both repeating when the
// next cells are one pair, else one of them repeating, else plain pairs.
inline std::string xbin_runs(const host::CellImage& im) {
    std::string s;
    for (unsigned r = 0; r < im.height; ++r) {
        unsigned c = 0;
        while (c < im.width) {
            const platform::Cell first = im.at(c, r);
            auto run_while = [&](auto same) {
                unsigned n = 1;
                while (n < 64 && c + n < im.width && same(im.at(c + n, r))) ++n;
                return n;
            };
            const unsigned both = run_while([&](platform::Cell x) { return x == first; });
            const unsigned chars = run_while([&](platform::Cell x) { return x.ch == first.ch; });
            const unsigned attrs = run_while([&](platform::Cell x) { return x.attr == first.attr; });
            if (both >= 2) {
                s += static_cast<char>(0xC0 | (both - 1));
                s += static_cast<char>(first.ch);
                s += static_cast<char>(first.attr);
                c += both;
            } else if (chars >= 3) {
                s += static_cast<char>(0x40 | (chars - 1));
                s += static_cast<char>(first.ch);
                for (unsigned i = 0; i < chars; ++i) s += static_cast<char>(im.at(c + i, r).attr);
                c += chars;
            } else if (attrs >= 3) {
                s += static_cast<char>(0x80 | (attrs - 1));
                s += static_cast<char>(first.attr);
                for (unsigned i = 0; i < attrs; ++i) s += static_cast<char>(im.at(c + i, r).ch);
                c += attrs;
            } else {
                s += static_cast<char>(0x00);  // a plain pair
                s += static_cast<char>(first.ch);
                s += static_cast<char>(first.attr);
                c += 1;
            }
        }
    }
    return s;
}

inline std::string xbin_file(const host::CellImage& im, bool compress) {
    std::string s = "XBIN\x1a";
    put16(s, im.width);
    put16(s, im.height);
    s += static_cast<char>(im.font ? im.font->height : 16);
    s += static_cast<char>((im.palette ? 0x01 : 0) | (im.font ? 0x02 : 0) | (compress ? 0x04 : 0) |
                           (im.bright_backgrounds ? 0x08 : 0));
    if (im.palette) s += palette_bytes(*im.palette);
    if (im.font) s += font_bytes(*im.font);
    s += compress ? xbin_runs(im) : cell_pairs(im);
    return s;
}

// ArtWorx keeps 64 colours; the attributes' sixteen sit where the EGA's palette registers point.
inline std::string artworx_file(const host::CellImage& im) {
    static const unsigned registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    std::string palette(64 * 3, '\0');
    const std::string sixteen = palette_bytes(*im.palette);
    for (unsigned i = 0; i < 16; ++i) palette.replace(registers[i] * 3, 3, sixteen.substr(i * 3, 3));
    return std::string(1, '\x01') + palette + font_bytes(*im.font) + cell_pairs(im);
}

// iCEDraw: runs of four or more equal cells as 01h 00h COUNT PAIR; a cell 01h 00h is always a run.
inline std::string icedraw_file(const host::CellImage& im) {
    std::string s = std::string("\x04", 1) + "1.4";
    put16(s, 0);
    put16(s, 0);
    put16(s, im.width - 1);
    put16(s, im.height - 1);
    for (size_t i = 0; i < im.cells.size();) {
        size_t n = 1;
        while (i + n < im.cells.size() && im.cells[i + n] == im.cells[i] && n < 1000) ++n;
        const bool escape = im.cells[i].ch == 1 && im.cells[i].attr == 0;
        if (n >= 4 || escape) {
            s += std::string("\x01\x00", 2);
            put16(s, static_cast<unsigned>(n));
            s += static_cast<char>(im.cells[i].ch);
            s += static_cast<char>(im.cells[i].attr);
        } else {
            n = 1;
            s += static_cast<char>(im.cells[i].ch);
            s += static_cast<char>(im.cells[i].attr);
        }
        i += n;
    }
    return s + font_bytes(*im.font) + palette_bytes(*im.palette);
}

}  // namespace test_support
