/*
 * Turns frames of character and attribute cells into the escape sequences and UTF-8 text that
 * bring a terminal up to date, sending only what changed. render() compares the cells with shown_,
 * the record of what was last sent, and draws through move_to() and set_attr(), which leave out
 * what the tracked cursor position and attribute already provide. That tracked state has to match
 * the terminal: -1 marks a part as unknown, and a full redraw starts it afresh.
 */
#include "host/serterm/host_screen.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "host/cp437.h"
#include "host/screen_colours.h"
#include "host/serterm/wait.h"

namespace host::serterm {

namespace {

// The terminal shows the blink bit as SGR 5, as the adapter does at power-on.
constexpr unsigned fg_sgr(uint8_t attr) { return sgr_foreground(cell_colours(attr, BlinkStyle::blink).fg); }
constexpr unsigned bg_sgr(uint8_t attr) { return sgr_background(cell_colours(attr, BlinkStyle::blink).bg); }

constexpr std::string_view hide_cursor = "\x1b[?25l", show_cursor = "\x1b[?25h";

}  // namespace

// Each glyph is kept with its UTF-8 length in byte 0 and the text after it, so render() copies a
// cell's bytes without converting them again.
HostScreen::HostScreen(uint16_t host_cols, uint16_t host_rows) : host_cols_(host_cols), host_rows_(host_rows) {
    for (unsigned b = 0; b < 256; ++b) {
        std::string s = utf8_of(cp437_to_unicode[b]);
        glyphs_[b][0] = static_cast<char>(s.size());
        std::copy(s.begin(), s.end(), glyphs_[b].begin() + 1);
    }
    out_.reserve(64 * 1024);
}

void HostScreen::set_host_size(uint16_t cols, uint16_t rows) {
    host_cols_ = cols;
    host_rows_ = rows;
    full_redraw_ = true;
}

// Digits are found lowest first and pushed in reverse: 120 is stored as 0, 2, 1 and sent as "120".
// The do-while gives 0 its one digit.
void HostScreen::put_number(unsigned n) {
    char digits[8];
    int i = 0;
    do {
        digits[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n && i < 8);
    while (i) out_.push_back(digits[--i]);
}

// Cells count from 0 and the terminal from 1, so column 5 of row 2 is sent as ESC[3;6H. From
// column 3 to 7 on the same row it is ESC[4C, and from 3 to 4 just ESC[C. An unknown column (-1)
// takes the absolute form.
void HostScreen::move_to(uint16_t col, uint16_t row) {
    if (cur_row_ == row && cur_col_ == col) return;
    if (cur_row_ == row && cur_col_ >= 0 && col > cur_col_) {
        // Forward on the same row: CUF is shorter than a full CUP.
        put("\x1b[");
        if (col - cur_col_ > 1) put_number(col - cur_col_);
        out_.push_back('C');
    } else {
        put("\x1b[");
        put_number(row + 1u);
        out_.push_back(';');
        put_number(col + 1u);
        out_.push_back('H');
    }
    cur_col_ = col;
    cur_row_ = row;
}

void HostScreen::set_attr(uint8_t attr) {
    if (cur_attr_ == attr) return;
    put("\x1b[");
    if (cur_attr_ < 0) {
        // State unknown: reset, then give all three parts.
        put("0;");
        put_number(fg_sgr(attr));
        out_.push_back(';');
        put_number(bg_sgr(attr));
        if (cell_colours(attr, BlinkStyle::blink).blink) {
            out_.push_back(';');
            put_number(sgr_blink);
        }
    } else {
        uint8_t old = static_cast<uint8_t>(cur_attr_);
        bool first = true;
        auto part = [&](unsigned n) {
            if (!first) out_.push_back(';');
            first = false;
            put_number(n);
        };
        // Going from 0x07 to 0x17 changes only the 0x70 bits, so just the background is sent. The
        // early return for an equal attribute ensures at least one part here; an empty ESC[m would
        // reset everything.
        if ((old & 0x0F) != (attr & 0x0F)) part(fg_sgr(attr));
        if ((old & 0x70) != (attr & 0x70)) part(bg_sgr(attr));
        if ((old & 0x80) != (attr & 0x80)) part(attr & 0x80 ? sgr_blink : sgr_no_blink);
    }
    out_.push_back('m');
    cur_attr_ = attr;
}

std::string_view HostScreen::render(const ScreenFrame& f) {
    out_.clear();
    uint16_t cols = std::min(f.cols, host_cols_), rows = std::min(f.rows, host_rows_);
    if (f.cells.size() < size_t{f.cols} * f.rows * 2) rows = 0;  // a short buffer shows nothing
    // The clipped size counts too: shown_ is laid out with cols cells to a row, so after a change
    // its old indexes would mean other cells.
    if (f.cols != frame_cols_ || f.rows != frame_rows_ || cols != shown_cols_ || rows != shown_rows_)
        full_redraw_ = true;
    bool full = full_redraw_;
    if (full) {
        frame_cols_ = f.cols;
        frame_rows_ = f.rows;
        shown_cols_ = cols;
        shown_rows_ = rows;
        shown_.assign(size_t{cols} * rows, Shown{});
        // Auto-wrap off so the last column never scrolls, default colours for
        // whatever lies outside the modeled screen, then a clear.
        put("\x1b[?7l\x1b[0m\x1b[2J");
        cur_attr_ = -1;
        cur_col_ = cur_row_ = -1;
        full_redraw_ = false;
    }

    bool cursor_hidden_for_drawing = false;
    for (uint16_t r = 0; r < rows; ++r) {
        const uint8_t* src = f.cells.data() + size_t{r} * f.cols * 2;
        Shown* dst = shown_.data() + size_t{r} * cols;
        for (uint16_t c = 0; c < cols; ++c) {
            Shown cell{src[2 * c], src[2 * c + 1]};
            if (!full && dst[c] == cell) continue;
            // Hidden before the first changed cell, so the cursor is not seen running over the
            // screen; a frame with no changed cells skips this.
            if (!cursor_hidden_for_drawing && cursor_shown_ != 0) {
                put(hide_cursor);
                cursor_shown_ = 0;
            }
            cursor_hidden_for_drawing = true;
            dst[c] = cell;
            move_to(c, r);
            set_attr(cell.attr);
            const auto& g = glyphs_[cell.ch];
            out_.insert(out_.end(), g.begin() + 1, g.begin() + 1 + g[0]);
            // In the last column the terminal's cursor stays put (auto-wrap is
            // off), but terminals differ there: take it as unknown.
            if (c + 1 < host_cols_)
                ++cur_col_;
            else
                cur_col_ = -1;
        }
    }

    bool visible = f.cursor_visible && f.cursor_col < cols && f.cursor_row < rows;
    if (visible) {
        move_to(f.cursor_col, f.cursor_row);
        if (cursor_shown_ != 1) put(show_cursor);
        cursor_shown_ = 1;
    } else if (cursor_shown_ != 0) {
        put(hide_cursor);
        cursor_shown_ = 0;
    }
    // The view points into out_ and holds only until the next render(). It is empty when neither
    // the cells nor the cursor changed.
    return {out_.data(), out_.size()};
}

bool HostScreen::render_to(int fd, const ScreenFrame& f) {
    std::string_view bytes = render(f);
    if (bytes.empty()) return true;
    if (write_fully(fd, bytes.data(), bytes.size())) return true;
    // shown_ already lists these cells as drawn, so relying on it would make the next render()
    // skip cells that may never have arrived.
    invalidate();  // what reached the terminal is not known
    return false;
}

// A size of zero counts as a failure, and cols and rows are then left as they were.
bool terminal_size(int fd, uint16_t& cols, uint16_t& rows) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

}  // namespace host::serterm
