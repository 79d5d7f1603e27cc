// The fonts art asks for by name: which font each name gives, the CP437
// fonts of 14 and 8 rows made from code page 850's (every character there,
// lines that join), and 9-pixel cells as the VGA draws them.
#include <gtest/gtest.h>

#include "host/render/art_fonts.h"

namespace {

struct Named {
    const char* name;
    bool known;
    unsigned code_page, height;
};

TEST(ArtFonts, NamesGiveCodePageAndHeight) {
    const Named cases[] = {
        {"IBM VGA", true, 437, 16},     {"IBM VGA50", true, 437, 8},     {"IBM EGA", true, 437, 14},
        {"IBM EGA43", true, 437, 8},    {"IBM VGA 850", true, 850, 16},  {"IBM EGA 865", true, 865, 14},
        {"IBM VGA50 857", true, 857, 8}, {"IBM VGA 866", true, 866, 16},
        // No font for these: an Amiga font, the 8x19 mode, a code page or height console-data lacks, junk.
        {"Amiga Topaz 2+", false, 0, 0}, {"IBM VGA25G", false, 0, 0},    {"IBM VGA 999", false, 0, 0},
        {"IBM VGA50 866", false, 0, 0},  {"IBM VGA 85x", false, 0, 0},   {"IBM VGA ", false, 0, 0},
        {"IBM VGA 1234567", false, 0, 0}, {"ibm vga", false, 0, 0},     {"", false, 0, 0},
    };
    for (const Named& c : cases) {
        std::optional<host::ArtFont> f = host::art_font_named(c.name);
        ASSERT_EQ(f.has_value(), c.known) << c.name;
        if (!f) continue;
        EXPECT_EQ(f->code_page, c.code_page) << c.name;
        EXPECT_EQ(f->height, c.height) << c.name;
    }
}

host::PsfFont load(unsigned code_page, unsigned height) {
    std::string error;
    std::optional<host::PsfFont> f = host::load_art_font({code_page, height}, error);
    EXPECT_TRUE(f) << error;
    return f.value_or(host::PsfFont{});
}

uint8_t row_of(const host::PsfFont& f, uint8_t ch, unsigned y) {
    return f.glyphs[(size_t{f.glyph_of[ch]} * f.height + y) * f.row_bytes];
}

TEST(ArtFonts, Cp437FontsOf14And8RowsComeFromCodePage850) {
    for (unsigned height : {14u, 8u}) {
        SCOPED_TRACE("height " + std::to_string(height));
        host::PsfFont cp437 = load(437, height), cp850 = load(850, height);
        ASSERT_EQ(cp437.height, height);
        ASSERT_EQ(cp437.width, 8u);
        for (unsigned y = 0; y < height; ++y) {
            // Shared characters are code page 850's glyphs, wherever 850 keeps them.
            EXPECT_EQ(row_of(cp437, 'A', y), row_of(cp850, 'A', y));
            EXPECT_EQ(row_of(cp437, 0xC4, y), row_of(cp850, 0xC4, y));   // ─ at the same place
            EXPECT_EQ(row_of(cp437, 0x9B, y), row_of(cp850, 0xBD, y));   // ¢, at BDh in 850
            EXPECT_EQ(row_of(cp437, 0xDD, y), 0xF0) << "▌ is the left half";
        }
        // Every character 850 lacks is drawn: none of these is blank.
        for (uint8_t ch : {0x9E, 0xA9, 0xB5, 0xD8, 0xDD, 0xDE, 0xE0, 0xE4, 0xEA, 0xF0, 0xFB, 0xFC}) {
            unsigned set = 0;
            for (unsigned y = 0; y < height; ++y) set |= row_of(cp437, ch, y);
            EXPECT_NE(set, 0u) << std::hex << unsigned(ch);
        }
        // Lines join: in every box-drawing character (B3h-DAh), a stroke that meets
        // the cell's left or right edge is on a row of ─ or ═, and one that meets its
        // top or bottom edge is in a column of │ or ║.
        std::vector<bool> line_row(height);
        for (unsigned y = 0; y < height; ++y) line_row[y] = row_of(cp850, 0xC4, y) || row_of(cp850, 0xCD, y);
        const uint8_t line_columns = row_of(cp850, 0xB3, 0) | row_of(cp850, 0xBA, 0);
        for (unsigned ch = 0xB3; ch <= 0xDA; ++ch) {
            for (unsigned y = 0; y < height; ++y) {
                uint8_t r = row_of(cp437, uint8_t(ch), y);
                if (r & 0x81) {
                    EXPECT_TRUE(line_row[y]) << std::hex << ch << " row " << std::dec << y;
                }
            }
            for (unsigned y : {0u, height - 1})
                EXPECT_EQ(row_of(cp437, uint8_t(ch), y) & ~line_columns, 0) << std::hex << ch << " edge row " << y;
        }
    }
}

TEST(ArtFonts, NinePixelCellsRepeatTheEighthColumnOnlyForC0ToDF) {
    const host::PsfFont eight = load(437, 16);
    const host::PsfFont f = host::nine_pixel_cells(eight);
    ASSERT_EQ(f.width, 9u);
    auto ninth = [&](uint8_t ch, unsigned y) { return f.pixel(ch, 8, y); };
    auto eighth = [&](uint8_t ch, unsigned y) { return f.pixel(ch, 7, y); };
    bool line_seen = false, a_seen = false;
    for (unsigned y = 0; y < f.height; ++y) {
        EXPECT_EQ(ninth(0xC4, y), eighth(0xC4, y)) << "─ joins, row " << y;  // ─
        EXPECT_EQ(ninth(0xDB, y), true) << "█ row " << y;
        EXPECT_FALSE(ninth('A', y)) << "A row " << y;
        EXPECT_FALSE(ninth(0xB3, y)) << "│ (below C0h) row " << y;
        EXPECT_FALSE(ninth(0xE0, y)) << "α (past DFh) row " << y;
        line_seen |= eighth(0xC4, y);
        a_seen |= eighth('A', y) || f.pixel('A', 6, y);
        for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(f.pixel('A', x, y), eight.pixel('A', x, y));
    }
    EXPECT_TRUE(line_seen);
    EXPECT_TRUE(a_seen);
}

}  // namespace
