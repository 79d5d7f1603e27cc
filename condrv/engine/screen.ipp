// Screen model and teletype output: the driver's copy of the geometry and the
// cursor, plain text output with wrap and scroll, and the two output back ends.
#pragma once

#include <algorithm>
#include <utility>

#include "condrv/driver/console_driver.h"

namespace condrv {

template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::refresh_geometry() {
    platform::VideoModeInfo m = pc_.read_video_mode();
    s_.screen_cols = m.columns;
    s_.video_page = m.active_page;
    // Rows minus one, or 0 on adapters that do not keep it; a reserved bottom line
    // adds 0xFF, which takes one row off in 8 bits.
    uint8_t rows_byte = pc_.bios_data_byte(platform::bda_rows_minus_one);
    s_.screen_rows = rows_byte != 0 ? static_cast<uint8_t>(rows_byte + 1 + s_.reserve_bottom_line) : uint8_t{25};
}

template <class Pc>
    requires platform::ConsolePc<Pc>
platform::CursorPosition ConsoleDriver<Pc>::read_cursor() {
    refresh_geometry();
    platform::CursorPosition p = pc_.read_cursor_position(s_.video_page);
    s_.cursor_col = p.col;
    s_.cursor_row = p.row;
    return p;
}

template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::set_cursor(uint8_t col, uint8_t row, uint8_t page) {
    s_.cursor_col = col;
    s_.cursor_row = row;
    pc_.set_cursor_position(page, row, col);
}

template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::teletype_out(uint8_t b) {
    // The cursor is worked on in locals: every cell the BIOS writes may, as far as
    // the compiler knows, land on the driver's state, so fields would be reloaded.
    platform::CursorPosition at = read_cursor();
    uint8_t col = at.col;
    uint8_t row = at.row;
    // Most bytes are glyphs: only BEL, BS, LF and CR (07h to 0Dh) act.
    switch (b > 0x0D ? 0 : b) {
    case 0x07:  // BEL: the BIOS sounds it; the cursor is not set again
        pc_.teletype_output(b);
        return;
    case 0x0D:
        col = 0;
        break;
    case 0x0A:
        goto new_line;
    case 0x08:
        if (col == 0) return;  // nothing changes, the cursor is not set again
        --col;
        break;
    default:
        // Every other byte, control bytes included, is a glyph.
        put_glyph(b);
        ++col;
        if (col < s_.screen_cols) break;
        if (s_.wrap_enabled != 0xFF) {
            --col;  // stays on the column just written
            break;
        }
        col = 0;
    new_line:
        ++row;
        if (row >= s_.screen_rows) {
            --row;
            scroll_up_line();
        }
        break;
    }
    set_cursor(col, row, s_.video_page);
}

// A run of text: glyph after glyph, each one exactly teletype_out's glyph case
// (0Fh and the rows byte, 03h, the cell, 02h). The loop keeps the driver's copies
// of the geometry and the cursor, the attribute and the wrap switch in locals and
// stores the copies once, when the run ends: a store into the driver's bytes could,
// as far as the compiler knows, land in the BIOS data area, and would make every
// call read the data area again. Nothing reads those copies during a run (the
// scroll, the one exception, gets them stored first).
// Runs from byte `i` of the request's transfer area while the bytes are glyphs;
// returns the index of the first byte it did not take.
template <class Pc>
    requires platform::ConsolePc<Pc>
uint16_t ConsoleDriver<Pc>::glyph_run(FarPtr from, uint16_t i, uint16_t count) {
    return s_.backend == OutputBackend::Bios ? glyph_run_on<OutputBackend::Bios>(from, i, count)
                                             : glyph_run_on<OutputBackend::Direct>(from, i, count);
}

template <class Pc>
    requires platform::ConsolePc<Pc>
template <OutputBackend backend>
uint16_t ConsoleDriver<Pc>::glyph_run_on(FarPtr from, uint16_t i, uint16_t count) {
    Pc& pc = pc_;
    const uint8_t attr = s_.text_attr;
    const bool wrap = s_.wrap_enabled == 0xFF;
    const uint8_t reserve = s_.reserve_bottom_line;
    // The run stops at the end of the transfer area's segment at the latest; the
    // caller goes on from offset 0.
    const uint16_t offset = static_cast<uint16_t>(from.offset + i);
    const uint8_t* const start = std::as_const(pc).memory().segment(from.segment) + offset;
    const uint8_t* const end = start + std::min<uint32_t>(count - i, 0x10000u - offset);
    const uint8_t* p = start;
    uint8_t rows = 0, cols = 0, page = 0, col = 0, row = 0;
    for (; p != end; ++p) {
        uint8_t b = *p;  // read after the previous glyph's cell: a buffer may lie in the screen
        if (b <= 0x0D || b == esc) break;  // a control byte acts, ESC starts a sequence
        platform::VideoModeInfo m = pc.read_video_mode();
        uint8_t rows_byte = pc.bios_data_byte(platform::bda_rows_minus_one);
        rows = rows_byte != 0 ? static_cast<uint8_t>(rows_byte + 1 + reserve) : uint8_t{25};
        cols = m.columns;
        page = m.active_page;
        platform::CursorPosition at = pc.read_cursor_position(page);
        col = at.col;
        row = at.row;
        if constexpr (backend == OutputBackend::Bios) {
            pc.write_char_attr(b, attr, page, 1);
        } else {
            uint8_t* cell = pc.text_buffer() + static_cast<uint16_t>((row * cols + col) * 2);
            cell[0] = b;
            cell[1] = attr;
        }
        ++col;
        if (col >= cols) {
            if (!wrap) {
                --col;  // stays on the column just written
            } else {
                col = 0;
                ++row;
                if (row >= rows) {
                    --row;
                    s_.screen_rows = rows;
                    s_.screen_cols = cols;
                    s_.video_page = page;
                    scroll_up_line();
                }
            }
        }
        pc.set_cursor_position(page, row, col);
    }
    if (p != start) {
        s_.screen_rows = rows;
        s_.screen_cols = cols;
        s_.video_page = page;
        s_.cursor_col = col;
        s_.cursor_row = row;
    }
    return static_cast<uint16_t>(i + (p - start));
}
template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::scroll_up_line() {
    pc_.scroll_window_up(1, s_.text_attr,
                         {0, 0, static_cast<uint8_t>(s_.screen_rows - 1), static_cast<uint8_t>(s_.screen_cols - 1)});
}

// ---- output back ends ----
// The direct back end always addresses the text buffer from its start, whatever
// page is active; offsets are 16-bit, so every cell lies inside segment B800h.

template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::put_glyph(uint8_t ch) {
    if (s_.backend == OutputBackend::Bios) {
        // teletype_out has just read the BIOS cursor, so it stands on the driver's cursor.
        pc_.write_char_attr(ch, s_.text_attr, s_.video_page, 1);
    } else {
        uint8_t* cell = pc_.text_buffer() + direct_offset();
        cell[0] = ch;
        cell[1] = s_.text_attr;
    }
}

template <class Pc>
    requires platform::ConsolePc<Pc>
platform::Cell ConsoleDriver<Pc>::save_read_cell() {
    if (s_.backend == OutputBackend::Bios) {
        pc_.set_cursor_position(s_.video_page, s_.cursor_row, s_.cursor_col);
        return pc_.read_char_attr(s_.video_page);
    }
    const uint8_t* cell = pc_.text_buffer() + direct_offset();
    return {cell[0], cell[1]};
}

// Takes the cell stored just below save_top off the save stack and writes it at
// the driver's cursor. The region restore checks beforehand that the stack holds
// every cell it is going to pop.
template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::restore_write_cell() {
    s_.save_top = static_cast<uint16_t>(s_.save_top - 2);
    uint8_t ch = s_.save_area[s_.save_top];
    uint8_t attr = s_.save_area[s_.save_top + 1];
    if (s_.backend == OutputBackend::Bios) {
        pc_.set_cursor_position(s_.video_page, s_.cursor_row, s_.cursor_col);
        pc_.write_char_attr(ch, attr, s_.video_page, 1);
    } else {
        uint8_t* cell = pc_.text_buffer() + direct_offset();
        cell[0] = ch;
        cell[1] = attr;
    }
}

template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::recolor_write_cell(uint8_t ch, uint8_t attr) {
    if (s_.backend == OutputBackend::Bios) {
        pc_.set_cursor_position(s_.video_page, s_.cursor_row, s_.cursor_col);
        pc_.write_char_attr(ch, attr, s_.video_page, 1);
    } else {
        uint8_t* cell = pc_.text_buffer() + direct_offset();
        cell[0] = ch;
        cell[1] = attr;
    }
}

// 0xFD: 31h (the character 1, or 49 in text mode) or 01h selects direct output;
// anything else the BIOS.
template <class Pc>
    requires platform::ConsolePc<Pc>
void ConsoleDriver<Pc>::cmd_select_backend() {
    uint8_t p = next_param();
    s_.backend = (p == 0x31 || p == 0x01) ? OutputBackend::Direct : OutputBackend::Bios;
}

}  // namespace condrv
