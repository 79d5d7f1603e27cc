// Web pages of the screen, read as text: self-contained, one line of the
// <pre> per row with the screen's characters, the cells' colours in pictures
// of a pixel a cell, blink and the cursor as the options say. (What a browser makes of
// the page is checked in browser_page_test.cpp.)
#include <gtest/gtest.h>

#include <string_view>

#include "host/base/session.h"
#include "host/condrv/render.h"
#include "host/render/html_render.h"
#include "tests/host/render/page_pictures.h"
#include "tests/support/small_font.h"

namespace {

// An 8x16 font whose glyphs are all empty but for 'X': enough for the page's text and colours.
host::PsfFont blank_font() {
    return test_support::small_font(8, 16, [](unsigned g, unsigned y) -> uint8_t { return g == 'X' && y == 3 ? 0x18 : 0; });
}

class HtmlRender : public ::testing::Test {
protected:
    HtmlRender() : session(options()) {}
    static host::SessionOptions options() {
        host::SessionOptions o;
        o.rows = 4;
        return o;
    }
    void write(std::string_view s) { session.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    std::string page(host::HtmlOptions o = {}) { return host::render_html(session.machine(), 0, font, o); }
    // The <pre>'s lines with the tags taken out and the entities read (generated content left out).
    static std::vector<std::string> text_lines(const std::string& html) {
        size_t from = html.find("<pre>\n") + 6, to = html.find("</pre>");
        std::string body;
        bool in_tag = false;
        for (char c : html.substr(from, to - from)) {
            if (c == '<' || c == '>') in_tag = c == '<';
            else if (!in_tag) body += c;
        }
        for (auto [entity, ch] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}})
            for (size_t at = 0; (at = body.find(entity, at)) != std::string::npos; ++at)
                body.replace(at, std::string_view(entity).size(), 1, ch);
        std::vector<std::string> lines(1);
        for (char c : body) {
            if (c == '\n') lines.emplace_back();
            else lines.back().push_back(c);
        }
        return lines;
    }
    host::Session session;
    host::PsfFont font = blank_font();
};

TEST_F(HtmlRender, ThePageNeedsNothingFromOutside) {
    write("<b>&amp;</b>");
    std::string html = page();
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    // The URLs are data: URLs (the font and the colour pictures); the characters of the screen are escaped text.
    unsigned urls = 0;
    for (size_t at = 0; (at = html.find("url(", at)) != std::string::npos; ++at) {
        EXPECT_EQ(html.compare(at + 4, 5, "data:"), 0) << html.substr(at, 20);
        ++urls;
    }
    EXPECT_EQ(urls, 3u);
    for (const char* outside : {"<link", "<script src", "<img", "<iframe", "src=", "href=", "@import"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_NE(html.find("&lt;b&gt;&amp;amp;&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(text_lines(html)[0], "<b>&amp;</b>");
}

TEST_F(HtmlRender, OneLinePerRowWithTheScreensCharacters) {
    write("\x01\xb0\xdb\xff end\r\n\r\n  third");
    std::vector<std::string> lines = text_lines(page());
    ASSERT_EQ(lines.size(), 4u);
    std::string text = host::render_text(session.machine(), 0);
    EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n", text);
    host::HtmlOptions two;
    two.rows = 2;
    EXPECT_EQ(text_lines(page(two)).size(), 2u);
}

TEST_F(HtmlRender, CellsInTheirColoursAndBlanksAtTheEndAsDrawingOnly) {
    // Yellow on blue, then blanks on red to the end of the row.
    write("\x1b[1;33;44mX\x1b[0;41m\x1b[K");
    std::string html = page();
    PagePictures p = page_pictures(html);
    ASSERT_EQ(p.bg.width, 80u);
    ASSERT_EQ(p.bg.height, 4u);
    ASSERT_EQ(p.fg.width, 80u);
    EXPECT_EQ(p.fg.at(0, 0), (host::Rgb{0xff, 0xff, 0x55}));
    EXPECT_EQ(p.bg.at(0, 0), (host::Rgb{0x00, 0x00, 0xaa}));
    // The red blanks are shown but are not text: the row's text is the X alone.
    for (unsigned c = 1; c < 80; ++c) EXPECT_EQ(p.bg.at(c, 0), (host::Rgb{0xaa, 0x00, 0x00})) << c;
    EXPECT_EQ(p.bg.at(0, 1), (host::Rgb{0, 0, 0}));
    EXPECT_EQ(p.fg.at(0, 1), (host::Rgb{0xaa, 0xaa, 0xaa}));
    EXPECT_EQ(text_lines(html)[0], "X");
    EXPECT_EQ(p.fg_off.width, 0u) << "nothing blinks";
}

TEST_F(HtmlRender, BlinkAndCursorAsTheOptionsSay) {
    write("\x1b[5;31mB\x1b[0m\r\n  ");  // the cursor waits at column 2 of row 1
    host::HtmlOptions o;
    std::string blinking = page(o);
    PagePictures p = page_pictures(blinking);
    EXPECT_EQ(text_lines(blinking)[0], "B");
    EXPECT_EQ(p.fg.at(0, 0), (host::Rgb{0xaa, 0x00, 0x00}));
    EXPECT_EQ(p.bg.at(0, 0), (host::Rgb{0, 0, 0}));
    // With the screen "off" a blinking character is its background; a script switches it, unless motion is reduced.
    ASSERT_EQ(p.fg_off.width, 80u);
    EXPECT_EQ(p.fg_off.at(0, 0), (host::Rgb{0, 0, 0}));
    EXPECT_EQ(p.fg_off.at(1, 0), p.fg.at(1, 0));
    EXPECT_NE(blinking.find("<script>"), std::string::npos);
    EXPECT_NE(blinking.find("prefers-reduced-motion: reduce"), std::string::npos);
    EXPECT_EQ(blinking.find("id=cursor"), std::string::npos);
    o.look.blink = host::BlinkStyle::steady;
    std::string steady = page(o);
    EXPECT_EQ(page_pictures(steady).fg_off.width, 0u);
    EXPECT_EQ(page_pictures(steady).fg.at(0, 0), (host::Rgb{0xaa, 0x00, 0x00}));
    EXPECT_EQ(steady.find("<script>"), std::string::npos) << "nothing blinks, nothing runs";
    o.look.blink = host::BlinkStyle::bright;
    EXPECT_EQ(page_pictures(page(o)).bg.at(0, 0), (host::Rgb{0x55, 0x55, 0x55}));
    o.look.cursor = true;
    std::string with_cursor = page(o);
    EXPECT_NE(with_cursor.find("#cursor{position:absolute;left:16px;top:29px;width:8px;height:2px;background:#aaaaaa;"),
              std::string::npos);
    EXPECT_NE(with_cursor.find("</pre><div id=cursor></div>"), std::string::npos);
    EXPECT_NE(with_cursor.find("#screen.hide #cursor{visibility:hidden}"), std::string::npos);
    EXPECT_NE(with_cursor.find("<script>"), std::string::npos) << "the cursor blinks";
}

}  // namespace
