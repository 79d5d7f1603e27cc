// The binary-mode commands, the driver's own drawing language: the reserved
// bottom line, filled, recoloured and outlined rectangles, lines, repeated
// characters, the text attribute, absolute and relative cursor placement,
// clearing the screen, sixteen cursor slots, and window scrolls.
//
// Each handler reads its operands through Operands, as its schema in
// common/binary_commands.h names them. Decoding is 8-bit and wraps; nothing is
// checked against the screen except where a command says so.
#pragma once

#include <cstdint>

#include "common/binary_commands.h"
#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/operands.h"
#include "platform/video.h"

namespace condrv {

// ---- the bottom line ----
// Both take effect at the next geometry refresh (in binary mode, the command
// byte of the next sequence at the latest).

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_reserve_bottom_line() {
    s_.reserve_bottom_line = 0xFF;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_release_bottom_line() {
    s_.reserve_bottom_line = 0;
}

// ---- 0xE5: fill a rectangle ----
// One video call per row, whichever back end is selected. A height of 0 fills
// nothing (see fill_rect); a width of 0 is a repeat count of 0 for each row.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_fill_rect() {
    const Operands<binary::fill_rect> op(s_.gather_bytes);
    fill_rect(op.get<2>(), op.get<3>(), op.get<4>(), op.attr<5, 6>());
}

// ---- 0xE6: recolour a rectangle ----
// Cell by cell through the selected back end's recolour routines; characters
// are kept. The tests follow each cell and each row, so a width of 0 recolours
// one column and a height of 0 one row. Only the driver's copy of the cursor
// walks the rectangle: it ends in the start column on the row below. Both
// bounds are 8-bit, so each loop runs at most 256 times.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_recolor_rect() {
    const Operands<binary::recolor_rect> op(s_.gather_bytes);
    s_.attr_scratch = s_.text_attr;
    s_.text_attr = op.attr<4, 5>();
    const uint8_t start_col = s_.cursor_col;
    const auto right = static_cast<uint8_t>(start_col + op.get<2>());
    const auto bottom = static_cast<uint8_t>(s_.cursor_row + op.get<3>());
    do {
        do {
            platform::Cell c = recolor_read_cell();
            recolor_write_cell(c.ch, s_.text_attr);
            ++s_.cursor_col;
        } while (s_.cursor_col < right);
        s_.cursor_col = start_col;
        ++s_.cursor_row;
    } while (s_.cursor_row < bottom);
    s_.text_attr = s_.attr_scratch;
}

// ---- 0xE7: fill a rectangle with a character, attributes kept ----
// One video call per row (function 0Ah); a height of 0 writes one row.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_fill_chars() {
    const Operands<binary::fill_chars> op(s_.gather_bytes);
    const uint8_t width = op.get<2>();
    const auto bottom = static_cast<uint8_t>(s_.cursor_row + op.get<3>());
    do {
        pc_.write_char_only(op.get<4>(), s_.video_page, width);
        set_cursor(s_.cursor_col, static_cast<uint8_t>(s_.cursor_row + 1), s_.video_page);
    } while (s_.cursor_row < bottom);
}

// ---- 0xE8: vertical line ----
// The third byte is the last row (a coordinate), not a length; a last row above
// the start row draws the start cell alone.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_vline() {
    const Operands<binary::vline> op(s_.gather_bytes);
    draw_vline(op.get<2>(), op.get<3>(), op.attr<4, 5>());
}

// ---- 0xE9: horizontal line ----
// Drawn through teletype output: it follows the back end, wraps, scrolls (the
// blank line taking the line's attribute) and obeys control characters. A
// length of 0 draws nothing (see draw_hline).

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_hline() {
    const Operands<binary::hline> op(s_.gather_bytes);
    draw_hline(op.get<2>(), op.attr<3, 4>(), op.get<5>());
}

// ---- 0xEA: repeat a character ----
// From the current cursor in the current attribute, through teletype output.
// The gathered character is data even when it is ESC. A count of 0 draws
// nothing: counted down before its test, it would otherwise be 65536 characters.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_repeat_char() {
    const Operands<binary::repeat_char> op(s_.gather_bytes);
    const uint8_t ch = op.get<1>();
    for (uint16_t n = op.get<0>(); n != 0; --n) teletype_out(ch);
}

// ---- 0xEE, 0xEF: attribute and cursor ----

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_set_attr() {
    s_.text_attr = Operands<binary::set_attr>(s_.gather_bytes).attr<0, 1>();
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_set_cursor() {
    const Operands<binary::set_cursor> op(s_.gather_bytes);
    set_cursor(op.get<0>(), op.get<1>(), s_.video_page);
}

// ---- 0xF0..0xF3: relative moves ----
// They start from the driver's copy of the cursor, not the BIOS cursor, and stop
// at the screen's edges (downward at the last row of the text area). The sums
// are taken wider than 8 bits, so the large steps of bytes 01h..1Fh (225..255)
// reach the edge instead of wrapping round. A step of 0 still sets the BIOS
// cursor to the driver's copy.

template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::step_param() {
    uint8_t p = next_param();
    return p == 0 ? 1 : binary::decode(binary::step_up.before[0].kind, p);  // no parameter byte: one step
}

template <platform::ConsolePc Pc>
template <Direction d>
void ConsoleDriver<Pc>::cmd_step() {
    move_cursor_clamped<d>(step_param());
}

// ---- 0xF4: clear the screen ----
// Blanks the text area in black on black (not text_attr) and homes the cursor;
// a reserved bottom line is outside the text area and keeps its contents.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_clear_screen() {
    set_cursor(0, 0, s_.video_page);
    fill_rect(s_.screen_cols, s_.screen_rows, ' ', 0x00);
    set_cursor(0, 0, s_.video_page);
}

// ---- 0xF6, 0xF7: cursor slots ----
// Slot numbers of 16 and more are ignored; so is a sequence without a parameter
// byte (slot 0 - 20h = E0h).

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_save_slot() {
    uint8_t slot = binary::decode(binary::save_slot.before[0].kind, next_param());
    if (slot < cursor_slot_count) s_.cursor_slots[slot] = {s_.cursor_col, s_.cursor_row};
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_restore_slot() {
    uint8_t slot = binary::decode(binary::restore_slot.before[0].kind, next_param());
    if (slot < cursor_slot_count) set_cursor(s_.cursor_slots[slot].col, s_.cursor_slots[slot].row, s_.video_page);
}

// ---- 0xF8, 0xF9: scroll a window ----
// Always the video scroll functions; a line count of 0 blanks the whole window.
// The cursor and text_attr are left alone.

template <platform::ConsolePc Pc>
template <Direction d>
void ConsoleDriver<Pc>::cmd_scroll_window() {
    static_assert(d == Direction::Up || d == Direction::Down);
    const Operands<d == Direction::Up ? binary::scroll_up : binary::scroll_down> op(s_.gather_bytes);
    const uint8_t left = op.template get<0>();
    const uint8_t top = op.template get<1>();
    platform::Window w{top, left, static_cast<uint8_t>(top + op.template get<3>() - 1),
                       static_cast<uint8_t>(left + op.template get<2>() - 1)};
    const uint8_t lines = op.template get<4>();
    const uint8_t attr = op.template attr<5, 6>();
    if constexpr (d == Direction::Up) {
        pc_.scroll_window_up(lines, attr, w);
    } else {
        pc_.scroll_window_down(lines, attr, w);
    }
}

// ---- 0xFE: draw a box ----
// Top and bottom edges through teletype output (they follow the back end and
// may wrap), then the left and right edges through the video function; one
// character and attribute for all four, corners drawn twice, inside untouched.
// The cursor ends below the bottom-right corner.
//
// A box of width 0 or height 0 has no cells and draws nothing; the cursor stays
// where it was. (Drawn literally, a width of 0 would be two edges of 65536
// characters and a right edge left of the box, and a height of 0 a bottom edge
// above the top one.)

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_box() {
    const Operands<binary::box> op(s_.gather_bytes);
    const uint8_t left = op.get<0>();
    const uint8_t top = op.get<1>();
    const uint8_t width = op.get<2>();
    const uint8_t height = op.get<3>();
    const uint8_t attr = op.attr<4, 5>();
    const uint8_t ch = op.get<6>();
    if (width == 0 || height == 0) return;
    const auto right = static_cast<uint8_t>(left + width - 1);
    const auto bottom = static_cast<uint8_t>(top + height - 1);
    set_cursor(left, top, s_.video_page);
    draw_hline(width, attr, ch);
    set_cursor(left, bottom, s_.video_page);
    draw_hline(width, attr, ch);
    set_cursor(left, top, s_.video_page);
    draw_vline(bottom, ch, attr);
    set_cursor(right, top, s_.video_page);
    draw_vline(bottom, ch, attr);
}

}  // namespace condrv
