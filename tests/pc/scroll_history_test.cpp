// The scroll history: the ring on its own, and which scrolls of the modeled
// video BIOS put rows into it (only those of the whole text area, upward),
// by the 80-column line scroll's own path as by the general one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// The one-line scroll from the top left corner has a path of its own at 80
// columns, in moves of 16 bytes and, where the processor has them, of 32;
// with it off every scroll takes the general path. All must leave the same
// memory and the same history for every window of that shape, on screens of
// each height, other pages, a rows byte of 0, other widths and pages that run
// past the end of the memory.
TEST(ScrollHistoryShortcut, LeavesWhatTheGeneralPathLeaves) {
    struct Screen {
        const char* what;
        uint8_t rows;        // 0: the rows byte left 0 (25 rows)
        uint8_t page;
        uint8_t columns;     // poked into the BIOS data area after the mode set
        uint16_t page_size;  // 0: as the mode set leaves it
    };
    const Screen screens[] = {
        {"80x25", 25, 0, 80, 0},          {"80x50 on page 3", 50, 3, 80, 0},
        {"a rows byte of 0", 0, 0, 80, 0}, {"255 rows", 255, 0, 80, 0},
        {"40 columns", 25, 0, 40, 0},     {"132 columns", 43, 1, 132, 0},
        {"page 7 past the end of the memory", 255, 7, 80, 0xFFFF},
        {"page 7 with 100 rows in the memory", 255, 7, 80, 49200},
    };
    enum Path { general, narrow, wide, paths };
    // Every byte of the text buffer says where it is.
    std::vector<uint8_t> marks(pc::memory_size - pc::linear(pc::colour_text_segment, 0));
    for (size_t a = 0; a < marks.size(); ++a) marks[a] = static_cast<uint8_t>(a * 7 + a / 251);
    std::unique_ptr<pc::Machine> machines[paths];
    for (auto& m : machines) m = std::make_unique<pc::Machine>();
    machines[general]->set_scroll_shortcut(false);
    machines[narrow]->set_wide_moves(false);
    const int tried = machines[wide]->wide_moves() ? paths : wide;  // the processor may have no 32-byte moves
    for (const Screen& sc : screens) {
        const int rows = sc.rows == 0 ? 25 : sc.rows;
        for (int bottom : {0, 99, 100, rows - 3, rows - 2, rows - 1, rows, 255}) {
            for (int right : {78, 79, 255}) {
                if (bottom < 0 || bottom > 255) continue;
                SCOPED_TRACE(std::string(sc.what) + ", window to row " + std::to_string(bottom) + ", column " +
                             std::to_string(right));
                pc::ScrollHistory histories[paths] = {{8, 80}, {8, 80}, {8, 80}};
                for (int i = 0; i < tried; ++i) {
                    pc::Machine& m = *machines[i];
                    m.set_scroll_history(&histories[i]);
                    m.set_video_mode(3);
                    if (sc.rows == 0) m.set_bios_data_byte(pc::bda::rows_minus_one, 0);
                    else m.set_text_rows(sc.rows);
                    m.set_bios_data_byte(pc::bda::columns, sc.columns);
                    if (sc.page_size) m.set_bios_data_word(pc::bda::page_size, sc.page_size);
                    m.select_active_page(sc.page);
                    std::memcpy(m.text_buffer(), marks.data(), marks.size());
                    for (int k = 0; k < 3; ++k)
                        m.scroll_window_up(1, 0x1E, {0, 0, static_cast<uint8_t>(bottom), static_cast<uint8_t>(right)});
                }
                for (int i = narrow; i < tried; ++i) {
                    SCOPED_TRACE(i == narrow ? "16-byte moves" : "32-byte moves");
                    ASSERT_EQ(std::memcmp(machines[general]->memory().data(), machines[i]->memory().data(),
                                          pc::memory_size),
                              0);
                    ASSERT_EQ(histories[general].kept(), histories[i].kept());
                    for (size_t r = 0; r < histories[general].size(); ++r) {
                        std::span<const uint8_t> a = histories[general].row(r), b = histories[i].row(r);
                        ASSERT_EQ(a.size(), b.size());
                        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
                    }
                }
            }
        }
    }
}

}  // namespace
