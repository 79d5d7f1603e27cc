// The modeled PC: video BIOS functions on the BIOS data area and text buffer,
// the keyboard buffer, and interrupt vectors that reach host routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "pc/machine.h"

namespace {

using platform::Cell;
using platform::CursorPosition;
using platform::VideoFunction;

struct MachineTest : ::testing::Test {
    std::unique_ptr<pc::Machine> owner = std::make_unique<pc::Machine>();
    pc::Machine& m = *owner;

    void put(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr = 0x07) {
        m.set_cursor_position(0, row, col);
        m.write_char_attr(ch, attr, 0, 1);
    }
};

TEST_F(MachineTest, ModesHaveTheirColumnCountsAndClearTheScreen) {
    const uint8_t expected[] = {40, 40, 80, 80, 40, 40, 80};
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        put(3, 3, 'x');
        m.set_video_mode(mode);
        auto info = m.read_video_mode();
        EXPECT_EQ(info.columns, expected[mode]) << int(mode);
        EXPECT_EQ(info.mode, mode);
        EXPECT_EQ(info.active_page, 0);
        EXPECT_EQ(m.bios_data_byte(pc::bda::rows_minus_one), 24);
        EXPECT_EQ(m.cell(0, 3, 3), (Cell{' ', 0x07}));
    }
}

TEST_F(MachineTest, CgaAdapterLeavesTheRowsByteZero) {
    auto cga = std::make_unique<pc::Machine>(pc::MachineConfig{.maintains_rows_byte = false});
    cga->set_video_mode(3);
    EXPECT_EQ(cga->bios_data_byte(pc::bda::rows_minus_one), 0);
    EXPECT_EQ(cga->display_rows(), 25);
}

TEST_F(MachineTest, EachPageKeepsItsOwnCursor) {
    for (uint8_t p = 0; p < 8; ++p) m.set_cursor_position(p, p, static_cast<uint8_t>(10 + p));
    for (uint8_t p = 0; p < 8; ++p) EXPECT_EQ(m.read_cursor_position(p), (CursorPosition{uint8_t(10 + p), p}));
    m.select_active_page(1);
    EXPECT_EQ(m.read_video_mode().active_page, 1);
}

TEST_F(MachineTest, WriteCharAttrRunsAlongTheRowAndLeavesTheCursor) {
    m.set_cursor_position(0, 2, 78);
    m.write_char_attr('z', 0x1F, 0, 3);
    EXPECT_EQ(m.cell(0, 2, 78), (Cell{'z', 0x1F}));
    EXPECT_EQ(m.cell(0, 2, 79), (Cell{'z', 0x1F}));
    EXPECT_EQ(m.cell(0, 3, 0), (Cell{'z', 0x1F}));  // runs on into the next row
    EXPECT_EQ(m.read_cursor_position(0), (CursorPosition{78, 2}));
    m.write_char_only('q', 0, 2);
    EXPECT_EQ(m.cell(0, 2, 78), (Cell{'q', 0x1F}));  // attribute kept
    EXPECT_EQ(m.read_char_attr(0), (Cell{'q', 0x1F}));
}

TEST_F(MachineTest, ScrollMovesTheWindowAndBlanksInTheFillAttribute) {
    for (uint8_t r = 0; r < 5; ++r) put(r, 1, static_cast<uint8_t>('a' + r));
    m.scroll_window_up(1, 0x4E, {1, 1, 3, 2});
    EXPECT_EQ(m.cell(0, 0, 1).ch, 'a');  // outside the window
    EXPECT_EQ(m.cell(0, 1, 1).ch, 'c');
    EXPECT_EQ(m.cell(0, 2, 1).ch, 'd');
    EXPECT_EQ(m.cell(0, 3, 1), (Cell{' ', 0x4E}));
    EXPECT_EQ(m.cell(0, 4, 1).ch, 'e');
    m.scroll_window_down(2, 0x17, {0, 1, 4, 1});
    EXPECT_EQ(m.cell(0, 0, 1), (Cell{' ', 0x17}));
    EXPECT_EQ(m.cell(0, 1, 1), (Cell{' ', 0x17}));
    EXPECT_EQ(m.cell(0, 2, 1).ch, 'a');
    EXPECT_EQ(m.cell(0, 4, 1).ch, 'd');
    m.scroll_window_up(0, 0x70, {0, 0, 255, 255});  // 0 lines: the whole (cut) window is blanked
    EXPECT_EQ(m.cell(0, 24, 79), (Cell{' ', 0x70}));
}

// Full-width windows move as one block, narrower ones row by row: both must give
// what a row-by-row scroll gives, on any page, in both directions, for any count.
TEST_F(MachineTest, ScrollsOfFullAndPartWidthWindowsMatchRowByRowMoves) {
    struct Case {
        bool up;
        uint8_t lines, top, left, bottom, right;
    } cases[] = {
        {true, 1, 0, 0, 24, 79},   {false, 1, 0, 0, 24, 79},  {true, 3, 5, 0, 20, 79},
        {false, 4, 2, 0, 9, 200},  {true, 0, 3, 0, 7, 79},    {true, 30, 0, 0, 255, 255},
        {true, 2, 4, 1, 12, 79},   {false, 2, 4, 0, 12, 78},  {true, 1, 24, 0, 24, 79},
    };
    for (uint8_t page : {uint8_t{0}, uint8_t{3}}) {
        for (const Case& c : cases) {
            m.select_active_page(page);
            auto mark = [](int row, int col) { return Cell{uint8_t('A' + row), uint8_t(col)}; };
            for (uint8_t r = 0; r < 25; ++r)
                for (uint8_t col = 0; col < 80; ++col) {
                    m.set_cursor_position(page, r, col);
                    m.write_char_attr(mark(r, col).ch, mark(r, col).attr, page, 1);
                }
            platform::Window w{c.top, c.left, c.bottom, c.right};
            if (c.up) m.scroll_window_up(c.lines, 0x5A, w);
            else m.scroll_window_down(c.lines, 0x5A, w);
            int bottom = std::min<int>(c.bottom, 24), right = std::min<int>(c.right, 79);
            int height = bottom - c.top + 1;
            int n = (c.lines == 0 || c.lines >= height) ? height : c.lines;
            for (int r = 0; r < 25; ++r)
                for (int col = 0; col < 80; ++col) {
                    Cell want = mark(r, col);
                    if (r >= c.top && r <= bottom && col >= c.left && col <= right) {
                        int from = c.up ? r + n : r - n;
                        want = (from >= c.top && from <= bottom) ? mark(from, col) : Cell{' ', 0x5A};
                    }
                    ASSERT_EQ(m.cell(page, uint8_t(r), uint8_t(col)), want)
                        << "page " << int(page) << (c.up ? " up " : " down ") << int(c.lines) << " window "
                        << int(c.top) << "," << int(c.left) << "-" << int(c.bottom) << "," << int(c.right)
                        << " cell " << r << "," << col;
                }
        }
    }
}

// A full-width window whose lower rows lie past the end of the modeled memory:
// the rows that exist move, the others are left out, nothing is written outside.
TEST_F(MachineTest, ScrollOfAWindowReachingPastMemoryMovesTheRowsThatExist) {
    m.set_text_rows(255);
    m.set_bios_data_word(pc::bda::page_size, 49200);  // page 7 starts 100 rows before the end
    m.select_active_page(7);
    uint32_t page_start = m.cell_address(7, 0, 0);
    int rows_in_memory = static_cast<int>((pc::memory_size - page_start) / 160);
    ASSERT_EQ(rows_in_memory, 100);
    m.set_cursor_position(7, 1, 0);
    m.write_char_attr('k', 0x1E, 7, 80);
    m.scroll_window_up(1, 0x07, {0, 0, 254, 79});
    EXPECT_EQ(m.cell(7, 0, 0), (Cell{'k', 0x1E}));
    EXPECT_EQ(m.cell(7, 0, 79), (Cell{'k', 0x1E}));
    m.scroll_window_down(2, 0x07, {0, 0, 254, 79});
    EXPECT_EQ(m.cell(7, 2, 0), (Cell{'k', 0x1E}));
    EXPECT_EQ(m.cell(7, 0, 0), (Cell{' ', 0x07}));
}

TEST_F(MachineTest, TallScreensAndCellsOutsideMemoryAreSafe) {
    m.set_text_rows(255);
    EXPECT_EQ(m.display_rows(), 255);
    put(254, 79, '#');
    EXPECT_EQ(m.cell(0, 254, 79).ch, '#');
    m.select_active_page(7);
    m.set_cursor_position(7, 255, 255);
    m.write_char_attr('x', 7, 7, 0xFFFF);  // runs to the end of the modeled memory at most
    EXPECT_EQ(m.cell(0, 254, 79).ch, '#');
}

// Whatever rows a screen is set up with, a page holds every row the adapter
// shows: text on page 1 never appears on page 0. One row cannot be kept in the
// rows byte (0 reads as 25), so it gives the 25 rows that byte means.
TEST_F(MachineTest, PagesOfShortAndTallScreensNeverOverlap) {
    for (uint8_t rows : {1, 2, 12, 13, 25, 26, 50, 102, 255}) {
        SCOPED_TRACE(+rows);
        m.set_text_rows(rows);
        const uint8_t shown = m.display_rows();
        EXPECT_EQ(shown, rows == 1 ? 25 : rows);
        m.set_cursor_position(1, 0, 0);
        m.write_char_attr('1', 0x1F, 1, 1);
        m.set_cursor_position(0, static_cast<uint8_t>(shown - 1), 79);
        m.write_char_attr('0', 0x4E, 0, 1);
        EXPECT_EQ(m.cell(1, 0, 0), (Cell{'1', 0x1F}));
        unsigned foreign = 0;
        for (unsigned r = 0; r < shown; ++r)
            for (uint8_t c = 0; c < 80; ++c)
                foreign += m.cell(0, static_cast<uint8_t>(r), c) != Cell{' ', 0x07} && !(r == shown - 1u && c == 79);
        EXPECT_EQ(foreign, 0u) << "cells of page 0 hold another page's text";
        EXPECT_EQ(m.cell(0, static_cast<uint8_t>(shown - 1), 79), (Cell{'0', 0x4E}));
    }
}

TEST_F(MachineTest, CallsAreCountedPerFunction) {
    m.read_video_mode();
    m.read_video_mode();
    m.teletype_output(7);
    EXPECT_EQ(m.video_calls(VideoFunction::read_video_mode), 2u);
    EXPECT_EQ(m.video_calls(VideoFunction::teletype_output), 1u);
    EXPECT_EQ(m.bells(), 1u);
}

// Function 0Eh: characters advance the cursor and wrap; a line feed on the last
// row scrolls the page up in the attribute of the cell under the cursor.
TEST_F(MachineTest, TeletypeOutputWrapsAndScrollsAtTheLastRow) {
    m.set_cursor_position(0, 24, 78);
    m.write_char_attr(' ', 0x1E, 0, 2);
    put(0, 0, 'T');
    m.set_cursor_position(0, 24, 78);
    m.teletype_output('a');
    m.teletype_output('b');  // the last cell of the screen: the page scrolls at once
    EXPECT_EQ(m.cell(0, 23, 78), (Cell{'a', 0x1E}));
    EXPECT_EQ(m.cell(0, 23, 79), (Cell{'b', 0x1E}));
    EXPECT_EQ(m.cursor(0), (CursorPosition{0, 24}));
    EXPECT_EQ(m.cell(0, 0, 0), (Cell{' ', 0x07})) << "row 0 went up and off";
    m.teletype_output(0x0D);
    m.teletype_output(0x0A);
    EXPECT_EQ(m.cell(0, 22, 79), (Cell{'b', 0x1E})) << "a line feed on the last row scrolls";
    EXPECT_EQ(m.cursor(0), (CursorPosition{0, 24}));
}

TEST_F(MachineTest, KeyboardBufferIsARingOfFifteenKeystrokes) {
    EXPECT_FALSE(m.peek_keystroke());
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.push_keystroke(static_cast<uint16_t>(0x1E61 + i)));
    EXPECT_FALSE(m.push_keystroke(0x3B00));  // full
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(m.peek_keystroke(), 0x1E61 + i);
            EXPECT_EQ(m.read_keystroke(), 0x1E61 + i);
            EXPECT_TRUE(m.push_keystroke(static_cast<uint16_t>(0x1E61 + i)));
        }
    }
    // Head copied into tail empties it, as an input flush does.
    m.set_bios_data_word(pc::bda::keyboard_tail, m.bios_data_word(pc::bda::keyboard_head));
    EXPECT_EQ(m.keystrokes_waiting(), 0u);
    EXPECT_THROW(m.read_keystroke(), pc::KeyboardStarved);
}

TEST_F(MachineTest, KeyWaitHookCanDeliverAKeystroke) {
    m.set_key_wait_hook([](void* ctx) { return static_cast<pc::Machine*>(ctx)->push_keystroke(0x011B); }, &m);
    EXPECT_EQ(m.read_keystroke(), 0x011B);
}

TEST_F(MachineTest, InterruptVectorsReachHostRoutines) {
    int calls = 0;
    ASSERT_TRUE(m.install_native(0x0070, 0x0123, [](void* c) { ++*static_cast<int*>(c); }, &calls));
    EXPECT_FALSE(m.raise_interrupt(0x29));  // nothing there yet
    m.set_interrupt_vector(0x29, 0x0070, 0x0123);
    EXPECT_EQ(m.memory().read16(0, 0xA4), 0x0123);
    EXPECT_EQ(m.memory().read16(0, 0xA6), 0x0070);
    EXPECT_TRUE(m.raise_interrupt(0x29));
    EXPECT_TRUE(m.far_call(0x0071, 0x0113));  // the same linear address
    EXPECT_EQ(calls, 2);
}

}  // namespace
