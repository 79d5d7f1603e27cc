// The scroll history: the ring on its own, and which scrolls of the modeled
// video BIOS put rows into it (only those of the whole text area, upward).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/scroll_history.h"

namespace {

using platform::Cell;
using platform::Window;

std::string text_of(const pc::ScrollHistory& h, size_t i) {
    std::string s;
    for (size_t c = 0; c < h.row(i).size() / 2; ++c) s += static_cast<char>(h.cell(i, c).ch);
    return s;
}

TEST(ScrollHistory, KeepsTheNewestRowsAndCountsWhatItDrops) {
    pc::ScrollHistory h(3, 4);
    const uint8_t rows[5][8] = {{'a', 1, 'a', 1, 'a', 1, 'a', 1}, {'b', 2, 'b', 2, 'b', 2, 'b', 2},
                                {'c', 3, 'c', 3, 'c', 3, 'c', 3}, {'d', 4, 'd', 4, 'd', 4, 'd', 4},
                                {'e', 5, 'e', 5, 'e', 5, 'e', 5}};
    for (const auto& r : rows) h.keep(r, 4);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.kept(), 5u);
    EXPECT_EQ(h.dropped(), 2u);
    EXPECT_EQ(text_of(h, 0), "cccc");
    EXPECT_EQ(text_of(h, 2), "eeee");
    EXPECT_EQ(h.cell(1, 3), (Cell{'d', 4}));
    // Past a row's width a cell reads as a blank.
    EXPECT_EQ(h.cell(1, 4), (Cell{' ', 0x07}));
    // A row wider than the ring is cut; a narrower one keeps its width.
    const uint8_t wide[12] = {'w', 7, 'w', 7, 'w', 7, 'w', 7, 'w', 7, 'w', 7};
    h.keep(wide, 6);
    h.keep(wide, 2);
    EXPECT_EQ(text_of(h, 1), "wwww");
    EXPECT_EQ(text_of(h, 2), "ww");
    h.clear();
    EXPECT_EQ(h.size(), 0u);
    EXPECT_EQ(h.kept(), 0u);

    pc::ScrollHistory none(0, 80);
    none.keep(wide, 6);
    EXPECT_EQ(none.size(), 0u);
}

struct HistoryMachine : ::testing::Test {
    std::unique_ptr<pc::Machine> owner = std::make_unique<pc::Machine>();
    pc::Machine& m = *owner;
    pc::ScrollHistory history{100, 80};

    // Every row of the 80x25 screen says its number in its first column, the
    // column in its last in an attribute of its own.
    void SetUp() override {
        m.set_scroll_history(&history);
        for (uint8_t r = 0; r < 25; ++r) {
            m.set_cursor_position(0, r, 0);
            m.write_char_attr(static_cast<uint8_t>('A' + r), r, 0, 80);
        }
    }
};

TEST_F(HistoryMachine, OnlyScrollsOfTheWholeTextAreaUpKeepRows) {
    struct Case {
        const char* what;
        bool up;
        uint8_t lines;
        Window w;
        size_t kept;
    };
    const Case cases[] = {
        {"the whole screen, one line", true, 1, {0, 0, 24, 79}, 1},
        {"the whole screen, three lines", true, 3, {0, 0, 24, 79}, 3},
        {"a window reaching past the screen", true, 1, {0, 0, 200, 200}, 1},
        {"all but the bottom row (a status line)", true, 1, {0, 0, 23, 79}, 1},
        {"more lines than the window has", true, 40, {0, 0, 24, 79}, 25},
        {"a line count of 0 clears, keeps nothing", true, 0, {0, 0, 24, 79}, 0},
        {"downward", false, 1, {0, 0, 24, 79}, 0},
        {"starting on row 1", true, 1, {1, 0, 24, 79}, 0},
        {"starting in column 1", true, 1, {0, 1, 24, 79}, 0},
        {"ending before the last column", true, 1, {0, 0, 24, 78}, 0},
        {"ending two rows above the bottom", true, 1, {0, 0, 22, 79}, 0},
        {"a box inside the screen", true, 1, {5, 10, 12, 60}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        history.clear();
        if (c.up)
            m.scroll_window_up(c.lines, 0x07, c.w);
        else
            m.scroll_window_down(c.lines, 0x07, c.w);
        ASSERT_EQ(history.size(), c.kept) << c.what;
        for (size_t i = 0; i < c.kept; ++i) {
            EXPECT_EQ(history.cell(i, 0), (Cell{static_cast<uint8_t>('A' + i), static_cast<uint8_t>(i)})) << c.what;
            EXPECT_EQ(history.row(i).size(), 160u) << c.what;
        }
    }
}

TEST_F(HistoryMachine, TeletypeOutputOnTheLastRowKeepsTheTopRow) {
    m.set_cursor_position(0, 24, 0);
    m.teletype_output('\n');
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.cell(0, 79), (Cell{'A', 0}));
    // Without a history set, nothing is kept anywhere.
    m.set_scroll_history(nullptr);
    m.teletype_output('\n');
    EXPECT_EQ(history.size(), 1u);
}

TEST_F(HistoryMachine, RowsOfAFortyColumnModeAreFortyWide) {
    m.set_video_mode(1);
    m.scroll_window_up(1, 0x07, {0, 0, 24, 39});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.row(0).size(), 80u);
}

}  // namespace
