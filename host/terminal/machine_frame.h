// The frame HostScreen draws, taken from a modeled PC: the displayed page of
// the colour text buffer, its geometry and the hardware cursor, as the video
// BIOS keeps them in the BIOS data area.
//
// A template over the machine, so this header adds no link dependency: any
// type with the members of pc::Machine used below will do.
#pragma once

#include <cstdint>

#include "host/terminal/host_screen.h"
#include "pc/machine.h"

namespace host {

// Cursor start line with bit 5 set (shape 2000h and the like): the adapter shows no cursor.
inline constexpr uint8_t cursor_hidden_bit = 0x20;

template <class Machine>
ScreenFrame frame_of(const Machine& m) {
    ScreenFrame f;
    uint8_t page = m.active_page();
    f.cols = m.columns();
    f.rows = m.display_rows();
    uint32_t start = m.cell_address(page, 0, 0);
    uint32_t size = uint32_t{f.cols} * f.rows * 2;
    // A page that reaches past the modeled memory shows nothing (HostScreen
    // draws no cells from a short buffer).
    if (start >= pc::memory_size) size = 0;
    else if (start + size > pc::memory_size) size = pc::memory_size - start;
    f.cells = {m.memory().data() + (start < pc::memory_size ? start : 0), size};
    platform::CursorPosition c = m.cursor(page);
    f.cursor_col = c.col;
    f.cursor_row = c.row;
    f.cursor_visible = !(m.bios_data_byte(pc::bda::cursor_shape + 1) & cursor_hidden_bit);
    return f;
}

}  // namespace host
