// Drawing routines shared by the binary-mode commands and the save stack:
// placing the cursor from coordinate bytes, filled rectangles, and lines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/command_codes.h"
#include "dos/condrv/driver/console_driver.h"

namespace condrv {

// Coordinate bytes carry value + 21h; the 8-bit subtraction wraps and nothing is range-checked.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cursor_from_bytes(uint8_t col_byte, uint8_t row_byte) {
    set_cursor(value_byte::coord(col_byte), value_byte::coord(row_byte), s_.video_page);
}

// From the driver's copy of the cursor. The sums are taken wider than 8 bits,
// so a large count stops at the edge instead of wrapping round.
template <platform::ConsolePc Pc>
template <Direction d>
void ConsoleDriver<Pc>::move_cursor_clamped(uint8_t n) {
    uint8_t col = s_.cursor_col, row = s_.cursor_row;
    if constexpr (d == Direction::Up) {
        row = n > row ? 0 : static_cast<uint8_t>(row - n);
    } else if constexpr (d == Direction::Down) {
        row = static_cast<uint8_t>(std::min<unsigned>(unsigned{row} + n, static_cast<uint8_t>(s_.screen_rows - 1)));
    } else if constexpr (d == Direction::Left) {
        col = n > col ? 0 : static_cast<uint8_t>(col - n);
    } else {
        col = static_cast<uint8_t>(std::min<unsigned>(unsigned{col} + n, static_cast<uint8_t>(s_.screen_cols - 1)));
    }
    set_cursor(col, row, s_.video_page);
}

// One video call per row, with the width as repeat count; the cursor ends in the
// start column on the row below the last row filled. A height of 0 fills nothing
// (a row counter decremented before its test would otherwise run 256 rows).
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::fill_rect(uint8_t width, uint8_t height, uint8_t ch, uint8_t attr) {
    for (uint8_t rows = height; rows != 0; --rows) {
        pc_.write_char_attr(ch, attr, s_.video_page, width);
        set_cursor(s_.cursor_col, static_cast<uint8_t>(s_.cursor_row + 1), s_.video_page);
    }
}

// The characters go through teletype output, so they follow the selected back end,
// wrap and scroll. A length of 0 draws nothing (counted down before its test, it
// would otherwise be 65536 characters).
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::draw_hline(uint16_t length, uint8_t attr, uint8_t ch) {
    s_.attr_scratch = s_.text_attr;
    s_.text_attr = attr;
    for (uint16_t n = length; n != 0; --n) teletype_out(ch);
    s_.text_attr = s_.attr_scratch;
}

// Writes at least one cell, then one per row down to last_row. Rows are 8-bit:
// the line also ends when the row would wrap past 255, so a last row of 255
// cannot make it run for ever.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::draw_vline(uint8_t last_row, uint8_t ch, uint8_t attr) {
    s_.attr_scratch = s_.text_attr;
    s_.text_attr = attr;
    for (;;) {
        pc_.write_char_attr(ch, s_.text_attr, s_.video_page, 1);
        uint8_t next = static_cast<uint8_t>(s_.cursor_row + 1);
        set_cursor(s_.cursor_col, next, s_.video_page);
        if (next > last_row || next == 0) break;
    }
    s_.text_attr = s_.attr_scratch;
}

}  // namespace condrv
