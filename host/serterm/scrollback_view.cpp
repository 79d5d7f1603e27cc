/*
 * Shows, searches and saves one list of rows: the history's first, the live screen's below them.
 * Positions kept between calls, top_ and match_row_, also count the rows the history has dropped,
 * so they stay on the same text as old rows fall away; top() and place() convert to and from list
 * indexes and clamp them. Drawing, searching and writing all read their rows through row_cells().
 * Saving to disk is separate: write_history_file() takes finished text and puts it in place
 * through a temporary file.
 */
#include "host/serterm/scrollback_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/text/cp437.h"
#include "host/render/screen_colours.h"
#include "host/serterm/status_line.h"

namespace host::serterm {

namespace {

uint8_t lower(uint8_t ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<uint8_t>(ch + 0x20) : ch; }

// The match in reverse: foreground and background colours swapped.
uint8_t reversed(uint8_t attr) {
    // 0x17 becomes 0x71. The blink and intensity bits are dropped, and when both colours are
    // equal, as in 0x11, a swap would change nothing, so 0x70 is used.
    uint8_t r = static_cast<uint8_t>(((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
    return r == (attr & 0x77) ? uint8_t{0x70} : r;
}

}  // namespace

// A window size of 0 sets no limit. With an area of 25 rows, no limit and no status row the page
// is 24; it is at least 1, so paging always has a step to move by.
uint16_t ScrollbackView::page(const ScreenFrame& f) const {
    const uint16_t area = area_rows(f);
    uint16_t sight = window_rows_ > 0 ? std::min(window_rows_, area) : area;
    // A screen without a status row gives the bottom row in sight to where the view is.
    if (f.status_row < 0 && sight > 1) --sight;
    return std::max<uint16_t>(sight, 1);
}

uint16_t ScrollbackView::width(const ScreenFrame& f) const {
    return std::max<uint16_t>(window_cols_ > 0 ? std::min(window_cols_, f.cols) : f.cols, 1);
}

// With top_ at 120 and 100 rows dropped the view starts at index 20; once 130 are dropped its row
// is gone and it starts at 0. The upper limit keeps a full page in sight when there are enough
// rows.
size_t ScrollbackView::top(const ScreenFrame& live) const {
    const uint64_t dropped = history_.dropped();
    const size_t all = rows(live), last = all > page(live) ? all - page(live) : 0;
    const uint64_t at = top_ < dropped ? 0 : top_ - dropped;
    return static_cast<size_t>(std::min<uint64_t>(at, last));
}

uint16_t ScrollbackView::left(const ScreenFrame& live) const {
    return std::min<uint16_t>(left_, static_cast<uint16_t>(live.cols - width(live)));
}

// Takes an index that may be negative or past the end and clamps it: with 100 rows and a page of
// 24, the largest top is 76.
void ScrollbackView::place(const ScreenFrame& live, long top) {
    const size_t all = rows(live);
    const long last = all > page(live) ? static_cast<long>(all - page(live)) : 0;
    top_ = history_.dropped() + static_cast<uint64_t>(std::clamp<long>(top, 0, last));
}

void ScrollbackView::place_left(const ScreenFrame& live, long left) {
    left_ = static_cast<uint16_t>(std::clamp<long>(left, 0, live.cols - width(live)));
}

// Starts one page above the bottom position: 100 rows and a page of 24 give 52 rather than 76.
// With too few rows the negative value becomes 0 in place().
void ScrollbackView::enter(const ScreenFrame& live) {
    place(live, static_cast<long>(rows(live)) - 2L * page(live));
    left_ = 0;
    active_ = true;
}

void ScrollbackView::scroll(const ScreenFrame& live, long rows) { place(live, static_cast<long>(top(live)) + rows); }

ScrollbackView::KeyFate ScrollbackView::key(Keystroke k, const ScreenFrame& live) {
    const long rows_in_sight = page(live), half_width = std::max(width(live) / 2, 1);
    if ((k.ch == 0x1B && k.scan == scan::esc) || k.ch == 'q') {
        leave();
        return KeyFate::left;
    }
    // Scan codes count only for keys whose character is 0 or 0xE0. A keypad digit shares its scan
    // code with an arrow or Home but carries a character, so it is ignored.
    if (k.ch != 0 && k.ch != 0xE0) return KeyFate::ignored;
    switch (k.scan) {
    case scan::pgup: scroll(live, -rows_in_sight); break;
    case scan::pgdn: scroll(live, rows_in_sight); break;
    case scan::up: scroll(live, -1); break;
    case scan::down: scroll(live, 1); break;
    case scan::left: place_left(live, left(live) - half_width); break;
    case scan::right: place_left(live, left(live) + half_width); break;
    case scan::home:
        place(live, 0);
        left_ = 0;
        break;
    case scan::end:
        place(live, static_cast<long>(rows(live)));
        left_ = 0;
        break;
    default: return KeyFate::ignored;
    }
    return KeyFate::taken;
}

// out must have room for two bytes a column, character then attribute. Live cells beyond the end
// of the frame's data come out as blanks with attribute 0x07.
void ScrollbackView::row_cells(const ScreenFrame& live, size_t row, uint8_t* out) const {
    const size_t h = history_.size();
    if (row < h) {
        for (size_t c = 0; c < live.cols; ++c) {
            platform::Cell cell = history_.cell(row, c);
            out[2 * c] = cell.ch;
            out[2 * c + 1] = cell.attr;
        }
        return;
    }
    const size_t at = (row - h) * live.cols * 2, n = size_t{live.cols} * 2;
    for (size_t i = 0; i < n; i += 2) {
        out[i] = at + i + 1 < live.cells.size() ? live.cells[at + i] : ' ';
        out[i + 1] = at + i + 1 < live.cells.size() ? live.cells[at + i + 1] : 0x07;
    }
}

// Gives one byte per cell, so an offset found in this string is a column number.
std::string ScrollbackView::row_text(const ScreenFrame& live, size_t row) const {
    std::vector<uint8_t> cells(size_t{live.cols} * 2);
    row_cells(live, row, cells.data());
    std::string s;
    for (size_t i = 0; i < cells.size(); i += 2) s += static_cast<char>(lower(cells[i]));
    return s;
}

// Looks at each row once, starting with from itself, and wraps round: with five rows, from 3
// towards older ones, the order is 3, 2, 1, 0, 4. Adding all before subtracting step keeps the
// unsigned sum from going below zero. Within a row the leftmost match is reported in both
// directions.
bool ScrollbackView::find(const ScreenFrame& live, size_t from, bool newer, size_t& at, size_t& col) const {
    const size_t all = rows(live);
    if (all == 0 || query_.empty()) return false;
    for (size_t step = 0; step < all; ++step) {
        const size_t row = newer ? (from + step) % all : (from + all - step) % all;
        const size_t c = row_text(live, row).find(query_);
        if (c != std::string::npos) {
            at = row;
            col = c;
            return true;
        }
    }
    return false;
}

std::string ScrollbackView::search(const ScreenFrame& live, const std::string& text, bool newer) {
    query_.clear();
    // The query becomes the same lower-case CP437 bytes that row_text() gives, so the two compare
    // directly.
    for (char ch : cp437_cells(text)) query_ += static_cast<char>(lower(static_cast<uint8_t>(ch)));
    match_ = false;
    if (query_.empty()) return "search: nothing to look for";
    if (!active_) enter(live);
    // A new search starts at the bottom row in sight (towards older rows) or the top one.
    const size_t t = top(live);
    const size_t start = newer ? t : std::min(t + page(live), rows(live)) - 1;
    return search_from(live, text, start, newer);
}

std::string ScrollbackView::search_again(const ScreenFrame& live, bool newer) {
    if (query_.empty()) return "search: no search yet (/ looks for a text)";
    const size_t all = rows(live);
    size_t from = top(live);
    // Starts at the row next to the last match, so that row is tried again only after all the
    // others. A match whose row has been dropped has no index any more, and the search starts from
    // the view's top.
    if (match_ && match_row_ >= history_.dropped()) {
        const size_t m = static_cast<size_t>(match_row_ - history_.dropped());
        from = newer ? m + 1 : (m + all - 1) % std::max<size_t>(all, 1);
    }
    return search_from(live, query_shown_, from % std::max<size_t>(all, 1), newer);
}

std::string ScrollbackView::search_from(const ScreenFrame& live, const std::string& shown, size_t from, bool newer) {
    query_shown_ = shown;
    size_t row = 0, col = 0;
    if (!find(live, from, newer, row, col)) {
        match_ = false;
        return shown + ": not found";
    }
    match_ = true;
    match_row_ = history_.dropped() + row;
    match_col_ = col;
    // The match's row is shown a third of a page from the top, or where it is when it is in sight;
    // across, the view moves just enough for the match to be in sight (its start, when it is wider).
    const size_t rows_in_sight = page(live), t = top(live);
    // With a page of 24, a match at row 50 that is out of sight puts the top at 42.
    if (row < t || row >= t + rows_in_sight) place(live, static_cast<long>(row) - static_cast<long>(rows_in_sight / 3));
    const long l = left(live), w = width(live), start = static_cast<long>(col);
    const long end = std::min<long>(start + static_cast<long>(query_.size()), live.cols);
    // With 40 columns in sight from column 0, a match at columns 50 to 54 has its end at 55, so
    // the view moves to 15.
    if (start < l || end - start > w) place_left(live, start);
    else if (end > l + w) place_left(live, end - w);
    return shown + ": row " + std::to_string(row + 1) + " of " + std::to_string(rows(live));
}

std::string ScrollbackView::where(const ScreenFrame& live) const {
    return "history: row " + std::to_string(top(live) + 1) + " of " + std::to_string(rows(live)) +
           "   / n N search, w W write, Esc q leave";
}

ScreenFrame ScrollbackView::frame(const ScreenFrame& live) {
    const size_t stride = size_t{live.cols} * 2;
    cells_.assign(stride * live.rows, 0);
    row_.resize(stride);
    const uint16_t area = area_rows(live);
    const size_t t = top(live), all = rows(live), l = left(live);
    // What is in sight goes to the frame's top left: the list's rows from the
    // view's top, their columns from its first one in sight.
    for (uint16_t r = 0; r < area; ++r) {
        const bool shown = t + r < all;
        if (shown) row_cells(live, t + r, row_.data());
        const bool matched = shown && match_ && match_row_ == history_.dropped() + t + r;
        uint8_t* out = cells_.data() + r * stride;
        for (size_t c = 0; c < live.cols; ++c) {
            const size_t from = l + c;
            const bool cell = shown && from < live.cols;
            out[2 * c] = cell ? row_[2 * from] : ' ';
            out[2 * c + 1] = cell ? row_[2 * from + 1] : 0x07;
            // from is a column of the whole row, not of the window, so the highlight stays on the
            // match when the view moves sideways.
            if (cell && matched && from >= match_col_ && from < match_col_ + query_.size())
                out[2 * c + 1] = reversed(out[2 * c + 1]);
        }
    }
    // Where the view is, on the status row (or the bottom row in sight of a screen without one).
    const uint16_t status = live.status_row >= 0 ? static_cast<uint16_t>(live.status_row) : page(live);
    const std::string text = cp437_cells(where(live));
    uint8_t* out = cells_.data() + size_t{status} * stride;
    for (size_t c = 0; c < live.cols; ++c) {
        out[2 * c] = c < text.size() ? static_cast<uint8_t>(text[c]) : ' ';
        out[2 * c + 1] = StatusLine::attribute;
    }
    ScreenFrame f = live;
    // The frame refers to cells_ without owning it, so its cells hold only until the next frame()
    // call and no longer than this view.
    f.cells = {cells_.data(), cells_.size()};
    // The hidden cursor at the top left keeps the terminal's view of the frame there.
    f.cursor_col = 0;
    f.cursor_row = 0;
    f.cursor_visible = false;
    return f;
}

std::string ScrollbackView::write_text(const ScreenFrame& live, bool colours) const {
    const size_t all = rows(live);
    std::vector<uint8_t> cells(size_t{live.cols} * 2);
    // Down to the last row that is not blank: the empty rows under the text are not part of it.
    size_t end = all;
    // Only live rows are trimmed; blank rows in the history stay. With colours, a blank cell on a
    // coloured background counts as content.
    while (end > history_.size()) {
        row_cells(live, end - 1, cells.data());
        bool blank = true;
        for (size_t i = 0; i < cells.size() && blank; i += 2)
            blank = (cells[i] == ' ' || cells[i] == 0) && (!colours || (cells[i + 1] & 0x70) == 0);
        if (!blank) break;
        --end;
    }
    std::string out;
    for (size_t r = 0; r < end; ++r) {
        row_cells(live, r, cells.data());
        if (colours) {
            // No attribute equals -1, so every row opens with its own colour sequence, and the
            // reset before the newline stops a background from running on into the next line.
            int current = -1;
            for (size_t i = 0; i < cells.size(); i += 2) {
                if (cells[i + 1] != current) {
                    current = cells[i + 1];
                    CellColours c = cell_colours(cells[i + 1], BlinkStyle::blink);
                    out += "\x1b[0;" + std::to_string(sgr_foreground(c.fg)) + ';' + std::to_string(sgr_background(c.bg));
                    if (c.blink) out += ';' + std::to_string(sgr_blink);
                    out += 'm';
                }
                out += cp437_utf8(cells[i]);
            }
            out += "\x1b[0m\n";
        } else {
            std::string line;
            size_t keep = 0;
            for (size_t i = 0; i < cells.size(); i += 2) {
                line += cp437_utf8(cells[i]);
                if (cells[i] != ' ' && cells[i] != 0) keep = line.size();
            }
            // keep is a length in UTF-8 bytes taken after the last non-blank cell, so the cut
            // never splits a character.
            line.resize(keep);
            out += line + '\n';
        }
    }
    return out;
}

bool write_history_file(const std::string& path, const std::string& text, std::string& error) {
    std::string target = path;
    if (target.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        target = std::string(home ? home : "") + target.substr(1);
    }
    // The temporary lies beside the target because rename() cannot move a file to another file
    // system.
    const std::string temporary = target + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    int err = done == text.size() ? 0 : errno ? errno : EIO;
    if (::close(fd) != 0 && !err) err = errno;
    // The target is replaced only when the whole text was written and the close succeeded; until
    // then its old content stays.
    if (!err && std::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temporary.c_str());
        error = std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace host::serterm
