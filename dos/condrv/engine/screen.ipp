// Screen model and teletype output: the driver's copy of the geometry and the
// cursor, plain text output with wrap and scroll, and the two output back ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/cell_runs.h"
#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/glyphs.h"
#include "platform/video.h"

namespace condrv {

// The rows of the text area from the rows byte (rows minus one, or 0 on adapters
// that do not keep it); a reserved bottom line adds 0xFF, which takes one row off
// in 8 bits.
template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::text_rows(uint8_t rows_byte, uint8_t reserve) {
    return rows_byte != 0 ? static_cast<uint8_t>(rows_byte + 1 + reserve) : uint8_t{25};
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::refresh_geometry() {
    platform::VideoModeInfo m = pc_.read_video_mode();
    s_.screen_cols = m.columns;
    s_.video_page = m.active_page;
    s_.screen_rows = text_rows(pc_.bios_data_byte(platform::bda_rows_minus_one), s_.reserve_bottom_line);
}

template <platform::ConsolePc Pc>
platform::CursorPosition ConsoleDriver<Pc>::read_cursor() {
    refresh_geometry();
    platform::CursorPosition p = pc_.read_cursor_position(s_.video_page);
    s_.cursor_col = p.col;
    s_.cursor_row = p.row;
    return p;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::set_cursor(uint8_t col, uint8_t row, uint8_t page) {
    s_.cursor_col = col;
    s_.cursor_row = row;
    pc_.set_cursor_position(page, row, col);
}

// Teletype output works on copies of the geometry, the cursor and the attribute,
// held in locals, and stores the geometry and cursor into the driver's state
// when it is done: a store into the driver's bytes could, as far as the compiler
// knows, land in the BIOS data area and would make every call read the data area
// again. Nothing reads the driver's copies in between (the scroll, the one
// exception, gets the geometry stored first).
template <platform::ConsolePc Pc>
typename ConsoleDriver<Pc>::Teletype ConsoleDriver<Pc>::teletype_begin() const {
    Teletype t;
    t.attr = s_.text_attr;
    return t;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::teletype_end(const Teletype& t) {
    s_.screen_rows = text_rows(t.rows_byte, s_.reserve_bottom_line);
    s_.screen_cols = t.cols;
    s_.video_page = t.page;
    s_.cursor_col = t.col;
    s_.cursor_row = t.row;
}

// One byte of teletype output: the geometry refresh (0Fh and the rows byte) and
// 03h, as read_cursor makes them, then the byte's own work and 02h.
template <platform::ConsolePc Pc>
template <OutputBackend backend>
void ConsoleDriver<Pc>::teletype_step(Pc& pc, uint8_t b, Teletype& t) {
    platform::VideoModeInfo m = pc.read_video_mode();
    t.rows_byte = pc.bios_data_byte(platform::bda_rows_minus_one);  // the rows follow when needed
    t.cols = m.columns;
    t.page = m.active_page;
    platform::CursorPosition at = pc.read_cursor_position(t.page);
    uint8_t col = at.col;
    uint8_t row = at.row;
    t.col = col;
    t.row = row;
    // Most bytes are glyphs: only BEL, BS, LF and CR (07h to 0Dh) act.
    switch (b > 0x0D ? 0 : b) {
    case 0x07:  // BEL: the BIOS sounds it; the cursor is not set again
        pc.teletype_output(b);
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
        // Every other byte, control bytes included, is a glyph; the BIOS cursor
        // stands on (col, row).
        if constexpr (backend == OutputBackend::Bios) {
            pc.write_char_attr(b, t.attr, t.page, 1);
        } else {
            store_cell(pc.text_buffer(), direct_offset(col, row, t.cols), b, t.attr);
        }
        ++col;
        if (col < t.cols) break;
        if (s_.wrap_enabled != 0xFF) {
            --col;  // stays on the column just written
            break;
        }
        col = 0;
    new_line:
        ++row;
        if (uint8_t rows = text_rows(t.rows_byte, s_.reserve_bottom_line); row >= rows) {
            --row;
            s_.screen_rows = rows;
            s_.screen_cols = t.cols;
            s_.video_page = t.page;
            scroll_up_line();
        }
        break;
    }
    t.col = col;
    t.row = row;
    pc.set_cursor_position(t.page, row, col);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::teletype_out(uint8_t b) {
    teletype_byte(b);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::teletype_byte(uint8_t b) {
    Teletype t = teletype_begin();
    if (s_.backend == OutputBackend::Bios)
        teletype_step<OutputBackend::Bios>(pc_, b, t);
    else
        teletype_step<OutputBackend::Direct>(pc_, b, t);
    teletype_end(t);
}

// Text outside sequences: teletype output for every byte from p up to the next
// ESC or `end`; returns where it stopped. Each byte makes the calls teletype_out
// makes; the driver's copies are stored once, at the end of the run.
template <platform::ConsolePc Pc>
const uint8_t* ConsoleDriver<Pc>::teletype_run(const uint8_t* p, const uint8_t* end) {
    return s_.backend == OutputBackend::Bios ? teletype_run_on<OutputBackend::Bios>(p, end)
                                             : teletype_run_on<OutputBackend::Direct>(p, end);
}

template <platform::ConsolePc Pc>
template <OutputBackend backend>
const uint8_t* ConsoleDriver<Pc>::teletype_run_on(const uint8_t* p, const uint8_t* end) {
    Pc& pc = pc_;  // read once: the steps store bytes that could, as far as the compiler knows, be pc_
    const uint8_t* const start = p;
    Teletype t = teletype_begin();
    // Each byte is read after the previous one is drawn: a buffer may lie in the screen.
    for (; p != end && *p != esc; ++p) teletype_step<backend>(pc, *p, t);
    if (p != start) teletype_end(t);
    return p;
}

// ---- glyph runs: the glyphs of a row as one step of the machine's ----

template <platform::ConsolePc Pc>
template <OutputBackend backend>
void ConsoleDriver<Pc>::glyph_run(Pc& pc, const uint8_t*& p, uint8_t k, Teletype& t) {
    const platform::GlyphCursor at{t.cols, t.page, {t.col, t.row}};
    if constexpr (backend == OutputBackend::Bios) {
        pc.glyph_run(at, p, k, t.attr);
    } else {
        pc.cursor_steps(at, k);
        // The cells of a row adjoin, but a 16-bit offset may wrap inside the row.
        const uint16_t first = direct_offset(t.col, t.row, t.cols);
        uint8_t* const buffer = pc.text_buffer();
        if (first + 2u * k <= 0x10000u) {
            common::store_glyph_cells(buffer + first, p, k, t.attr);
        } else {
            for (uint8_t i = 0; i < k; ++i) store_cell(buffer, static_cast<uint16_t>(first + 2 * i), p[i], t.attr);
        }
    }
    t.col = static_cast<uint8_t>(t.col + k);
    p += k;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::scroll_up_line() {
    pc_.scroll_window_up(1, s_.text_attr,
                         {0, 0, static_cast<uint8_t>(s_.screen_rows - 1), static_cast<uint8_t>(s_.screen_cols - 1)});
}

// ---- output back ends ----
// The direct back end always addresses the text buffer from its start, whatever
// page is active; offsets are 16-bit, so every cell lies inside segment B800h.

template <platform::ConsolePc Pc>
platform::Cell ConsoleDriver<Pc>::save_read_cell() {
    if (s_.backend == OutputBackend::Bios) {
        pc_.set_cursor_position(s_.video_page, s_.cursor_row, s_.cursor_col);
        return pc_.read_char_attr(s_.video_page);
    }
    const uint8_t* cell = pc_.text_buffer() + direct_offset();
    return {cell[0], cell[1]};
}

// The cell write of both back ends, at the driver's cursor: the BIOS back end
// moves the BIOS cursor there and writes with function 09h, the direct one
// stores the two bytes.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::write_cell(uint8_t ch, uint8_t attr) {
    if (s_.backend == OutputBackend::Bios) {
        pc_.set_cursor_position(s_.video_page, s_.cursor_row, s_.cursor_col);
        pc_.write_char_attr(ch, attr, s_.video_page, 1);
    } else {
        store_cell(pc_.text_buffer(), direct_offset(), ch, attr);
    }
}

// Takes the cell stored just below save_top off the save stack and writes it at
// the driver's cursor. The region restore checks beforehand that the stack holds
// every cell it is going to pop.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::restore_write_cell() {
    s_.save_top = static_cast<uint16_t>(s_.save_top - 2);
    write_cell(s_.save_area[s_.save_top], s_.save_area[s_.save_top + 1]);
}

// 0xFD: 31h (the character 1, or 49 in text mode) or 01h selects direct output;
// anything else the BIOS.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_select_backend() {
    uint8_t p = next_param();
    s_.backend = (p == 0x31 || p == 0x01) ? OutputBackend::Direct : OutputBackend::Bios;
}

}  // namespace condrv
