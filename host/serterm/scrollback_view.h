// serterm's scrollback: the rows that scrolled off the top of the modeled
// screen (the history the PC keeps beside itself, pc::ScrollHistory) and the
// screen's text area below them, as one list of rows the user pages through.
//
// The view replaces the text area of the frame the user's terminal is given;
// the status row says where the view is ("history: row N of M"). Everything
// else goes on as before: the line is read and fed to the PC at full speed,
// and the PC's screen is never touched, so leaving the view shows the live
// screen exactly as it would have been.
//
// The view holds its rows: its place is kept as a row number of all rows ever
// kept, so rows arriving meanwhile push the history on and the view stays on
// the rows the user chose (until the ring drops them, when it shows the
// oldest left). The bottom of the list is the live text area and changes as
// the screen does.
//
// A user's terminal smaller than the screen shows part of the frame (see
// HostScreen): the view is told that window (set_window()) and pages by the
// rows in sight. Its frame puts what is in sight at the top left and its
// hidden cursor there, so the terminal's view of the frame stays at the top
// left while the history is shown; a match is brought into sight, across as
// well as down.
//
// Keys in the view: PgUp and PgDn a page, Up and Down a row, Left and Right
// half the window's width (in a window narrower than the screen), Home the
// oldest row, End the live screen (the last page); Esc or q leaves. Search (search())
// looks for a text, case-insensitive, from the view towards older rows (next)
// or newer ones (previous), wrapping at the ends; the match is shown in
// reverse. Writing (write_text()) gives the history and the text area as
// UTF-8 text, with or without the colours as ANSI sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/host_screen.h"
#include "host/serterm/keys.h"
#include "pc/scroll_history.h"

namespace host::serterm {

class ScrollbackView {
public:
    explicit ScrollbackView(const pc::ScrollHistory& history) : history_(history) {}

    bool active() const { return active_; }
    // The columns and rows of the text area the user's terminal shows; 0 (or
    // more than the frame has): all of them.
    void set_window(uint16_t cols, uint16_t rows) {
        window_cols_ = cols;
        window_rows_ = rows;
    }
    // Enters the view a page up from the live screen (live: the frame of the PC's screen).
    void enter(const ScreenFrame& live);
    void leave() { active_ = false; }

    enum class KeyFate : uint8_t { taken, left, ignored };
    // A key while the view is shown: moves it, or leaves it (Esc, q).
    KeyFate key(Keystroke k, const ScreenFrame& live);
    // Moves by rows (negative: towards older rows).
    void scroll(const ScreenFrame& live, long rows);

    // Looks for text (UTF-8; compared case-insensitive as CP437) from the
    // row after the last match (or the view's top) towards older rows, or
    // towards newer ones when backwards; enters the view on the match.
    // Returns what to tell the user ("250: row 250 of 524", "250: not found").
    std::string search(const ScreenFrame& live, const std::string& text, bool newer);
    // The next match of the last search, towards older rows (n) or newer ones (N).
    std::string search_again(const ScreenFrame& live, bool newer);

    // The frame to draw while the view is shown: live with its text area
    // replaced by the view's rows (what is in sight at the top left) and its
    // status row (or, without one, the bottom row in sight) by where the view
    // is; its cursor hidden at the top left. Valid until the next call.
    ScreenFrame frame(const ScreenFrame& live);
    // Where the view is, as the status row says it.
    std::string where(const ScreenFrame& live) const;

    // The history and the live text area, down to its last row that is not
    // blank, one line a row, trailing blanks cut; with colours, each row in
    // SGR sequences of the cells' colours and ending in a reset.
    std::string write_text(const ScreenFrame& live, bool colours) const;

    // The rows of the list now (history and text area), and the view's top
    // row counted from the oldest one kept (0: the oldest); its first column
    // in sight.
    size_t rows(const ScreenFrame& live) const { return history_.size() + area_rows(live); }
    size_t top(const ScreenFrame& live) const;
    uint16_t left(const ScreenFrame& live) const;

private:
    static uint16_t area_rows(const ScreenFrame& f) {
        return static_cast<uint16_t>(f.status_row >= 0 ? f.rows - 1 : f.rows);
    }
    // The rows and columns of the text area in sight: a page, and its width.
    uint16_t page(const ScreenFrame& f) const;
    uint16_t width(const ScreenFrame& f) const;
    // Rows of the list, by number (0: the oldest kept): their cells, cols wide.
    void row_cells(const ScreenFrame& live, size_t row, uint8_t* out) const;
    std::string row_text(const ScreenFrame& live, size_t row) const;
    void place(const ScreenFrame& live, long top);
    void place_left(const ScreenFrame& live, long left);
    bool find(const ScreenFrame& live, size_t from, bool newer, size_t& at, size_t& col) const;
    // The search from row `from` on (that row first); shown: the text as typed.
    std::string search_from(const ScreenFrame& live, const std::string& shown, size_t from, bool newer);

    const pc::ScrollHistory& history_;
    bool active_ = false;
    uint64_t top_ = 0;  // the view's top row, counted in rows ever kept
    uint16_t left_ = 0;  // the view's first column in sight
    uint16_t window_cols_ = 0, window_rows_ = 0;
    std::string query_;  // the last search, as CP437 in lower case
    std::string query_shown_;  // and as typed
    bool match_ = false;
    uint64_t match_row_ = 0;  // counted as top_ is
    size_t match_col_ = 0;
    std::vector<uint8_t> cells_;
    std::vector<uint8_t> row_;  // one row of the list, for frame()
};

// Writes text to path ("~/" at its start is the home folder) whole or not at
// all: through a temporary file beside it that takes its place once
// everything is written. False with the reason in error.
bool write_history_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace host::serterm
