#include "host/demo/demo_host.h"

#include <algorithm>
#include <array>

#include "common/binary_commands.h"
#include "common/command_codes.h"

namespace host::demo {

namespace {

namespace binary = common::binary;
constexpr uint8_t esc_byte = common::esc;

// Colours of the PC palette.
enum Colour : int {
    black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7,
    dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12,
    light_magenta = 13, yellow = 14, white = 15,
};

// The window and the boxes inside it.
constexpr int window_left = 3, window_top = 2, window_width = 74, window_height = 20;
constexpr int text_col = 5;
constexpr int colours_row = 8, swatch_col = 14;
constexpr int box_left = DemoHost::echo_left - 1, box_width = DemoHost::echo_width + 2;
constexpr int help_top = DemoHost::echo_top + DemoHost::echo_height + 1, help_height = 5;
constexpr int echo_fg = light_green, echo_bg = black;
constexpr int popup_fg = black, popup_bg = light_grey;
// The cursor slot the clock keeps the cursor in while it draws.
constexpr int clock_slot = 1;

constexpr std::array<std::string_view, 3> intro = {
    "This screen comes down the serial line from a remote program, and",
    "the console driver draws it from its extended commands: fills, lines,",
    "boxes, recolouring, cursor slots, window scrolls and a region stack.",
};
constexpr std::array<std::string_view, 3> help = {
    "Type anything: the keys come back in the box above. Enter starts a",
    "new line, Backspace rubs out. Tab opens a pop-up; the cursor keys",
    "move it and any other key closes it. F10 leaves the terminal.",
};
constexpr std::array<std::string_view, 4> popup_text = {
    "Drawn over the screen after the cells",
    "under it were saved on the console",
    "driver's region stack (command E1h);",
    "closing it puts them back (E2h).",
};
constexpr std::string_view popup_hint = "Cursor keys move it; others close it.";

// The pop-up's frame and its shadow form the rectangle it saves.
constexpr int popup_saved_width = DemoHost::popup_width + 2;
constexpr int popup_saved_height = DemoHost::popup_height + 1;
constexpr int popup_max_col = DemoHost::cols - popup_saved_width;
constexpr int popup_min_row = 1;  // the clock's row stays uncovered, so the clock never draws on it
constexpr int popup_max_row = DemoHost::rows - popup_saved_height;

static_assert(help_top + help_height <= window_top + window_height - 1, "the help box fits in the window");
static_assert(DemoHost::popup_start_col <= popup_max_col && DemoHost::popup_start_row <= popup_max_row);

void two_digits(std::string& s, uint8_t v) {
    s.push_back(static_cast<char>('0' + v / 10 % 10));
    s.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

// ---- commands ----

// Binary mode whatever mode the driver is in; end() goes back to the saved mode.
void DemoHost::begin() {
    for (const auto& c : common::binary::enter_binary_mode) put(c);
}

void DemoHost::end() { send(binary::restore_param_mode); }

// A double frame is drawn edge by edge with lines; a single one as a box of
// one character, whose sides are then drawn over with the vertical bar.
void DemoHost::frame(int left, int top, int width, int height, int fg, int bg, bool double_line,
                     std::string_view title, int title_fg) {
    const int right = left + width - 1, bottom = top + height - 1;
    const uint8_t horizontal = double_line ? 0xCD : 0xC4, vertical = double_line ? 0xBA : 0xB3;
    const std::array<uint8_t, 4> corners =
        double_line ? std::array<uint8_t, 4>{0xC9, 0xBB, 0xC8, 0xBC} : std::array<uint8_t, 4>{0xDA, 0xBF, 0xC0, 0xD9};
    if (double_line) {
        send(binary::hline, left + 1, top, width - 2, fg, bg, horizontal);
        send(binary::hline, left + 1, bottom, width - 2, fg, bg, horizontal);
    } else {
        send(binary::box, left, top, width, height, fg, bg, horizontal);
    }
    send(binary::vline, left, top + 1, bottom - 1, vertical, fg, bg);
    send(binary::vline, right, top + 1, bottom - 1, vertical, fg, bg);
    send(binary::set_attr, fg, bg);
    send(binary::set_cursor, left, top);
    send(binary::repeat_char, 1, corners[0]);
    send(binary::set_cursor, right, top);
    send(binary::repeat_char, 1, corners[1]);
    send(binary::set_cursor, left, bottom);
    send(binary::repeat_char, 1, corners[2]);
    send(binary::set_cursor, right, bottom);
    send(binary::repeat_char, 1, corners[3]);
    if (!title.empty()) text_at(left + 2, top, title_fg, bg, title);
}

// A shadow two columns wide on the right and one row high below: the cells
// keep their characters and turn dark grey on black.
void DemoHost::shadow(int left, int top, int width, int height) {
    send(binary::recolor_rect, left + width, top + 1, 2, height, dark_grey, black);
    send(binary::recolor_rect, left + 2, top + height, width, 1, dark_grey, black);
}

void DemoHost::text_at(int col, int row, int fg, int bg, std::string_view s) {
    send(binary::set_attr, fg, bg);
    send(binary::set_cursor, col, row);
    text(s);
}

// ---- the screen ----

void DemoHost::start(ClockTime now) {
    esc_state_ = EscState::Ground;
    popup_open_ = false;
    popup_col_ = popup_start_col;
    popup_row_ = popup_start_row;
    echo_col_ = echo_row_ = 0;

    begin();
    send(binary::empty_save_stack);  // an empty region stack: what another program left there is not ours to pop
    send(binary::clear_screen);  // a clear screen above the status line

    // The title bar, and the clock's field in its right corner.
    send(binary::fill_rect, 0, 0, cols, 1, ' ', black, cyan);
    text_at(1, 0, black, cyan, "serdemo: a remote host speaking the console language");
    send(binary::fill_rect, clock_col - 1, clock_row, cols - clock_col + 1, 1, ' ', yellow, blue);

    // The desktop, the window and its shadow.
    send(binary::fill_rect, 0, 1, cols, rows - 1, 0xB1, cyan, blue);
    send(binary::fill_rect, window_left, window_top, window_width, window_height, ' ', white, blue);
    frame(window_left, window_top, window_width, window_height, white, blue, true, " serkit console demo ", yellow);
    shadow(window_left, window_top, window_width, window_height);

    for (size_t i = 0; i < intro.size(); ++i) text_at(text_col, 4 + static_cast<int>(i), white, blue, intro[i]);

    // The sixteen colours, each a swatch of full blocks on a black band.
    text_at(text_col, colours_row, light_cyan, blue, "Colours");
    send(binary::fill_rect, swatch_col - 1, colours_row, 16 * 3 + 1, 1, ' ', light_grey, black);
    for (int c = 0; c < 16; ++c) send(binary::fill_rect, swatch_col + 3 * c, colours_row, 2, 1, 0xDB, c, black);

    // The echo box, black inside, and the help box.
    frame(box_left, echo_top - 1, box_width, echo_height + 2, light_cyan, blue, false, " Keys you type ", yellow);
    send(binary::fill_rect, echo_left, echo_top, echo_width, echo_height, ' ', echo_fg, echo_bg);
    frame(box_left, help_top, box_width, help_height, light_grey, blue, false, " Help ", yellow);
    for (size_t i = 0; i < help.size(); ++i)
        text_at(echo_left + 1, help_top + 1 + static_cast<int>(i), light_grey, blue, help[i]);

    clock_ = now;
    clock_drawn_ = false;
    draw_clock(now);
    cursor_to_echo();
    end();
}

void DemoHost::tick(ClockTime now) {
    if (clock_drawn_ && now == clock_) return;
    begin();
    // The cursor waits in a slot while the clock is drawn elsewhere.
    send(binary::save_slot, clock_slot);
    draw_clock(now);
    send(binary::restore_slot, clock_slot);
    end();
}

// Called with binary mode selected: the start-up screen includes it.
void DemoHost::draw_clock(ClockTime now) {
    clock_ = now;
    clock_drawn_ = true;
    std::string s;
    two_digits(s, now.hour);
    s.push_back(':');
    two_digits(s, now.minute);
    s.push_back(':');
    two_digits(s, now.second);
    text_at(clock_col, clock_row, yellow, blue, s);
}

void DemoHost::cursor_to_echo() {
    if (popup_open_)
        send(binary::set_cursor, popup_col_ + 2 + static_cast<int>(popup_hint.size()), popup_row_ + popup_height - 2);
    else
        send(binary::set_cursor, echo_left + echo_col_, echo_top + echo_row_);
}

// ---- keys ----

void DemoHost::receive(std::string_view bytes) {
    receive(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void DemoHost::receive(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        switch (esc_state_) {
        case EscState::Ground:
            break;
        case EscState::Escape:
            if (b == '[') {
                esc_state_ = EscState::Bracket;
                continue;
            }
            key({KeyKind::Esc});
            if (b == esc_byte) continue;  // another ESC starts anew
            esc_state_ = EscState::Ground;
            break;
        case EscState::Bracket:
            esc_state_ = EscState::Ground;
            if (b >= 'A' && b <= 'D') {
                constexpr std::array<KeyKind, 4> arrows = {KeyKind::Up, KeyKind::Down, KeyKind::Right, KeyKind::Left};
                key({arrows[b - 'A']});
                continue;
            }
            key({KeyKind::Esc});
            key({KeyKind::Byte, '['});
            break;
        }
        if (b == esc_byte) {
            esc_state_ = EscState::Escape;
            continue;
        }
        key({KeyKind::Byte, b});
    }
}

void DemoHost::flush_pending() {
    EscState s = esc_state_;
    esc_state_ = EscState::Ground;
    if (s == EscState::Ground) return;
    key({KeyKind::Esc});
    if (s == EscState::Bracket) key({KeyKind::Byte, '['});
}

void DemoHost::key(Key k) {
    begin();
    if (popup_open_) {
        // The cursor keys move the pop-up, any other key closes it.
        int col = popup_col_, row = popup_row_;
        switch (k.kind) {
        case KeyKind::Up: row -= 1; break;
        case KeyKind::Down: row += 1; break;
        case KeyKind::Left: col -= 2; break;
        case KeyKind::Right: col += 2; break;
        default:
            close_popup();
            cursor_to_echo();
            end();
            return;
        }
        col = std::clamp(col, 0, popup_max_col);
        row = std::clamp(row, popup_min_row, popup_max_row);
        if (col != popup_col_ || row != popup_row_) {
            close_popup();
            open_popup(col, row);
        }
        cursor_to_echo();
        end();
        return;
    }
    switch (k.kind) {
    case KeyKind::Up: echo("<Up>"); break;
    case KeyKind::Down: echo("<Down>"); break;
    case KeyKind::Left: echo("<Left>"); break;
    case KeyKind::Right: echo("<Right>"); break;
    case KeyKind::Esc: echo("<Esc>"); break;
    case KeyKind::Byte:
        if (k.byte == '\t') {
            open_popup(popup_col_, popup_row_);
        } else if (k.byte == '\r' || k.byte == '\n') {
            echo_newline();
        } else if (k.byte == 0x08 || k.byte == 0x7F) {
            echo_rubout();
        } else if (k.byte < 0x20) {
            const char caret[2] = {'^', static_cast<char>(k.byte + 0x40)};
            echo({caret, 2});
        } else {
            // Any other byte is a character of the screen's code page.
            const char ch = static_cast<char>(k.byte);
            echo({&ch, 1});
        }
        break;
    }
    cursor_to_echo();
    end();
}

// A name or character that does not fit on the line starts the next one.
void DemoHost::echo(std::string_view s) {
    if (echo_col_ + static_cast<int>(s.size()) > echo_width) echo_newline();
    text_at(echo_left + echo_col_, echo_top + echo_row_, echo_fg, echo_bg, s);
    echo_col_ += static_cast<int>(s.size());
}

// From the last line, the box scrolls up as a window of its own.
void DemoHost::echo_newline() {
    if (echo_row_ + 1 < echo_height)
        ++echo_row_;
    else
        send(binary::scroll_up, echo_left, echo_top, echo_width, echo_height, 1, echo_fg, echo_bg);
    echo_col_ = 0;
}

void DemoHost::echo_rubout() {
    if (echo_col_ == 0) return;
    --echo_col_;
    text_at(echo_left + echo_col_, echo_top + echo_row_, echo_fg, echo_bg, " ");
}

// ---- the pop-up ----

void DemoHost::open_popup(int col, int row) {
    popup_col_ = col;
    popup_row_ = row;
    popup_open_ = true;
    send(binary::save_region, col, row, popup_saved_width, popup_saved_height);
    draw_popup();
}

void DemoHost::close_popup() {
    send(binary::restore_region, popup_col_, popup_row_, popup_saved_width, popup_saved_height);
    popup_open_ = false;
}

void DemoHost::draw_popup() {
    const int col = popup_col_, row = popup_row_;
    send(binary::fill_rect, col, row, popup_width, popup_height, ' ', popup_fg, popup_bg);
    frame(col, row, popup_width, popup_height, popup_fg, popup_bg, true, " Pop-up ", red);
    for (size_t i = 0; i < popup_text.size(); ++i)
        text_at(col + 2, row + 2 + static_cast<int>(i), popup_fg, popup_bg, popup_text[i]);
    text_at(col + 2, row + popup_height - 2, blue, popup_bg, popup_hint);
    shadow(col, row, popup_width, popup_height);
}

}  // namespace host::demo
