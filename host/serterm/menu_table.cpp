// serterm's menu: one row per command key, in the order the list shows them.
//
// A new command is a row here and its handler (a function taking
// MenuActions&). Keys are case-sensitive ('y' and 'Y' are two commands).
// The groups below are where the commands of each feature go.
#include "host/serterm/menu.h"

#include <array>

namespace host::serterm {

ScrollbackCommands* history_of(MenuActions& m) {
    ScrollbackCommands* s = m.scrollback();
    if (!s) m.message("serterm keeps no history (--scrollback 0)");
    return s;
}

void search_history_prompt(MenuActions& m) {
    if (!history_of(m)) return;
    Prompt p;
    p.label = "Search the history";
    p.done = [](MenuActions& a, const std::string& text) {
        if (ScrollbackCommands* s = a.scrollback()) a.message(s->search_history(text));
    };
    m.prompt(std::move(p));
}

void write_history_prompt(MenuActions& m, bool colours) {
    if (!history_of(m)) return;
    Prompt p;
    p.label = colours ? "Write the history with colours (ANSI) to" : "Write the history as text to";
    p.kind = Prompt::Kind::path;
    p.done = [colours](MenuActions& a, const std::string& path) {
        if (ScrollbackCommands* s = a.scrollback()) a.message(s->write_history(path, colours));
    };
    m.prompt(std::move(p));
}

namespace {

void list_keys(MenuActions& menu) { menu.show_menu_list(); }

// ---- file transfers: uploads (u ZMODEM, y YMODEM, x XMODEM) and receives (Y, X) ----

// ---- the scrollback view ----

void enter_history(MenuActions& m) {
    if (ScrollbackCommands* s = history_of(m)) s->enter_history();
}
void search(MenuActions& m) { search_history_prompt(m); }
void write_text(MenuActions& m) { write_history_prompt(m, false); }
void write_ansi(MenuActions& m) { write_history_prompt(m, true); }

// ---- the line's control (break, modem control lines, hang-up) ----

constexpr std::array<MenuRow, 6> rows = {{
    {'?', "list these keys", list_keys},
    {0, "the history (what scrolled off), a page up", enter_history, scan::pgup, "PgUp"},
    {'[', "the history, a page up", enter_history},
    {'/', "search the history (n, N: the next, the previous)", search},
    {'w', "write the history and the screen to a file", write_text},
    {'W', "the same with the colours as ANSI", write_ansi},
}};

}  // namespace

std::span<const MenuRow> menu_rows() { return rows; }

}  // namespace host::serterm
