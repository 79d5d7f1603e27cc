// Drawing the modeled screen into the user's terminal: only what changed.
#include "host/terminal/host_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/text/cp437.h"

namespace {

using host::HostScreen;
using host::ScreenFrame;

// A modeled screen of cols x rows cells.
struct Screen {
    uint16_t cols, rows;
    std::vector<uint8_t> cells;
    uint16_t cursor_col = 0, cursor_row = 0;
    bool cursor_visible = true;
    int status_row = -1;
    Screen(uint16_t c, uint16_t r) : cols(c), rows(r), cells(size_t{c} * r * 2) {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void put(uint16_t col, uint16_t row, uint8_t ch, uint8_t attr) {
        cells[(size_t{row} * cols + col) * 2] = ch;
        cells[(size_t{row} * cols + col) * 2 + 1] = attr;
    }
    ScreenFrame frame() const { return {cells, cols, rows, cursor_col, cursor_row, cursor_visible, status_row}; }
    // Every cell different: a letter and a colour from its place.
    void fill_distinct() {
        for (uint16_t r = 0; r < rows; ++r)
            for (uint16_t c = 0; c < cols; ++c) put(c, r, static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r));
    }
};

// Just enough of a terminal to follow what HostScreen sends: CUP, CUF, ED 2,
// SGR colours and blink, cursor visibility, auto-wrap off, UTF-8 text. It
// fails the test on anything else and on writes outside its size.
struct ModelTerminal {
    struct Cell {
        char32_t glyph = U' ';
        uint8_t attr = 0x07;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    int cols, rows;
    std::vector<Cell> grid;
    int col = 0, row = 0;
    uint8_t fg = 7, bg = 0;  // ANSI colour numbers, fg + 8 for bright
    bool blink = false, cursor_shown = true, wrap = true;
    ModelTerminal(int c, int r) : cols(c), rows(r), grid(size_t(c) * r) {}

    static uint8_t pc_colour(unsigned ansi) { return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1)); }
    uint8_t attr() const {
        return static_cast<uint8_t>((blink ? 0x80 : 0) | pc_colour(bg) << 4 | (fg & 8) | pc_colour(fg & 7));
    }

    void sgr(unsigned n) {
        if (n == 0) fg = 7, bg = 0, blink = false;
        else if (n == 5) blink = true;
        else if (n == 25) blink = false;
        else if (n >= 30 && n <= 37) fg = static_cast<uint8_t>(n - 30);
        else if (n >= 90 && n <= 97) fg = static_cast<uint8_t>(n - 90 + 8);
        else if (n >= 40 && n <= 47) bg = static_cast<uint8_t>(n - 40);
        else ADD_FAILURE() << "unexpected SGR " << n;
    }

    void apply(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[');
                i += 2;
                bool priv = i < s.size() && s[i] == '?';
                if (priv) ++i;
                std::vector<unsigned> p{0};
                bool any = false;
                while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
                    if (s[i] == ';') p.push_back(0);
                    else p.back() = p.back() * 10 + (s[i] - '0'), any = true;
                    ++i;
                }
                ASSERT_LT(i, s.size());
                char f = s[i++];
                if (priv) {
                    if (p[0] == 25) cursor_shown = f == 'h';
                    else if (p[0] == 7) wrap = f == 'h';
                    else ADD_FAILURE() << "unexpected private mode " << p[0];
                } else if (f == 'H') {
                    row = int(p[0] ? p[0] : 1) - 1;
                    col = int(p.size() > 1 && p[1] ? p[1] : 1) - 1;
                } else if (f == 'C') {
                    col += any ? int(p[0]) : 1;
                } else if (f == 'J') {
                    EXPECT_EQ(p[0], 2u);
                    for (Cell& c : grid) c = Cell{U' ', attr()};
                } else if (f == 'm') {
                    for (unsigned n : p) sgr(n);
                } else {
                    ADD_FAILURE() << "unexpected final " << f;
                }
                continue;
            }
            ASSERT_GE(b, 0x20) << "raw control byte sent to the terminal";
            char32_t cp;
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            cp = len == 1 ? b : b & (0xFF >> (len + 1));
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            i += len;
            ASSERT_FALSE(wrap) << "text drawn with auto-wrap on";
            ASSERT_TRUE(col >= 0 && col < cols && row >= 0 && row < rows) << "write at " << col << "," << row;
            grid[size_t(row) * cols + col] = Cell{cp, attr()};
            if (col < cols - 1) ++col;
        }
    }
};

// The terminal shows the modeled screen's top left part, cursor included.
void expect_shows(const ModelTerminal& t, const Screen& s) {
    for (int r = 0; r < std::min<int>(t.rows, s.rows); ++r)
        for (int c = 0; c < std::min<int>(t.cols, s.cols); ++c) {
            size_t i = (size_t(r) * s.cols + c) * 2;
            ModelTerminal::Cell want{host::cp437_to_unicode[s.cells[i]], s.cells[i + 1]};
            ASSERT_EQ(t.grid[size_t(r) * t.cols + c], want) << "cell " << c << "," << r;
        }
    bool inside = s.cursor_visible && s.cursor_col < t.cols && s.cursor_row < t.rows && s.cursor_col < s.cols &&
                  s.cursor_row < s.rows;
    EXPECT_EQ(t.cursor_shown, inside);
    if (inside) {
        EXPECT_EQ(t.col, s.cursor_col);
        EXPECT_EQ(t.row, s.cursor_row);
    }
}

TEST(HostScreen, FirstFrameDrawsAllThenAnUnchangedFrameSendsNothing) {
    Screen s(80, 25);
    s.put(0, 24, 0xC4, 0x71);
    HostScreen hs(80, 25);
    ModelTerminal t(80, 25);
    std::string_view first = hs.render(s.frame());
    EXPECT_TRUE(first.starts_with("\x1b[?7l\x1b[0m\x1b[2J"));
    t.apply(first);
    expect_shows(t, s);
    EXPECT_EQ(hs.render(s.frame()), "");
}

TEST(HostScreen, OneChangedCellIsOneMoveAndOneCharacter) {
    Screen s(80, 25);
    HostScreen hs(80, 25);
    hs.render(s.frame());
    s.put(10, 3, 'X', 0x1E);  // bright yellow on blue
    // Moved to row 4 column 11, colours changed, the character, then the
    // cursor back home; so small a frame leaves the cursor on.
    EXPECT_EQ(hs.render(s.frame()), "\x1b[4;11H\x1b[93;44mX\x1b[1;1H");
    s.put(11, 3, 'Y', 0x1E);  // next to it, same colours: no move, no SGR
    s.cursor_col = 12;
    s.cursor_row = 3;
    EXPECT_EQ(hs.render(s.frame()), "\x1b[4;12HY");
    // A larger frame hides the cursor while it draws.
    for (uint16_t c = 0; c < 9; ++c) s.put(c, 7, 'Z', 0x1E);
    EXPECT_EQ(hs.render(s.frame()), "\x1b[?25l\x1b[8;1HZZZZZZZZZ\x1b[4;13H\x1b[?25h");
}

TEST(HostScreen, ColoursMapToAnsiNumbersAndBlinkToSgr5) {
    struct Case {
        uint8_t attr;
        const char* sgr;
    } cases[] = {
        {0x01, "\x1b[0;34;40m"},     // blue
        {0x04, "\x1b[0;31;40m"},     // red
        {0x06, "\x1b[0;33;40m"},     // brown as yellow
        {0x0C, "\x1b[0;91;40m"},     // bright red
        {0x08, "\x1b[0;90;40m"},     // dark grey
        {0x70, "\x1b[0;30;47m"},     // black on light grey
        {0x35, "\x1b[0;35;46m"},     // magenta on cyan
        {0x9F, "\x1b[0;97;44;5m"},   // blinking white on blue
    };
    for (const Case& c : cases) {
        Screen s(1, 1);
        s.put(0, 0, 'x', c.attr);
        s.cursor_visible = false;
        HostScreen hs(80, 25);
        std::string_view out = hs.render(s.frame());
        EXPECT_NE(out.find(std::string(c.sgr) + "x"), std::string_view::npos) << int(c.attr) << ": " << out;
    }
    // From blinking to steady: only the blink part changes.
    Screen s(2, 1);
    s.put(0, 0, 'a', 0x87);
    s.put(1, 0, 'b', 0x07);
    HostScreen hs(80, 25);
    EXPECT_NE(hs.render(s.frame()).find("a\x1b[25mb"), std::string_view::npos);
}

TEST(HostScreen, Cp437GlyphsGoOutAsUtf8) {
    Screen s(4, 1);
    s.put(0, 0, 0xC4, 0x07);  // horizontal line
    s.put(1, 0, 0x01, 0x07);  // smiley, never a raw control byte
    s.put(2, 0, 0x00, 0x07);  // NUL shows as a blank
    s.put(3, 0, 0x1B, 0x07);  // ESC in the buffer is a glyph, not an escape
    s.cursor_visible = false;
    HostScreen hs(80, 25);
    EXPECT_NE(hs.render(s.frame()).find("\u2500\u263A \u2190"), std::string_view::npos);
}

// The terminal shows view_rows rows of the text area from row top and column
// left, and, when status_at >= 0, the screen's bottom row from its first
// column on that row of the terminal; the cursor where it is in that, if it is.
void expect_view(const ModelTerminal& t, const Screen& s, int top, int left, int view_rows, int status_at) {
    auto expect_cell = [&](int trow, int tcol, int srow, int scol) {
        size_t i = (size_t(srow) * s.cols + scol) * 2;
        ModelTerminal::Cell want{host::cp437_to_unicode[s.cells[i]], s.cells[i + 1]};
        ASSERT_EQ(t.grid[size_t(trow) * t.cols + tcol], want) << "terminal cell " << tcol << "," << trow;
    };
    int cols = std::min<int>(t.cols, s.cols);
    for (int r = 0; r < view_rows; ++r)
        for (int c = 0; c < cols; ++c) expect_cell(r, c, top + r, left + c);
    if (status_at >= 0)
        for (int c = 0; c < cols; ++c) expect_cell(status_at, c, s.rows - 1, c);
    int row = -1, col = -1;
    if (s.cursor_row >= top && s.cursor_row < top + view_rows && s.cursor_col >= left && s.cursor_col < left + cols) {
        row = s.cursor_row - top;
        col = s.cursor_col - left;
    } else if (status_at >= 0 && s.cursor_row == s.rows - 1 && s.cursor_col < cols) {
        row = status_at;
        col = s.cursor_col;
    }
    EXPECT_EQ(t.cursor_shown, s.cursor_visible && row >= 0);
    if (t.cursor_shown) {
        EXPECT_EQ(t.row, row);
        EXPECT_EQ(t.col, col);
    }
}

TEST(HostScreen, LargerTerminalShowsTheWholeScreenAtTheTopLeft) {
    Screen s(80, 25);
    s.fill_distinct();
    s.status_row = 24;
    s.cursor_col = 79;
    s.cursor_row = 23;
    HostScreen hs(100, 30);
    ModelTerminal t(100, 30);
    t.apply(hs.render(s.frame()));
    expect_view(t, s, 0, 0, 24, 24);
    EXPECT_FALSE(hs.status_hidden());
    for (int r = 0; r < 30; ++r)
        for (int c = r < 25 ? 80 : 0; c < 100; ++c) ASSERT_EQ(t.grid[size_t(r) * 100 + c], ModelTerminal::Cell{}) << c << "," << r;
}

// An 80 x 24 window, the size most terminals open with: the text area whole,
// the status row left to the caller (the window title).
TEST(HostScreen, OneRowShortShowsTheWholeTextAreaAndHidesTheStatusRow) {
    Screen s(80, 25);
    s.fill_distinct();
    s.status_row = 24;
    s.cursor_row = 23;
    HostScreen hs(80, 24);
    ModelTerminal t(80, 24);
    t.apply(hs.render(s.frame()));  // the model fails on any write outside 80x24
    expect_view(t, s, 0, 0, 24, -1);
    EXPECT_TRUE(hs.status_hidden());
    s.put(10, 24, '!', 0x4F);  // the status row is not shown: nothing to send
    EXPECT_EQ(hs.render(s.frame()), "");
    // A screen without a status row is all text area: the view follows the cursor instead.
    s.status_row = -1;
    s.cursor_row = 24;
    t.apply(hs.render(s.frame()));
    expect_view(t, s, 1, 0, 24, -1);
    EXPECT_FALSE(hs.status_hidden());
}

TEST(HostScreen, SmallTerminalShowsAViewThatFollowsTheCursorAboveTheStatusRow) {
    Screen s(80, 25);
    s.fill_distinct();
    s.status_row = 24;
    s.cursor_col = 50;
    s.cursor_row = 20;
    HostScreen hs(40, 10);
    ModelTerminal t(40, 10);
    t.apply(hs.render(s.frame()));
    // Nine rows of the text area, scrolled just enough to hold the cursor, then the status row.
    expect_view(t, s, 12, 11, 9, 9);
    EXPECT_EQ(hs.view_top(), 12);
    EXPECT_EQ(hs.view_left(), 11);
    EXPECT_TRUE(hs.status_hidden()) << "narrower than the screen: the status row is cut";
    s.put(70, 2, '!', 0x4F);  // outside the view: nothing to send
    EXPECT_EQ(hs.render(s.frame()), "");
    s.cursor_col = 45;  // inside the view: it stays where it is
    s.cursor_row = 14;
    t.apply(hs.render(s.frame()));
    expect_view(t, s, 12, 11, 9, 9);
    s.cursor_col = 5;  // up and left out of it: it follows
    s.cursor_row = 3;
    t.apply(hs.render(s.frame()));
    expect_view(t, s, 3, 5, 9, 9);
    s.cursor_row = 24;  // the cursor on the status row is shown there
    s.cursor_col = 2;
    t.apply(hs.render(s.frame()));
    expect_view(t, s, 3, 5, 9, 9);
    EXPECT_EQ(t.row, 9);

    // One row: the view alone.
    HostScreen one(80, 1);
    ModelTerminal t1(80, 1);
    s.cursor_row = 7;
    t1.apply(one.render(s.frame()));
    expect_view(t1, s, 7, 0, 1, -1);
    EXPECT_TRUE(one.status_hidden());
}

// Random screens, cursors and terminal sizes: what the terminal shows is
// always the view the screen reports, the cursor always in it.
TEST(HostScreen, RandomViewsKeepTheCursorInSight) {
    std::mt19937 rng(11);
    Screen s(80, 25);
    s.status_row = 24;
    HostScreen hs(80, 25);
    for (int round = 0; round < 40; ++round) {
        auto cols = static_cast<uint16_t>(20 + rng() % 70), rows = static_cast<uint16_t>(3 + rng() % 21);
        hs.set_host_size(cols, rows);
        ModelTerminal t(cols, rows);
        for (int frame = 0; frame < 20; ++frame) {
            for (int i = 0; i < 30; ++i)
                s.put(static_cast<uint16_t>(rng() % 80), static_cast<uint16_t>(rng() % 25), static_cast<uint8_t>(rng()),
                      static_cast<uint8_t>(rng()));
            s.cursor_col = static_cast<uint16_t>(rng() % 80);
            s.cursor_row = static_cast<uint16_t>(rng() % 24);
            t.apply(hs.render(s.frame()));
            EXPECT_TRUE(t.cursor_shown);
            expect_view(t, s, hs.view_top(), hs.view_left(), rows - 1, rows - 1);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(HostScreen, ResizeRedrawsEverything) {
    Screen s(80, 25);
    s.put(3, 3, '#', 0x2A);
    HostScreen hs(40, 10);
    hs.render(s.frame());
    hs.set_host_size(100, 30);
    ModelTerminal t(100, 30);
    std::string_view out = hs.render(s.frame());
    EXPECT_TRUE(out.starts_with("\x1b[?7l\x1b[0m\x1b[2J"));
    t.apply(out);
    expect_shows(t, s);
    // The modeled screen changing its width (a 40-column mode) is a full redraw too.
    Screen narrow(40, 25);
    EXPECT_TRUE(hs.render(narrow.frame()).starts_with("\x1b[?7l"));
}

TEST(HostScreen, RandomChangesKeepTheTerminalEqualToTheScreen) {
    std::mt19937 rng(8);
    Screen s(80, 25);
    HostScreen hs(80, 25);
    ModelTerminal t(80, 25);
    for (int frame = 0; frame < 300; ++frame) {
        int changes = static_cast<int>(rng() % (frame % 50 == 0 ? 2000 : 20));
        for (int i = 0; i < changes; ++i)
            s.put(static_cast<uint16_t>(rng() % 80), static_cast<uint16_t>(rng() % 25), static_cast<uint8_t>(rng()),
                  static_cast<uint8_t>(rng()));
        s.cursor_col = static_cast<uint16_t>(rng() % 90);  // sometimes outside the screen, as the BIOS allows
        s.cursor_row = static_cast<uint16_t>(rng() % 25);
        s.cursor_visible = rng() % 8 != 0;
        t.apply(hs.render(s.frame()));
        expect_shows(t, s);
        if (HasFatalFailure()) return;
    }
}

TEST(HostScreen, ShortCellBufferDrawsNothing) {
    std::vector<uint8_t> few(10);
    HostScreen hs(80, 25);
    ScreenFrame f{few, 80, 25, 0, 0, true};
    std::string_view out = hs.render(f);
    EXPECT_EQ(out.find_first_not_of("\x1b[?7l0m2J25"), std::string_view::npos) << out;
}

}  // namespace
