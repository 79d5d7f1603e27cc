// The cells a picture of the screen shows: the rows kept in the scroll
// history, oldest first, above the rows of a display page, so that a stream
// taller than the screen comes out whole; without a history, the page alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine.h"
#include "pc/scroll_history.h"

namespace host {

struct ShownCells {
    const pc::Machine& m;
    uint8_t page;
    const pc::ScrollHistory* history = nullptr;

    size_t history_rows() const { return history ? history->size() : 0; }
    size_t rows() const { return history_rows() + m.display_rows(); }
    unsigned cols() const { return m.columns(); }
    // Row r counted from the picture's top; history rows narrower than the
    // screen (kept in a mode of fewer columns) read as blanks past their end.
    platform::Cell cell(size_t r, unsigned c) const {
        const size_t h = history_rows();
        return r < h ? history->cell(r, c) : m.cell(page, static_cast<uint8_t>(r - h), static_cast<uint8_t>(c));
    }
    // The page's cursor, its row counted from the picture's top.
    size_t cursor_row() const { return history_rows() + m.cursor(page).row; }
    unsigned cursor_col() const { return m.cursor(page).col; }
};

}  // namespace host
