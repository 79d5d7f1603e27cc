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

// A null result has already been explained to the user, so callers just return.
ScrollbackCommands* history_of(MenuActions& m) {
    ScrollbackCommands* s = m.scrollback();
    if (!s) m.message("serterm keeps no history (--scrollback 0)");
    return s;
}

// The history is checked before asking, so that nobody types a search text for nothing.
void search_history_prompt(MenuActions& m) {
    if (!history_of(m)) return;
    Prompt p;
    p.label = "Search the history";
    p.done = [](MenuActions& a, const std::string& text) {
        // The commands are fetched again when the answer comes, because done() runs on a later
        // keystroke and the pointer may have been set anew by then.
        if (ScrollbackCommands* s = a.scrollback()) a.message(s->search_history(text));
    };
    m.prompt(std::move(p));
}

void write_history_prompt(MenuActions& m, bool colours) {
    if (!history_of(m)) return;
    Prompt p;
    p.label = colours ? "Write the history with colours (ANSI) to" : "Write the history as text to";
    p.kind = Prompt::Kind::path;
    // colours is captured by value, since this function has returned long before the path is
    // entered.
    p.done = [colours](MenuActions& a, const std::string& path) {
        if (ScrollbackCommands* s = a.scrollback()) a.message(s->write_history(path, colours));
    };
    m.prompt(std::move(p));
}

namespace {

void list_keys(MenuActions& menu) { menu.show_menu_list(); }

// ---- file transfers: uploads (u ZMODEM, y YMODEM, x XMODEM) and receives (Y, X) ----

using Protocol = TransferCommands::Protocol;

TransferCommands* transfers_of(MenuActions& m) {
    TransferCommands* t = m.transfers();
    if (!t) m.message("this line takes no file transfers");
    return t;
}

// The protocol is a template argument because MenuRow::run is a plain function pointer and can
// carry no data. Each protocol so gets a function of its own, and the lambda can use the constant
// without capturing it.
template <Protocol protocol>
void upload(MenuActions& m) {
    if (!transfers_of(m)) return;
    Prompt p;
    p.label = protocol == Protocol::zmodem   ? "Upload with ZMODEM"
              : protocol == Protocol::ymodem ? "Upload with YMODEM"
                                             : "Upload with XMODEM";
    p.kind = Prompt::Kind::path;
    p.done = [](MenuActions& a, const std::string& path) {
        // Enter on an empty line ends here, before any transfer is asked for.
        if (path.empty()) return a.message("no file named: nothing sent");
        if (TransferCommands* t = a.transfers())
            if (std::string why = t->start_upload(protocol, path); !why.empty()) a.message(why);
    };
    m.prompt(std::move(p));
}

// No prompt is needed, as YMODEM sends the file names itself. Only a reason for not starting is
// shown; an empty one means the receive has begun.
void receive_ymodem(MenuActions& m) {
    if (TransferCommands* t = transfers_of(m))
        if (std::string why = t->start_receive(Protocol::ymodem, {}); !why.empty()) m.message(why);
}

// XMODEM carries no file name, so the user has to give one first.
void receive_xmodem(MenuActions& m) {
    if (!transfers_of(m)) return;
    Prompt p;
    p.label = "Receive with XMODEM as";
    p.done = [](MenuActions& a, const std::string& name) {
        if (name.empty()) return a.message("no name given: nothing received");
        if (TransferCommands* t = a.transfers())
            if (std::string why = t->start_receive(Protocol::xmodem, name); !why.empty()) a.message(why);
    };
    m.prompt(std::move(p));
}

// ---- the scrollback view ----

void enter_history(MenuActions& m) {
    if (ScrollbackCommands* s = history_of(m)) s->enter_history();
}
void search(MenuActions& m) { search_history_prompt(m); }
void write_text(MenuActions& m) { write_history_prompt(m, false); }
void write_ansi(MenuActions& m) { write_history_prompt(m, true); }

// ---- the line's control (break, modem control lines, hang-up) ----

void toggle_line(MenuActions& menu, uint8_t bit, const char* name) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    // The text follows the register returned after the toggle, not a remembered state, because the
    // terminal program can change the same bits. With bit 0x02, a result of 0x03 reads "on" and
    // 0x01 reads "off".
    uint8_t mcr = c->toggle_modem_control(bit);
    menu.message(std::string(name) + ((mcr & bit) ? " on" : " off"));
}
void toggle_dtr(MenuActions& menu) { toggle_line(menu, pc::uart::mcr_dtr, "DTR"); }
void toggle_rts(MenuActions& menu) { toggle_line(menu, pc::uart::mcr_rts, "RTS"); }
void send_break(MenuActions& menu) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    c->send_break();
    // The length comes from the controls that timed the break, so the message can't disagree with
    // it.
    menu.message("break sent (" + std::to_string(c->break_ms()) + " ms)");
}
void pulse_dtr(MenuActions& menu) {
    LineControls* c = menu.line_controls();
    if (!c) return menu.message("no line to work");
    // The pulse goes the opposite way to DTR's present level: low if it was on, high if it was
    // already off.
    bool low = c->pulse_dtr();
    menu.message(std::string("DTR pulsed ") + (low ? "low" : "high") + " for " + std::to_string(c->pulse_ms()) + " ms");
}

// Menu::key() runs the first row that matches, so a second row with the same key would never be
// reached. The count must grow with the table: too many rows don't compile, and too few leave
// zeroed rows that the list would show as blank entries. A row for an extended key needs key 0,
// its scan code and a name for the list.
constexpr std::array<MenuRow, 15> rows = {{
    {'?', "list these keys", list_keys},
    {'u', "upload a file with ZMODEM", upload<Protocol::zmodem>},
    {'y', "upload a file with YMODEM", upload<Protocol::ymodem>},
    {'x', "upload a file with XMODEM", upload<Protocol::xmodem>},
    {'Y', "receive files with YMODEM", receive_ymodem},
    {'X', "receive a file with XMODEM", receive_xmodem},
    {0, "the history (what scrolled off), a page up", enter_history, scan::pgup, "PgUp"},
    {'[', "the history, a page up", enter_history},
    {'/', "search the history (n, N: the next, the previous)", search},
    {'w', "write the history and the screen to a file", write_text},
    {'W', "the same with the colours as ANSI", write_ansi},
    {'b', "send a break", send_break},
    {'d', "toggle DTR", toggle_dtr},
    {'r', "toggle RTS", toggle_rts},
    {'p', "pulse DTR", pulse_dtr},
}};

}  // namespace

// The span points into a constant array that lives as long as the program, so a Menu can keep it
// without copying the rows.
std::span<const MenuRow> menu_rows() { return rows; }

}  // namespace host::serterm
