// The demo host: a small remote program that drives the serial terminal's
// screen the way a real host on the far end of the line would, in the console
// driver's command language.
//
// DemoHost is the program without its input and output: it is handed the bytes
// the terminal sends (typed keys) and the time of day, and it appends the bytes
// to send back to an output buffer that the caller writes to the line and then
// empties. Everything it draws stays in the 80 x 24 cells above the terminal's
// status line.
//
// What it shows:
//   - a title bar with a clock in its right corner, redrawn once a second
//     between a cursor save and restore through a cursor slot;
//   - a framed window with a shadow, drawn with fills, lines, boxes and
//     recolouring of the binary-mode commands;
//   - a box that echoes the keys typed (Enter starts a new line, Backspace rubs
//     out, a full box scrolls up as a window of its own);
//   - a short help text;
//   - a pop-up (Tab) drawn over the screen after the cells it covers have been
//     saved on the driver's region stack; the cursor keys move it, any other
//     key closes it, and closing restores the saved cells.
//
// Each update is one complete run of commands: it saves the driver's parameter
// mode, selects binary mode, draws, and restores the mode, so it never leaves
// a sequence half-sent and works whatever mode the driver was in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/binary_commands.h"

namespace host::demo {

// A time of day for the clock.
struct ClockTime {
    uint8_t hour = 0, minute = 0, second = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// The keys the demo tells apart among the terminal's bytes.
enum class KeyKind : uint8_t { Byte, Up, Down, Left, Right, Esc };
struct Key {
    KeyKind kind = KeyKind::Byte;
    uint8_t byte = 0;  // for KeyKind::Byte
};

class DemoHost {
public:
    // How long a lone ESC waits for the rest of a cursor key sequence.
    static constexpr int escape_timeout_ms = 100;

    // Geometry of what the demo draws: the text area above the status line.
    static constexpr int cols = 80, rows = 24;
    // The clock's place in the title bar.
    static constexpr int clock_col = 71, clock_row = 0;
    // The echo box's inside.
    static constexpr int echo_left = 6, echo_top = 11, echo_width = 68, echo_height = 4;
    // The pop-up's frame (its shadow lies two columns right and one row below).
    static constexpr int popup_width = 42, popup_height = 9;
    static constexpr int popup_start_col = 30, popup_start_row = 4;

    // The whole screen, with the clock at `now`.
    void start(ClockTime now);
    // The clock, when `now` shows another time than the clock does.
    void tick(ClockTime now);
    // Bytes from the terminal. A cursor key split across calls is put together;
    // a lone ESC is held until more bytes come or flush_pending() is called.
    void receive(std::span<const uint8_t> bytes);
    void receive(std::string_view bytes);
    // True while a held ESC (or ESC [) may still be the start of a cursor key.
    bool pending() const { return esc_state_ != EscState::Ground; }
    // The rest of a cursor key did not come: the held bytes are keys of their own.
    void flush_pending();

    // The bytes to send; the caller writes them and clears the buffer.
    std::string& output() { return out_; }

    // ---- looking in ----
    bool popup_open() const { return popup_open_; }
    int popup_col() const { return popup_col_; }
    int popup_row() const { return popup_row_; }

private:
    enum class EscState : uint8_t { Ground, Escape, Bracket };

    void key(Key k);
    void echo(std::string_view text);
    void echo_newline();
    void echo_rubout();
    void open_popup(int col, int row);
    void close_popup();
    void draw_popup();
    void draw_clock(ClockTime now);
    void cursor_to_echo();

    // Command building: a command from its schema, each value in its own units.
    void begin();
    void end();
    template <class Command, class... Values>
    void send(const Command& command, Values... values) {
        put(common::binary::binary(command, values...));
    }
    void put(const common::binary::Encoded& bytes) { out_.append(bytes.begin(), bytes.end()); }
    void text(std::string_view s) { out_.append(s); }
    // A frame: double lines for a window, single lines for a box, with corners
    // and a title in its top edge.
    void frame(int left, int top, int width, int height, int fg, int bg, bool double_line,
               std::string_view title, int title_fg);
    void shadow(int left, int top, int width, int height);
    void text_at(int col, int row, int fg, int bg, std::string_view s);

    std::string out_;
    EscState esc_state_ = EscState::Ground;
    ClockTime clock_{};
    bool clock_drawn_ = false;
    int echo_col_ = 0, echo_row_ = 0;
    bool popup_open_ = false;
    int popup_col_ = popup_start_col, popup_row_ = popup_start_row;
};

}  // namespace host::demo
