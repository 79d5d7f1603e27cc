#include "host/terminal/host_screen.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "host/text/cp437.h"
#include "host/render/screen_colours.h"
#include "host/terminal/write_fully.h"

namespace host {

namespace {

// The terminal shows the blink bit as SGR 5, as the adapter does at power-on.
constexpr unsigned fg_sgr(uint8_t attr) { return sgr_foreground(cell_colours(attr, BlinkStyle::blink).fg); }
constexpr unsigned bg_sgr(uint8_t attr) { return sgr_background(cell_colours(attr, BlinkStyle::blink).bg); }

constexpr std::string_view hide_cursor = "\x1b[?25l", show_cursor = "\x1b[?25h";

// A frame that changes at most this many cells is drawn with the cursor left
// on: it is a few bytes in one write (a typed key's echo), which a terminal
// takes in at once, and the two sequences around it would be most of it.
constexpr unsigned small_frame_cells = 8;

}  // namespace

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

void HostScreen::put_number(unsigned n) {
    char digits[8];
    int i = 0;
    do {
        digits[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n && i < 8);
    while (i) out_.push_back(digits[--i]);
}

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
        if ((old & 0x0F) != (attr & 0x0F)) part(fg_sgr(attr));
        if ((old & 0x70) != (attr & 0x70)) part(bg_sgr(attr));
        if ((old & 0x80) != (attr & 0x80)) part(attr & 0x80 ? sgr_blink : sgr_no_blink);
    }
    out_.push_back('m');
    cur_attr_ = attr;
}

HostScreen::Layout HostScreen::layout_for(const ScreenFrame& f, uint16_t host_cols, uint16_t host_rows) {
    Layout l;
    l.cols = std::min(f.cols, host_cols);
    bool has_status = f.status_row >= 0 && f.status_row == f.rows - 1 && f.rows > 1;
    if (!has_status) {
        l.area_rows = f.rows;
        l.view_rows = std::min(f.rows, host_rows);
        return l;
    }
    l.area_rows = static_cast<uint16_t>(f.rows - 1);
    if (host_rows >= f.rows) {
        l.view_rows = l.area_rows;  // all of it, the status row in its place
        l.status_shown = true;
    } else if (host_rows >= l.area_rows || host_rows < 2) {
        l.view_rows = std::min(l.area_rows, host_rows);  // one row short: the text area alone
    } else {
        l.view_rows = static_cast<uint16_t>(host_rows - 1);  // a view, and the status row below it
        l.status_shown = true;
    }
    l.status_hidden = !l.status_shown || l.cols < f.cols;
    return l;
}

void HostScreen::follow_cursor(const ScreenFrame& f) {
    const Layout& l = layout_;
    // A cursor outside the text area (on the status row, or past the screen's
    // edges, as the BIOS allows) leaves the view where it is.
    if (f.cursor_row < l.area_rows && f.cursor_col < f.cols) {
        if (f.cursor_row < top_) top_ = f.cursor_row;
        else if (f.cursor_row >= top_ + l.view_rows) top_ = static_cast<uint16_t>(f.cursor_row - l.view_rows + 1);
        if (f.cursor_col < left_) left_ = f.cursor_col;
        else if (f.cursor_col >= left_ + l.cols) left_ = static_cast<uint16_t>(f.cursor_col - l.cols + 1);
    }
    top_ = std::min<uint16_t>(top_, static_cast<uint16_t>(l.area_rows - l.view_rows));
    left_ = std::min<uint16_t>(left_, static_cast<uint16_t>(f.cols - l.cols));
}

HostScreen::Visible HostScreen::visible(const ScreenFrame& f) const {
    Layout l = layout_for(f, host_cols_, host_rows_);
    Visible v;
    v.cols = l.cols;
    v.rows = l.view_rows;
    v.top = std::min<uint16_t>(top_, static_cast<uint16_t>(l.area_rows - l.view_rows));
    v.left = std::min<uint16_t>(left_, static_cast<uint16_t>(f.cols - l.cols));
    v.status_shown = l.status_shown;
    return v;
}

std::string_view HostScreen::render(const ScreenFrame& f) {
    out_.clear();
    Layout l = layout_for(f, host_cols_, host_rows_);
    if (f.cells.size() < size_t{f.cols} * f.rows * 2) l = Layout{};  // a short buffer shows nothing
    uint16_t cols = l.cols, rows = static_cast<uint16_t>(l.view_rows + (l.status_shown ? 1 : 0));
    if (f.cols != frame_cols_ || f.rows != frame_rows_ || !(l == layout_)) full_redraw_ = true;
    bool full = full_redraw_;
    if (full) {
        frame_cols_ = f.cols;
        frame_rows_ = f.rows;
        shown_cols_ = cols;
        shown_rows_ = rows;
        layout_ = l;
        shown_.assign(size_t{cols} * rows, Shown{});
        // Auto-wrap off so the last column never scrolls, default colours for
        // whatever lies outside the modeled screen, then a clear.
        put("\x1b[?7l\x1b[0m\x1b[2J");
        cur_attr_ = -1;
        cur_col_ = cur_row_ = -1;
        full_redraw_ = false;
    }
    status_hidden_ = l.status_hidden;
    if (rows == 0) top_ = left_ = 0;
    else follow_cursor(f);

    // The cursor is hidden while cells are drawn; for a small frame the
    // sequence is taken out again once the frame is known to be small.
    size_t hide_at = SIZE_MAX;
    bool was_shown = cursor_shown_ != 0;
    unsigned changed = 0;
    for (uint16_t r = 0; r < rows; ++r) {
        // The view's rows from the text area, then the status row from its first column.
        bool status = r == l.view_rows;
        uint16_t from_row = status ? static_cast<uint16_t>(f.rows - 1) : static_cast<uint16_t>(top_ + r);
        uint16_t from_col = status ? 0 : left_;
        const uint8_t* src = f.cells.data() + (size_t{from_row} * f.cols + from_col) * 2;
        Shown* dst = shown_.data() + size_t{r} * cols;
        // A row as it was: one comparison (Shown is a cell's two bytes).
        if (!full && std::memcmp(dst, src, size_t{cols} * 2) == 0) continue;
        for (uint16_t c = 0; c < cols; ++c) {
            Shown cell{src[2 * c], src[2 * c + 1]};
            if (!full && dst[c] == cell) continue;
            if (changed++ == 0 && cursor_shown_ != 0) {
                hide_at = out_.size();
                put(hide_cursor);
                cursor_shown_ = 0;
            }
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

    // Where the cursor is in the terminal, if it is in what the terminal shows.
    int at_row = -1, at_col = -1;
    if (f.cursor_row < l.area_rows && f.cursor_row >= top_ && f.cursor_row < top_ + l.view_rows &&
        f.cursor_col >= left_ && f.cursor_col < left_ + cols) {
        at_row = f.cursor_row - top_;
        at_col = f.cursor_col - left_;
    } else if (l.status_shown && f.cursor_row == f.rows - 1 && f.cursor_col < cols) {
        at_row = l.view_rows;
        at_col = f.cursor_col;
    }
    bool visible = f.cursor_visible && at_row >= 0;
    if (hide_at != SIZE_MAX && changed <= small_frame_cells && visible && was_shown) {
        out_.erase(out_.begin() + static_cast<long>(hide_at), out_.begin() + static_cast<long>(hide_at + hide_cursor.size()));
        cursor_shown_ = 1;
    }
    if (visible) {
        move_to(static_cast<uint16_t>(at_col), static_cast<uint16_t>(at_row));
        if (cursor_shown_ != 1) put(show_cursor);
        cursor_shown_ = 1;
    } else if (cursor_shown_ != 0) {
        put(hide_cursor);
        cursor_shown_ = 0;
    }
    return {out_.data(), out_.size()};
}

bool HostScreen::render_to(int fd, const ScreenFrame& f) {
    std::string_view bytes = render(f);
    if (bytes.empty()) return true;
    if (write_fully(fd, bytes.data(), bytes.size())) return true;
    invalidate();  // what reached the terminal is not known
    return false;
}

bool terminal_size(int fd, uint16_t& cols, uint16_t& rows) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

}  // namespace host
