// Pictures of the screen: PNG cells drawn from the font in the adapter's
// colours, the three ways of showing the blink bit (also in coloured text),
// and the underline cursor.
#include <gtest/gtest.h>

#include "host/base/session.h"
#include "host/condrv/render.h"
#include "host/render/png_render.h"
#include "tests/host/render/decoded_png.h"
#include "tests/support/small_font.h"

namespace {

// A 2x3 font: glyph 'X' has its top-left pixel set, the full block all pixels; the rest are blank.
host::PsfFont tiny_font() {
    return test_support::small_font(2, 3, [](unsigned g, unsigned y) -> uint8_t {
        if (g == 0xDB) return 0xC0;
        return g == 'X' && y == 0 ? 0x80 : 0;
    });
}

host::Rgb colour(unsigned i) { return host::pc_palette[i]; }

class PngRender : public ::testing::Test {
protected:
    PngRender() : session(options()) {}
    static host::SessionOptions options() {
        host::SessionOptions o;
        o.rows = 3;
        return o;
    }
    void put(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr) {
        session.machine().set_cursor_position(0, row, col);
        session.machine().write_char_attr(ch, attr, 0, 1);
    }
    DecodedPng render(host::PngOptions o = {}) {
        std::string png, error;
        EXPECT_TRUE(host::render_png(session.machine(), 0, font, o, png, error)) << error;
        return decode_png(png);
    }
    host::Session session;
    host::PsfFont font = tiny_font();
};

TEST_F(PngRender, CellsTakeGlyphsAndColours) {
    put(0, 0, 'X', 0x1E);  // yellow on blue
    put(2, 79, 0xDB, 0x04);
    DecodedPng d = render();
    ASSERT_EQ(d.width, 160u);
    ASSERT_EQ(d.height, 9u);
    EXPECT_EQ(d.at(0, 0), colour(14));
    EXPECT_EQ(d.at(1, 0), colour(1));
    EXPECT_EQ(d.at(0, 1), colour(1));
    // Last cell of the last row: the full block in red, all six pixels.
    for (unsigned y = 6; y < 9; ++y) {
        EXPECT_EQ(d.at(158, y), colour(4));
        EXPECT_EQ(d.at(159, y), colour(4));
    }
    // A cleared cell is grey on black: blank glyph, black.
    EXPECT_EQ(d.at(2, 0), colour(0));
    EXPECT_EQ(colour(6), (host::Rgb{0xAA, 0x55, 0x00})) << "colour 6 is brown";
}

TEST_F(PngRender, BlinkBitAsSteadyOrBrightBackground) {
    put(0, 0, 'X', 0x9E);  // blink, blue background, yellow
    host::PngOptions o;
    for (host::BlinkStyle style : {host::BlinkStyle::blink, host::BlinkStyle::steady}) {
        o.look.blink = style;
        DecodedPng d = render(o);
        EXPECT_EQ(d.at(0, 0), colour(14));
        EXPECT_EQ(d.at(1, 0), colour(1));
    }
    o.look.blink = host::BlinkStyle::bright;
    DecodedPng d = render(o);
    EXPECT_EQ(d.at(0, 0), colour(14));
    EXPECT_EQ(d.at(1, 0), colour(9));
}

TEST_F(PngRender, CursorIsAnUnderlineInTheForeground) {
    put(1, 3, ' ', 0x4A);  // light green on red; the BIOS cursor stays at row 1, column 3
    host::PngOptions o;
    DecodedPng plain = render(o);
    EXPECT_EQ(plain.at(6, 3 + 1), colour(4));
    o.look.cursor = true;
    DecodedPng d = render(o);
    // A 3-line cell: the underline is its middle line (the two lines above the last).
    EXPECT_EQ(d.at(6, 3), colour(10));
    EXPECT_EQ(d.at(7, 4), colour(10));
    EXPECT_EQ(d.at(6, 5), colour(4));
    EXPECT_EQ(d.at(5, 3), colour(0)) << "only the cursor's cell";
}

TEST_F(PngRender, CursorOffTheScreenIsNotDrawn) {
    session.machine().set_cursor_position(0, 7, 90);
    host::PngOptions o;
    o.look.cursor = true;
    DecodedPng d = render(o);
    EXPECT_EQ(d.width, 160u);
}

TEST_F(PngRender, TallScreensAreDrawnWhole) {
    host::SessionOptions o;
    o.rows = 255;
    host::Session tall(o);
    tall.machine().set_cursor_position(0, 254, 0);
    tall.machine().write_char_attr(0xDB, 0x0F, 0, 1);
    std::string png, error;
    ASSERT_TRUE(host::render_png(tall.machine(), 0, font, {}, png, error)) << error;
    DecodedPng d = decode_png(png);
    ASSERT_EQ(d.height, 255u * 3);
    EXPECT_EQ(d.at(0, 254 * 3), colour(15));
}

TEST(AnsiRender, BlinkStyles) {
    host::Session s;
    s.machine().set_cursor_position(0, 0, 0);
    s.machine().write_char_attr('A', 0xC7, 0, 1);  // blink, red background, grey
    auto first_sgr = [&](host::BlinkStyle style) {
        std::string out = host::render_ansi(s.machine(), 0, style);
        return out.substr(0, out.find('m') + 1);
    };
    EXPECT_EQ(first_sgr(host::BlinkStyle::blink), "\x1b[0;37;41;5m");
    EXPECT_EQ(first_sgr(host::BlinkStyle::steady), "\x1b[0;37;41m");
    EXPECT_EQ(first_sgr(host::BlinkStyle::bright), "\x1b[0;37;101m");
}

}  // namespace
