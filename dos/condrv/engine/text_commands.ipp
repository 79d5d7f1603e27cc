// The text-mode commands, ANSI-style: cursor placement and movement, erasing,
// attributes, the saved cursor, wrap and video mode, and the cursor position
// report, which is handed to the input side through the injected input queue.
//
// Each command takes the cursor from exactly one place: "A" to "D" read the
// BIOS cursor through read_cursor, "J", "K", "s" and "u" ask the BIOS for the
// active page themselves, and "H"/"f" set the position outright. Nothing is
// clamped to the screen except the four relative moves.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/attributes.h"
#include "platform/video.h"

namespace condrv {

// ---- cursor movement ----

// "A" to "D": from the BIOS cursor, by a count of 1 to 255 (0 reads as 1),
// stopping at the edges; down stops on the last row in use, which is one row
// higher while the bottom line is reserved.
template <platform::ConsolePc Pc>
template <Direction d>
void ConsoleDriver<Pc>::cmd_cursor_move() {
    read_cursor();
    move_cursor_clamped<d>(count_param());
}

// "H" and "f": row, then column, both from 1. The position is not compared with
// the screen: ESC [ 40;200 H puts the cursor at column 199.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_cursor_position() {
    uint8_t row = count_param();
    uint8_t col = count_param();
    set_cursor(static_cast<uint8_t>(col - 1), static_cast<uint8_t>(row - 1), s_.video_page);
}

// ---- erasing ----

// Whatever parameter is sent, the whole text area is cleared: rows 0 to
// screen_rows - 1, so a reserved bottom line keeps its contents.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_erase_display() {
    next_param();  // ESC [ 0 J, 1 J and 2 J all mean the same here
    platform::VideoModeInfo m = pc_.read_video_mode();
    pc_.scroll_window_up(0, s_.text_attr,
                         {0, 0, static_cast<uint8_t>(s_.screen_rows - 1), static_cast<uint8_t>(m.columns - 1)});
    set_cursor(0, 0, m.active_page);
}

// A cursor standing beyond the last column (placed there by "H", "f" or "u")
// has no rest of line: nothing is written, where the column count minus the
// cursor column would otherwise make a run of thousands of cells. Either way
// the cursor is set back where it was read, which also updates the driver's copy.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::erase_to_end_of_line() {
    platform::VideoModeInfo m = pc_.read_video_mode();
    platform::CursorPosition p = pc_.read_cursor_position(m.active_page);
    if (p.col < m.columns)
        pc_.write_char_attr(' ', s_.text_attr, m.active_page, static_cast<uint16_t>(m.columns - p.col));
    set_cursor(p.col, p.row, m.active_page);
}

// No parameter is read: ESC [ 1 K erases from the cursor on, as ESC [ K does.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_erase_line() {
    erase_to_end_of_line();
}

// "R": a position report arriving as output is swallowed.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_ignore() {}

// ---- attributes ----

// Every parameter the record holds, p1 first; its length byte counts itself.
// The attribute is worked on in a local and stored once.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_set_attributes() {
    s_.text_attr = attribute_after_record(s_.text_attr);
}

template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::attribute_after_record(uint8_t attr) {
    uint8_t params = static_cast<uint8_t>(s_.key_param_area[s_.param_base] - 1);
    for (; params != 0; --params) attr = attribute_after(attr, next_param());
    return attr;
}

// ---- saved cursor ----

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_save_cursor() {
    platform::VideoModeInfo m = pc_.read_video_mode();
    s_.saved_cursor = pc_.read_cursor_position(m.active_page);
}

// Before any "s" the saved position is the top left corner.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_restore_cursor() {
    platform::VideoModeInfo m = pc_.read_video_mode();
    set_cursor(s_.saved_cursor.col, s_.saved_cursor.row, m.active_page);
}

// ---- modes ----
// Only p1 counts. 7 is the wrap mode; 0 to 6 set that video mode, whether the
// command is "h" or "l"; every other value does nothing.

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::mode_command(bool set) {
    uint8_t p = next_param();
    if (p == 7) {
        s_.wrap_enabled = set ? 0xFF : 0x00;
    } else if (p <= 6) {
        pc_.set_video_mode(p);
    }
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_set_mode() {
    mode_command(true);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_reset_mode() {
    mode_command(false);
}

// ---- cursor position report ----

// "n" with p1 = 6 builds ESC [ rr ; cc R CR in report_buffer, counted from 1,
// and queues it as input; whatever was still queued is dropped. The report has
// room for two digits: a row or column beyond 99 (a tall screen, or a cursor
// placed off the screen) is reported as 99, so the reply always keeps its
// fixed form.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_status_report() {
    if (next_param() != 6) return;
    read_cursor();
    auto put = [this](size_t at, unsigned v) {
        v = std::min(v, 99u);
        s_.report_buffer[at] = static_cast<uint8_t>('0' + v / 10);
        s_.report_buffer[at + 1] = static_cast<uint8_t>('0' + v % 10);
    };
    put(2, unsigned{s_.cursor_row} + 1);
    put(5, unsigned{s_.cursor_col} + 1);
    s_.inject.set(s_.report_buffer.data(), report_size);
}

}  // namespace condrv
