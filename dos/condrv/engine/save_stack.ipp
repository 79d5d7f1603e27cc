// The screen-region save stack: rectangles of cells pushed onto the 10000-byte
// save area and popped back onto the screen, at the same place or another, and
// the copy and move commands built on the save and the restore.
//
// The stack holds bare cells (character, attribute); a restore takes as many
// cells as its own rectangle has. Both walk a rectangle (walk_region) by
// counting its width and height, and its columns and rows are 8-bit like every
// cursor position: a width or height of 0 is a rectangle without cells (a save
// stores nothing and counts as fitted, a restore pops nothing), and a
// rectangle whose right column or bottom row would pass 255 continues at
// column or row 0. The number of bytes a rectangle takes is therefore always
// 2 x width x height, computed without wrapping, and the stack only ever moves
// by that amount, so save_top stays even and within the area whatever the
// parameters.
#pragma once

#include <cstdint>

#include "common/binary_commands.h"
#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/operands.h"
#include "platform/video.h"

namespace condrv {

// The one walk over a region's cells: every cell in turn with the driver's copy
// of the cursor on it, row by row. Forward starts at the top left cell and
// takes each row from left to right; backward starts at the bottom right cell
// and goes the other way, so that a restore pops the cells a save pushed.
template <platform::ConsolePc Pc>
template <bool backward, class Visit>
void ConsoleDriver<Pc>::walk_region(Region r, Visit visit) {
    const int step = backward ? -1 : 1;
    const auto first_col = static_cast<uint8_t>(backward ? r.left + r.width - 1 : r.left);
    const auto first_row = static_cast<uint8_t>(backward ? r.top + r.height - 1 : r.top);
    for (uint8_t y = 0; y != r.height; ++y) {
        s_.cursor_row = static_cast<uint8_t>(first_row + step * y);
        for (uint8_t x = 0; x != r.width; ++x) {
            s_.cursor_col = static_cast<uint8_t>(first_col + step * x);
            visit();
        }
    }
}

// Stored only if the stack then holds less than the whole area; otherwise
// nothing is stored and save_fitted is 0. The cursor ends where it stood.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::save_region(Region r) {
    s_.cursor_keep = {s_.cursor_col, s_.cursor_row};
    s_.save_fitted() = s_.save_top + r.bytes() < save_area_size ? 1 : 0;
    if (s_.save_fitted() == 1) {
        walk_region<false>(r, [this] {
            platform::Cell cell = save_read_cell();
            s_.save_area[s_.save_top] = cell.ch;
            s_.save_area[s_.save_top + 1] = cell.attr;
            s_.save_top = static_cast<uint16_t>(s_.save_top + 2);
        });
    }
    set_cursor(s_.cursor_keep.col, s_.cursor_keep.row, s_.video_page);
}

// A region needing more cells than the stack holds draws nothing and leaves
// the stack alone. The cursor ends where it stood.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::restore_region(Region r) {
    s_.cursor_keep = {s_.cursor_col, s_.cursor_row};
    if (s_.save_top >= r.bytes()) walk_region<true>(r, [this] { restore_write_cell(); });
    set_cursor(s_.cursor_keep.col, s_.cursor_keep.row, s_.video_page);
}

// The region of a command whose first four operands are left, top, width, height.
template <platform::ConsolePc Pc>
template <const auto& command>
typename ConsoleDriver<Pc>::Region ConsoleDriver<Pc>::gathered_region() const {
    const Operands<command> op(s_.gather_bytes);
    return {op.template get<0>(), op.template get<1>(), op.template get<2>(), op.template get<3>()};
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_save_region() {
    save_region(gathered_region<binary::save_region>());
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_restore_region() {
    restore_region(gathered_region<binary::restore_region>());
}

// 0xDF: the region, then the destination's left and top. The whole source is
// read before anything is written, so source and destination may overlap; the
// stack ends as it was.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_copy_region() {
    const Operands<binary::copy_region> op(s_.gather_bytes);
    const Region from = gathered_region<binary::copy_region>();
    save_region(from);
    if (s_.save_fitted() == 1) restore_region({op.get<4>(), op.get<5>(), from.width, from.height});
}

// 0xE0: as 0xDF, then the colour pair the source is blanked in. The source is
// blanked whether or not it fitted on the stack; the cursor ends in the
// source's left column on the row below it.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_move_region() {
    const Operands<binary::move_region> op(s_.gather_bytes);
    const Region from = gathered_region<binary::move_region>();
    save_region(from);
    set_cursor(from.left, from.top, s_.video_page);
    fill_rect(from.width, from.height, ' ', op.attr<6, 7>());
    if (s_.save_fitted() == 1) restore_region({op.get<4>(), op.get<5>(), from.width, from.height});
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
