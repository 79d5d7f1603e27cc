// The modeled PC screen drawn into the user's terminal.
//
// HostScreen remembers what the user's terminal shows and, for each new frame
// of the modeled text screen, produces only the bytes that bring the terminal
// up to date: cursor moves to the cells that changed, SGR colour changes only
// where the attribute differs from the one in force, each character as the
// UTF-8 form of its CP437 glyph, and finally the cursor's place and visibility.
// The cursor is hidden while the cells are drawn, unless the frame changes
// only a few cells (a typed key's echo): then it is a few bytes in one write.
// A frame with nothing changed produces no bytes at all.
//
// Colours: the attribute's foreground (bits 0-3, bit 3 bright) becomes SGR
// 30-37 or 90-97, the background (bits 4-6) SGR 40-47, the blink bit 7 SGR 5;
// the PC's colour bits (0 blue, 1 green, 2 red) are reordered to the ANSI ones.
//
// The first frame, and the first after set_host_size() or invalidate(), clears
// the terminal and draws every cell. The terminal's auto-wrap is switched off
// at each full redraw, so writing the last column never scrolls it
// (RawTerminal switches it back on when it leaves).
//
// Any size of terminal: the modeled screen is its text area, where the remote
// host draws, and its status row (the reserved bottom line) when it has one.
//   - A terminal as large as the screen or larger shows all of it at the top
//     left; the rest stays blank.
//   - A terminal one row short shows the whole text area; the status row is
//     not drawn, and status_hidden() tells the caller to show it elsewhere
//     (serterm puts it in the window title).
//   - A smaller terminal shows the status row on its bottom row and, above
//     it, a view of as many rows of the text area as fit, which follows the
//     cursor: it scrolls only when the cursor would leave it. A terminal of
//     one row shows the view alone.
//   - A terminal narrower than the screen shows a view of as many columns as
//     fit, following the cursor the same way; the status row is shown from its
//     first column, and status_hidden() is true too.
// Without a status row the whole screen is the text area.
//
// Memory is taken when the geometry changes, never per frame: the output of a
// frame is built in a buffer that keeps its capacity, and render() hands it
// out as a view valid until the next call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace host {

// One frame of the modeled screen: the cells of the displayed page, row by row,
// two bytes each (character, then attribute), and the hardware cursor.
struct ScreenFrame {
    std::span<const uint8_t> cells;  // at least cols * rows * 2 bytes
    uint16_t cols = 80;
    uint16_t rows = 25;
    uint16_t cursor_col = 0;
    uint16_t cursor_row = 0;
    bool cursor_visible = true;
    // The bottom row when it is a status row kept out of the text area (the
    // driver's reserved bottom line); -1 when the whole screen is text area.
    int status_row = -1;
};

class HostScreen {
public:
    explicit HostScreen(uint16_t host_cols = 80, uint16_t host_rows = 25);

    // The size of the user's terminal (after start and after each SIGWINCH);
    // the next frame is a full redraw.
    void set_host_size(uint16_t cols, uint16_t rows);
    // Forget what the terminal shows: the next frame is a full redraw.
    void invalidate() { full_redraw_ = true; }

    // The bytes that turn what the terminal shows into frame f; empty when
    // nothing changed. The view is valid until the next call.
    std::string_view render(const ScreenFrame& f);
    // render(), then write the bytes to fd in one write (retried until complete).
    // False when the write fails.
    bool render_to(int fd, const ScreenFrame& f);

    uint16_t host_cols() const { return host_cols_; }
    uint16_t host_rows() const { return host_rows_; }
    // After a render: the frame has a status row that the terminal does not
    // show whole (the terminal is shorter or narrower than the screen).
    bool status_hidden() const { return status_hidden_; }
    // After a render: the text area's cell shown at the terminal's top left.
    uint16_t view_top() const { return top_; }
    uint16_t view_left() const { return left_; }

    // Where the next render of a frame like f puts it, before the view
    // follows the cursor: the part of the text area in sight and whether the
    // status row is drawn (for what is painted over the frame first).
    struct Visible {
        uint16_t left = 0, top = 0;  // the text area's cell at the terminal's top left
        uint16_t cols = 0, rows = 0;  // how much of the text area is in sight
        bool status_shown = false;   // the status row is on the terminal's bottom row
    };
    Visible visible(const ScreenFrame& f) const;

private:
    // A cell as the terminal shows it, laid out as the text buffer's cells.
    struct Shown {
        uint8_t ch = 0;
        uint8_t attr = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    static_assert(sizeof(Shown) == 2, "rows of Shown are compared with rows of cells");

    void move_to(uint16_t col, uint16_t row);
    void set_attr(uint8_t attr);
    void put(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void put_number(unsigned n);

    // Where the frame's cells go in the terminal, worked out for each frame.
    struct Layout {
        uint16_t area_rows = 0;  // rows of the text area in the frame
        uint16_t view_rows = 0;  // terminal rows showing the text area, from the top
        uint16_t cols = 0;       // terminal columns showing the frame, from the left
        bool status_shown = false;  // the status row is on the terminal's row view_rows
        bool status_hidden = false;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    static Layout layout_for(const ScreenFrame& f, uint16_t host_cols, uint16_t host_rows);
    // Moves the view just enough for the cursor to be in it.
    void follow_cursor(const ScreenFrame& f);

    uint16_t host_cols_, host_rows_;
    // The layout of the last frame: the terminal shows shown_cols_ x shown_rows_ of it.
    uint16_t frame_cols_ = 0, frame_rows_ = 0;
    uint16_t shown_cols_ = 0, shown_rows_ = 0;
    Layout layout_;
    uint16_t top_ = 0, left_ = 0;
    bool status_hidden_ = false;
    std::vector<Shown> shown_;
    bool full_redraw_ = true;
    // The terminal's cursor and attribute as our output left them; -1: not known.
    int cur_col_ = -1, cur_row_ = -1;
    int cur_attr_ = -1;
    int cursor_shown_ = -1;
    std::vector<char> out_;
    // UTF-8 forms of the 256 CP437 glyphs: length, then up to 3 bytes.
    std::array<std::array<char, 4>, 256> glyphs_{};
};

// The size of the terminal on fd (TIOCGWINSZ); false when fd is not a terminal
// or reports a size of 0.
bool terminal_size(int fd, uint16_t& cols, uint16_t& rows);

}  // namespace host
