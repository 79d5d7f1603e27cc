// The screen-region save stack: rectangles of cells pushed onto the 10000-byte
// save area and popped back onto the screen, at the same place or another, and
// the copy and move commands built on the two walks.
//
// The stack holds bare cells (character, attribute); a restore takes as many
// cells as its own rectangle has. Rectangles are walked by counting their
// width and height, and their columns and rows are 8-bit like every cursor
// position: a width or height of 0 is a rectangle without cells (a save stores
// nothing and counts as fitted, a restore pops nothing), and a rectangle whose
// right column or bottom row would pass 255 continues at column or row 0. The
// number of bytes a rectangle takes is therefore always 2 x width x height,
// computed without wrapping, and the stack only ever moves by that amount, so
// save_top stays even and within the area whatever the parameters.
#pragma once

#include "condrv/driver/console_driver.h"
#include "condrv/engine/drawing.ipp"

namespace condrv {

// Pushes the rectangle row by row, each row from left to right. It is stored
// only if the stack then holds less than the whole area; otherwise nothing is
// stored and save_fitted is 0. The cursor ends where it stood.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::save_region(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
    s_.cursor_keep = {s_.cursor_col, s_.cursor_row};
    s_.save_fitted() = 1;
    const uint32_t size = 2u * width * height;
    if (s_.save_top + size >= save_area_size) {
        s_.save_fitted() = 0;
    } else {
        const uint8_t rect_left = left, rect_top = top;
        for (uint8_t r = 0; r != height; ++r) {
            s_.cursor_row = static_cast<uint8_t>(rect_top + r);
            for (uint8_t c = 0; c != width; ++c) {
                s_.cursor_col = static_cast<uint8_t>(rect_left + c);
                platform::Cell cell = save_read_cell();
                s_.save_area[s_.save_top] = cell.ch;
                s_.save_area[s_.save_top + 1] = cell.attr;
                s_.save_top = static_cast<uint16_t>(s_.save_top + 2);
            }
        }
    }
    set_cursor(s_.cursor_keep.col, s_.cursor_keep.row, s_.video_page);
}

// Pops cells onto the rectangle from its bottom right cell backward, the mirror
// of the save walk. A rectangle needing more cells than the stack holds draws
// nothing and leaves the stack alone. The cursor ends where it stood.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::restore_region(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
    s_.cursor_keep = {s_.cursor_col, s_.cursor_row};
    const uint32_t size = 2u * width * height;
    if (s_.save_top >= size) {
        const uint8_t rect_right = static_cast<uint8_t>(left + width - 1);
        const uint8_t rect_bottom = static_cast<uint8_t>(top + height - 1);
        for (uint8_t r = 0; r != height; ++r) {
            s_.cursor_row = static_cast<uint8_t>(rect_bottom - r);
            for (uint8_t c = 0; c != width; ++c) {
                s_.cursor_col = static_cast<uint8_t>(rect_right - c);
                restore_write_cell();
            }
        }
    }
    set_cursor(s_.cursor_keep.col, s_.cursor_keep.row, s_.video_page);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_save_region() {
    using namespace value_byte;
    const auto& g = s_.gather_bytes;
    save_region(coord(g[0]), coord(g[1]), size(g[2]), size(g[3]));
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_restore_region() {
    using namespace value_byte;
    const auto& g = s_.gather_bytes;
    restore_region(coord(g[0]), coord(g[1]), size(g[2]), size(g[3]));
}

// 0xDF: the whole source is read before anything is written, so source and
// destination may overlap; the stack ends as it was.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_copy_region() {
    using namespace value_byte;
    const auto& g = s_.gather_bytes;
    save_region(coord(g[0]), coord(g[1]), size(g[2]), size(g[3]));
    if (s_.save_fitted() == 1) restore_region(coord(g[4]), coord(g[5]), size(g[2]), size(g[3]));
}

// 0xE0: the source is blanked whether or not it fitted on the stack; the cursor
// ends in the source's left column on the row below it.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_move_region() {
    using namespace value_byte;
    const auto& g = s_.gather_bytes;
    save_region(coord(g[0]), coord(g[1]), size(g[2]), size(g[3]));
    cursor_from_bytes(g[0], g[1]);
    const uint8_t blank_attr = static_cast<uint8_t>(size(g[7]) * 16 + size(g[6]));
    fill_rect(size(g[2]), size(g[3]), 0x20, blank_attr);
    if (s_.save_fitted() == 1) restore_region(coord(g[4]), coord(g[5]), size(g[2]), size(g[3]));
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_mark_save_stack() {
    s_.save_mark = s_.save_top;
}

// Discards everything saved since the mark without drawing it.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_release_save_stack() {
    s_.save_top = s_.save_mark;
}

// The mark is kept, and nothing in the area is erased.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_empty_save_stack() {
    s_.save_top = 0;
}

}  // namespace condrv
