// serterm's menu: one row per command key, in the order the list shows them.
//
// A new command is a row here and its handler (a function taking
// MenuActions&). Keys are case-sensitive ('y' and 'Y' are two commands).
// The groups below are where the commands of each feature go.
#include "host/serterm/menu.h"

#include <array>

namespace host::serterm {

namespace {

void list_keys(MenuActions& menu) { menu.show_menu_list(); }

// ---- file transfers: uploads (u ZMODEM, y YMODEM, x XMODEM) and receives (Y, X) ----

// ---- the scrollback view ----

// ---- the line's control (break, modem control lines, hang-up) ----

constexpr std::array<MenuRow, 1> rows = {{
    {'?', "list these keys", list_keys},
}};

}  // namespace

std::span<const MenuRow> menu_rows() { return rows; }

}  // namespace host::serterm
