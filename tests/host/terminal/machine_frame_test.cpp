// Frames of the modeled PC's displayed page for the host screen.
#include "host/terminal/machine_frame.h"

#include <gtest/gtest.h>

namespace {

using host::frame_of;
using host::ScreenFrame;

TEST(MachineFrame, DisplayedPageWithItsGeometryAndCursor) {
    pc::Machine m;
    m.set_video_mode(3);
    m.set_cursor_position(0, 2, 5);
    m.write_char_attr('A', 0x1E, 0, 1);
    ScreenFrame f = frame_of(m);
    EXPECT_EQ(f.cols, 80);
    EXPECT_EQ(f.rows, 25);
    ASSERT_EQ(f.cells.size(), 80u * 25 * 2);
    EXPECT_EQ(f.cells[(2 * 80 + 5) * 2], 'A');
    EXPECT_EQ(f.cells[(2 * 80 + 5) * 2 + 1], 0x1E);
    EXPECT_EQ(f.cursor_col, 5);
    EXPECT_EQ(f.cursor_row, 2);
    EXPECT_TRUE(f.cursor_visible);

    // Another page displayed: its own cells and cursor.
    m.select_active_page(1);
    m.set_cursor_position(1, 7, 9);
    m.write_char_attr('B', 0x07, 1, 1);
    f = frame_of(m);
    EXPECT_EQ(f.cells[(7 * 80 + 9) * 2], 'B');
    EXPECT_EQ(f.cursor_col, 9);

    // Cursor switched off through its shape, and a taller screen.
    m.set_bios_data_byte(pc::bda::cursor_shape + 1, 0x20);
    m.set_text_rows(50);
    f = frame_of(m);
    EXPECT_FALSE(f.cursor_visible);
    EXPECT_EQ(f.rows, 50);
    EXPECT_EQ(f.cells.size(), 80u * 50 * 2);
}

}  // namespace
