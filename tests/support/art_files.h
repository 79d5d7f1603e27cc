// The kit's own writer of image files of cells (BinaryText, XBin, ArtWorx,
// iCEDraw), for fixtures: each file written the way the format lays it out
// (host/art/cell_images.cpp describes the layouts), from cells, a font and a
// palette made here, so that reading it back can be checked against them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/art/cell_images.h"
#include "tests/support/small_font.h"

namespace test_support {

// A 6-bit DAC level for an 8-bit one (the reader widens it back exactly).
inline uint8_t dac6(uint8_t v) { return static_cast<uint8_t>(v >> 2); }

// Cells of every character and attribute, with runs of one character, of one
// attribute and of both in every row, so that each kind of compressed run occurs.
inline host::CellImage sample_image(unsigned width, unsigned height, unsigned font_height, bool font, bool palette) {
    host::CellImage im;
    im.width = width;
    im.height = height;
    // The fixed seed makes the cells repeatable: two calls with the same arguments build the same
    // image, so a test can compare a file read back with a fresh sample.
    uint32_t seed = 12345;
    // A linear congruential step in wrapping 32-bit arithmetic. Bits 16 to 23 are taken because
    // the low bits of such a generator repeat after very short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c < width; ++c) {
            // Bands of eight columns, repeating every 32: columns 0-7 keep their random cells,
            // then come the three patterns below. An image needs more than 24 columns to hold all
            // four.
            const unsigned zone = (c / 8) % 4;
            // Both draws are made even where a band overwrites them, so the random sequence
            // depends only on the cell's position. Braces fix the order: character first, then
            // attribute.
            platform::Cell cell{next(), next()};
            if (zone == 1) cell.ch = 0xDB;                                   // one character, attributes vary
            if (zone == 2) cell.attr = static_cast<uint8_t>(0x1E + r);       // one attribute, characters vary
            if (zone == 3) cell = {0xB1, static_cast<uint8_t>(0x4F ^ r)};    // both repeat
            im.cells.push_back(cell);
        }
    // Each row byte mixes both arguments, so a glyph or row read from the wrong place shows up: g
    // 3 and y 2 give 0x03 ^ 0x4A = 0x49.
    if (font)
        im.font = small_font(8, font_height, [](unsigned g, unsigned y) { return static_cast<uint8_t>(g ^ (y * 0x25)); });
    if (palette) {
        std::array<host::Rgb, 16> p{};
        for (unsigned i = 0; i < 16; ++i) {
            // Levels a 6-bit DAC has (v * 4 + v / 16 for v of 0-63), all sixteen different.
            auto level = [](unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
            // The three ramps stay within 0-63 for all sixteen entries. Entry 1 takes levels 59, 3
            // and 11, which widen to 239, 12 and 44; dac6 turns them back into 59, 3 and 11.
            p[i] = {level(63 - i * 4), level(i * 3), level((i * 11) % 64)};
        }
        im.palette = p;
    }
    return im;
}

// Low byte first whatever the host's byte order: 80 becomes 50h 00h. Bits above the sixteenth are
// dropped.
inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// Character then attribute for each cell, in the order of im.cells, with no row separators: 80 by
// 4 cells make 640 bytes.
inline std::string cell_pairs(const host::CellImage& im) {
    std::string s;
    for (const platform::Cell& c : im.cells) {
        s += static_cast<char>(c.ch);
        s += static_cast<char>(c.attr);
    }
    return s;
}

// 48 bytes, red, green and blue for each entry. The two low bits of each channel are lost, so only
// colours a 6-bit DAC can show survive a round trip.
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

// The bytes carry neither width nor height, so a test has to compare those by other means.
inline std::string binary_text_file(const host::CellImage& im) { return cell_pairs(im); }

// XBin runs, row by row (a run never crosses a row): both repeating when the
// next cells are one pair, else one of them repeating, else plain pairs.
inline std::string xbin_runs(const host::CellImage& im) {
    std::string s;
    for (unsigned r = 0; r < im.height; ++r) {
        unsigned c = 0;
        while (c < im.width) {
            const platform::Cell first = im.at(c, r);
            // Length of the run starting at c, the first cell counting untested. It stops at 64
            // because the run byte keeps the length less one in its low six bits, and at the row's
            // end.
            auto run_while = [&](auto same) {
                unsigned n = 1;
                while (n < 64 && c + n < im.width && same(im.at(c + n, r))) ++n;
                return n;
            };
            const unsigned both = run_while([&](platform::Cell x) { return x == first; });
            const unsigned chars = run_while([&](platform::Cell x) { return x.ch == first.ch; });
            const unsigned attrs = run_while([&](platform::Cell x) { return x.attr == first.attr; });
            // Tested first, since a run of equal pairs is also a run of one character and of one
            // attribute. Eight equal cells become C7h and one pair: 3 bytes for 16.
            if (both >= 2) {
                s += static_cast<char>(0xC0 | (both - 1));
                s += static_cast<char>(first.ch);
                s += static_cast<char>(first.attr);
                c += both;
            } else if (chars >= 3) {
                // Eight cells of one character become 47h, the character and eight attributes: 10
                // bytes for 16.
                s += static_cast<char>(0x40 | (chars - 1));
                s += static_cast<char>(first.ch);
                for (unsigned i = 0; i < chars; ++i) s += static_cast<char>(im.at(c + i, r).attr);
                c += chars;
            } else if (attrs >= 3) {
                // The mirror case: eight cells of one attribute start with 87h, then the attribute
                // and eight characters.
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

// The header is 11 bytes: width at offset 5, height at 7, font height at 9, flags at 10.
// damaged_files patches and cuts at these offsets, so a change here must be carried there.
inline std::string xbin_file(const host::CellImage& im, bool compress) {
    std::string s = "XBIN\x1a";
    put16(s, im.width);
    put16(s, im.height);
    s += static_cast<char>(im.font ? im.font->height : 16);
    // An absent palette or font is left out entirely, so these bits are what tells where the cells
    // start. Palette, font and compression together give 07h.
    s += static_cast<char>((im.palette ? 0x01 : 0) | (im.font ? 0x02 : 0) | (compress ? 0x04 : 0) |
                           (im.bright_backgrounds ? 0x08 : 0));
    if (im.palette) s += palette_bytes(*im.palette);
    if (im.font) s += font_bytes(*im.font);
    s += compress ? xbin_runs(im) : cell_pairs(im);
    return s;
}

// ArtWorx keeps 64 colours; the attributes' sixteen sit where the EGA's palette registers point.
inline std::string artworx_file(const host::CellImage& im) {
    // The image must have both a palette and a font, which are dereferenced unchecked. Colour 6
    // goes to entry 20, byte 60 of the palette; colour 8 to entry 56, byte 168.
    static const unsigned registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    std::string palette(64 * 3, '\0');
    const std::string sixteen = palette_bytes(*im.palette);
    // Three bytes replace three, so the block stays 192 bytes long and the 48 entries no attribute
    // uses stay zero.
    for (unsigned i = 0; i < 16; ++i) palette.replace(registers[i] * 3, 3, sixteen.substr(i * 3, 3));
    return std::string(1, '\x01') + palette + font_bytes(*im.font) + cell_pairs(im);
}

// iCEDraw: runs of four or more equal cells as 01h 00h COUNT PAIR; a cell 01h 00h is always a run.
inline std::string icedraw_file(const host::CellImage& im) {
    // The digits are a separate literal because a hex escape would swallow the "1" after it.
    std::string s = std::string("\x04", 1) + "1.4";
    put16(s, 0);
    put16(s, 0);
    // The corners are inclusive: 80 by 4 cells from 0, 0 end at 79, 3. A width or height of zero
    // would wrap to FFFFh.
    put16(s, im.width - 1);
    put16(s, im.height - 1);
    for (size_t i = 0; i < im.cells.size();) {
        size_t n = 1;
        while (i + n < im.cells.size() && im.cells[i + n] == im.cells[i] && n < 1000) ++n;
        const bool escape = im.cells[i].ch == 1 && im.cells[i].attr == 0;
        // A run takes six bytes, so it saves space only from four cells up. The marker pair itself
        // must be escaped even when alone: 01 00 01 00 01 00. Runs may cross rows here, and 2500
        // equal cells split into 1000, 1000 and 500.
        if (n >= 4 || escape) {
            s += std::string("\x01\x00", 2);
            put16(s, static_cast<unsigned>(n));
            s += static_cast<char>(im.cells[i].ch);
            s += static_cast<char>(im.cells[i].attr);
        } else {
            // Two or three equal cells are written one at a time; the next pass measures again
            // from the following cell.
            n = 1;
            s += static_cast<char>(im.cells[i].ch);
            s += static_cast<char>(im.cells[i].attr);
        }
        i += n;
    }
    // Font and palette close the file, 4096 + 48 = 4144 bytes with a 16-row font, which is the
    // tail damaged_files appends to its handmade cells. Both must be present.
    return s + font_bytes(*im.font) + palette_bytes(*im.palette);
}

// Damaged files of each kind, with a part of the line their reader gives.
struct DamagedFile {
    host::ImageKind kind;
    std::string bytes;
    std::string reason;
};

inline std::vector<DamagedFile> damaged_files() {
    // The offsets below rest on this sample: 320 cells, a 48-byte palette and a 4096-byte font.
    // XBin cells therefore start at 11 + 48 + 4096, and ArtWorx cells at 1 + 192 + 4096 = 4289.
    const host::CellImage im = sample_image(80, 4, 16, true, true);
    const std::string xb = test_support::xbin_file(im, false), xbc = test_support::xbin_file(im, true);
    const std::string adf = test_support::artworx_file(im), idf = test_support::icedraw_file(im);
    // Overwrites bytes in a copy, leaving the original for the next entry. A plain literal ends at
    // its first zero, so "\x08\x00" patches only the low byte, which is enough where the high byte
    // is already zero; other zeros need an explicit length.
    auto with = [](std::string s, size_t at, std::string bytes) { return s.replace(at, bytes.size(), bytes); };
    // Some entries lie about size instead of being cut: height 8 over cells for 4 rows, two runs
    // of 64 in an 80-cell image, or 70 iCEDraw runs of 65535, claiming 4587450 cells in 420 bytes.
    return {
        {host::ImageKind::binary_text, "", "no cells"},
        {host::ImageKind::binary_text, "A", "odd number"},
        {host::ImageKind::binary_text, "A\x07" "B", "odd number"},
        {host::ImageKind::binary_text, std::string(161, 'x'), "odd number"},
        {host::ImageKind::binary_text, std::string(4001, 'x'), "odd number"},
        {host::ImageKind::binary_text, "\x1a", "no cells"},
        {host::ImageKind::binary_text, "A\x07" "B\x07" "C", "odd number"},
        {host::ImageKind::binary_text, std::string(3, '\0'), "odd number"},
        {host::ImageKind::binary_text, std::string(2 * host::max_image_cells + 2, ' '), "more than"},
        {host::ImageKind::binary_text, "x\x1a" "y", "odd number"},
        {host::ImageKind::xbin, "", "not an XBin"},
        {host::ImageKind::xbin, "XBIN\x1a\x50", "cut short"},
        {host::ImageKind::xbin, "XBIT" + xb.substr(4), "not an XBin"},
        {host::ImageKind::xbin, with(xb, 5, std::string("\0\0", 2)), "no image"},
        {host::ImageKind::xbin, with(xb, 5, "\xff\xff\xff\xff"), "more than"},
        {host::ImageKind::xbin, xb.substr(0, 11 + 20), "palette is cut short"},
        {host::ImageKind::xbin, xb.substr(0, 11 + 48 + 4000), "font is cut short"},
        {host::ImageKind::xbin, with(xb, 9, std::string("\0", 1)), "font of 0 rows"},
        {host::ImageKind::xbin, with(xb, 9, "\x21"), "font of 33 rows"},
        {host::ImageKind::xbin, xb.substr(0, xb.size() - 1), "cells end after 319 cells of 320"},
        {host::ImageKind::xbin, xbc.substr(0, xbc.size() - 1), "compressed cells end"},
        {host::ImageKind::xbin, with(xbc, 7, "\x08\x00"), "compressed cells end after"},
        {host::ImageKind::xbin, with(xbc, 7, "\x01\x00").substr(0, 11 + 48 + 4096) + "\xff\x41\x07\xff\x41\x07",
         "a run of 64 cells at cell 64 passes the image's end"},
        {host::ImageKind::artworx, "", "shorter"},
        {host::ImageKind::artworx, adf.substr(0, 4288), "shorter"},
        {host::ImageKind::artworx, adf.substr(0, 4289), "no cells"},
        {host::ImageKind::artworx, with(adf, 0, "\x02"), "version 2"},
        {host::ImageKind::artworx, adf.substr(0, adf.size() - 1), "odd number"},
        {host::ImageKind::artworx, adf + "x", "odd number"},
        {host::ImageKind::artworx, with(adf, 0, std::string("\0", 1)), "version 0"},
        {host::ImageKind::artworx, adf.substr(0, 4290), "odd number"},
        {host::ImageKind::artworx, adf.substr(0, 4300) + "xy", "odd number"},
        {host::ImageKind::artworx, std::string(1, '\x01'), "shorter"},
        {host::ImageKind::icedraw, "", "not an iCEDraw"},
        {host::ImageKind::icedraw, "\x04" "1.3" + idf.substr(4), "not an iCEDraw"},
        {host::ImageKind::icedraw, idf.substr(0, 11), "not an iCEDraw"},
        {host::ImageKind::icedraw, with(idf, 4, "\x64\x00"), "left of its left edge"},
        {host::ImageKind::icedraw, idf.substr(0, 4000), "shorter"},
        {host::ImageKind::icedraw, idf.substr(0, 12) + std::string(4144, '\0'), "no cells"},
        {host::ImageKind::icedraw, idf.substr(0, 12) + "A\x07" "B" + std::string(4144, '\0'), "half a cell"},
        {host::ImageKind::icedraw, idf.substr(0, 12) + std::string("\x01\x00\x05\x00", 4) + std::string(4144, '\0'), "inside a run"},
        {host::ImageKind::icedraw, idf.substr(0, 12) + std::string("\x01\x00\x00\x00\x41\x07", 6) + std::string(4144, '\0'), "no cells"},
        {host::ImageKind::icedraw, idf.substr(0, 12) + [] { std::string r; for (int i = 0; i < 70; ++i) r += std::string("\x01\x00\xff\xff\x41\x07", 6); return r; }() + std::string(4144, '\0'), "more than"},
    };
}

inline const char* extension_of(host::ImageKind kind) {
    // No default label, so a compiler can warn when a new kind is not handled; none leaves the
    // switch for the fallback.
    switch (kind) {
    case host::ImageKind::binary_text: return ".bin";
    case host::ImageKind::xbin: return ".xb";
    case host::ImageKind::artworx: return ".adf";
    case host::ImageKind::icedraw: return ".idf";
    case host::ImageKind::none: break;
    }
    return ".ans";
}

}  // namespace test_support
