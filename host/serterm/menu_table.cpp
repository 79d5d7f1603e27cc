// serterm's menu: one row per command key, in the order the list shows them.
//
// A new command is a row here and its handler (a function taking
// MenuActions&). Keys are case-sensitive ('y' and 'Y' are two commands).
// The groups below are where the commands of each feature go.
#include "host/serterm/menu.h"

#include <array>
#include <string>

#include "pc/uart.h"

namespace host::serterm {

namespace {

void list_keys(MenuActions& menu) { menu.show_menu_list(); }

// ---- file transfers: uploads (u ZMODEM, y YMODEM, x XMODEM) and receives (Y, X) ----

// ---- the scrollback view ----

// ---- the line's control (break, modem control lines, hang-up) ----

void toggle_line(MenuActions& menu, uint8_t bit, const char* name) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    uint8_t mcr = c->toggle_modem_control(bit);
    menu.message(std::string(name) + ((mcr & bit) ? " on" : " off"));
}
void toggle_dtr(MenuActions& menu) { toggle_line(menu, pc::uart::mcr_dtr, "DTR"); }
void toggle_rts(MenuActions& menu) { toggle_line(menu, pc::uart::mcr_rts, "RTS"); }
void send_break(MenuActions& menu) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    c->send_break();
    menu.message("break sent (" + std::to_string(c->break_ms()) + " ms)");
}
void pulse_dtr(MenuActions& menu) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    bool low = c->pulse_dtr();
    menu.message(std::string("DTR pulsed ") + (low ? "low" : "high") + " for " + std::to_string(c->pulse_ms()) + " ms");
}

constexpr std::array<MenuRow, 5> rows = {{
    {'?', "list these keys", list_keys},
    {'b', "send a break", send_break},
    {'d', "toggle DTR", toggle_dtr},
    {'r', "toggle RTS", toggle_rts},
    {'p', "pulse DTR", pulse_dtr},
}};

}  // namespace

std::span<const MenuRow> menu_rows() { return rows; }

}  // namespace host::serterm
