// A copy of a frame of the modeled screen that serterm paints its own things
// on (the menu's list, the status line's prompts and messages) before it is
// drawn. The modeled screen itself is never touched: once nothing is painted
// the frame is drawn from the machine again, and the user's terminal shows
// what it showed before, cell for cell.
//
// The cell buffer keeps its capacity, so painting allocates only when the
// screen grows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/terminal/host_screen.h"

namespace host::serterm {

class FrameCanvas {
public:
    // Copies f's cells; frame() shows the copy, with f's geometry and cursor.
    void take(const ScreenFrame& f) {
        cells_.assign(f.cells.begin(), f.cells.end());
        cells_.resize(size_t{f.cols} * f.rows * 2, 0);
        frame_ = f;
        frame_.cells = {cells_.data(), cells_.size()};
    }
    const ScreenFrame& frame() const { return frame_; }
    uint16_t cols() const { return frame_.cols; }
    uint16_t rows() const { return frame_.rows; }

    // One cell; nothing outside the frame.
    void put(uint16_t col, uint16_t row, uint8_t ch, uint8_t attr) {
        if (col >= frame_.cols || row >= frame_.rows) return;
        size_t at = (size_t{row} * frame_.cols + col) * 2;
        cells_[at] = ch;
        cells_[at + 1] = attr;
    }
    // CP437 text from col on row, cut at the frame's edge, then blanks up to
    // width cells in all.
    void text(uint16_t col, uint16_t row, std::string_view cp437, uint8_t attr, uint16_t width = 0) {
        uint16_t n = static_cast<uint16_t>(std::max<size_t>(cp437.size(), width));
        for (uint16_t i = 0; i < n; ++i)
            put(static_cast<uint16_t>(col + i), row, i < cp437.size() ? static_cast<uint8_t>(cp437[i]) : ' ', attr);
    }
    void cursor(uint16_t col, uint16_t row, bool visible) {
        frame_.cursor_col = col;
        frame_.cursor_row = row;
        frame_.cursor_visible = visible;
    }

private:
    std::vector<uint8_t> cells_;
    ScreenFrame frame_;
};

}  // namespace host::serterm
