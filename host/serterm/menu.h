// serterm's own commands, behind one menu key.
//
// The menu key (MenuKey, Ctrl+] unless --menu-key says otherwise) is taken
// out of the typed keys before they reach the terminal program. After it one
// key says what to do: a row of the menu's table (menu_rows(), in
// menu_table.cpp) is run; the menu key again gives the menu key itself to
// the program (and so to the line); Esc, or a key no row has, leaves the menu
// (the latter with a message saying so). While the menu waits, the status
// line says so. Every other key passes unchanged; the first key after a
// message takes the message away and passes too.
//
// A row's handler acts through MenuActions: it shows a message, asks for a
// line of text (a Prompt, read on the status line, its answer given to the
// prompt's done()), or shows the list of the menu's keys (`?`). The list is
// drawn over the screen and taken away by the next key, which does nothing
// else; the screen under it is the terminal's, untouched (FrameCanvas).
//
// Adding a command: one row in menu_table.cpp (key, label for the list,
// handler) and its handler; a capability a handler needs from serterm is a
// function of MenuActions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/frame_canvas.h"
#include "host/serterm/keys.h"
#include "host/serterm/status_line.h"

namespace host::serterm {

// The serial line's control lines as the menu keys work them: on the
// modeled UART, as the terminal program itself would (the program reads
// MCR and LCR and sees them so), and from there on the line.
class LineControls {
public:
    // Toggles modem control register bits (DTR, RTS); the register after.
    virtual uint8_t toggle_modem_control(uint8_t mcr_bits) = 0;
    // Sets the UART's break bit for break_ms, then clears it.
    virtual void send_break() = 0;
    // DTR the other way for pulse_ms, then back; whether it went low.
    virtual bool pulse_dtr() = 0;
    virtual unsigned break_ms() const = 0;
    virtual unsigned pulse_ms() const = 0;

protected:
    ~LineControls() = default;
};
class Line;

// What the scrollback commands ask of serterm (TerminalHost): the view of
// the history (scrollback_view.h) and its file. Each returns what to tell
// the user, or nothing.
class ScrollbackCommands {
public:
    // Shows the history, a page up from the live screen.
    virtual void enter_history() = 0;
    // Looks for text in the history and the screen (towards older rows), showing the match.
    virtual std::string search_history(const std::string& text) = 0;
    // Writes the history and the screen to path as UTF-8 text (with colours: as ANSI).
    virtual std::string write_history(const std::string& path, bool colours) = 0;

protected:
    ~ScrollbackCommands() = default;
};

// What the file transfer commands ask of serterm (TerminalHost): an upload
// of one file, or a receive into the download folder (XMODEM's one file
// under the name given). Each returns why it cannot begin, or nothing once
// the transfer has begun.
class TransferCommands {
public:
    enum class Protocol : uint8_t { zmodem, ymodem, xmodem };
    virtual std::string start_upload(Protocol protocol, const std::string& path) = 0;
    virtual std::string start_receive(Protocol protocol, const std::string& name) = 0;

protected:
    ~TransferCommands() = default;
};

// What a menu row's handler can make serterm do.
class MenuActions {
public:
    // A one-line message on the status line, until the next key.
    virtual void message(std::string text) = 0;
    // Reads a line on the status line; its done() gets the answer on Enter.
    virtual void prompt(Prompt prompt) = 0;
    // The list of the menu's keys, over the screen until the next key.
    virtual void show_menu_list() = 0;
    // The menu key, for texts that name it.
    virtual const MenuKey& menu_key() const = 0;
    // The line's control lines; null where there are none to work.
    virtual LineControls* line_controls() = 0;
    // The scrollback's commands; null when serterm keeps no history (--scrollback 0).
    virtual ScrollbackCommands* scrollback() = 0;
    // The file transfers; null when the line takes none.
    virtual TransferCommands* transfers() = 0;
    // The line of the port, with its filters (Line::find_filter: the file
    // transfer's, to start an upload); null before it is open.
    virtual Line* line() = 0;

protected:
    ~MenuActions() = default;
};

// One row of the menu: the key typed after the menu key (a character: 'u',
// '?', 'Y'), what the list says of it, and what it does. A row for an
// extended key (PgUp) has key 0 and the key's scan code and name.
struct MenuRow {
    uint8_t key;
    std::string_view label;
    void (*run)(MenuActions& actions);
    uint8_t scan = 0;
    std::string_view key_name = {};
};

// serterm's menu, one row per command (menu_table.cpp).
std::span<const MenuRow> menu_rows();

// The scrollback's commands that the history view offers too: the history's
// commands, or a message saying there is no history; a search prompt; a
// prompt for the path to write the history to.
ScrollbackCommands* history_of(MenuActions& m);
void search_history_prompt(MenuActions& m);
void write_history_prompt(MenuActions& m, bool colours);

// Where the user's window shows the frame, for painting: the part of the
// text area in sight, and the rows a status text can take.
struct MenuView {
    uint16_t left = 0, top = 0;    // the text area's cell at the window's top left
    uint16_t cols = 80, rows = 24;  // how much of the text area the window shows
    int status_row = 24;            // the frame's status row when the window shows it; -1 when not
    uint16_t bottom_row = 24;       // the frame's row on the window's bottom row
};

class Menu : public MenuActions {
public:
    explicit Menu(MenuKey key = {}, std::span<const MenuRow> rows = menu_rows()) : key_(key), rows_(rows) {}

    enum class KeyFate : uint8_t {
        pass,   // the key goes to the terminal program as typed
        taken,  // the menu used it
    };
    // Each typed key, before the terminal program sees it.
    KeyFate key(Keystroke k);
    // Whether what the menu paints (or the title's text) has changed since
    // the last call: the screen is to be drawn again.
    bool take_changed() {
        bool c = changed_;
        changed_ = false;
        return c;
    }
    // Whether the menu paints anything over the frame now.
    bool painting() const { return list_shown_ || status_.showing(); }
    // Paints the list and the status line over the frame in the canvas.
    void paint(FrameCanvas& canvas, const MenuView& view) const;
    // The status line's text for the window title (a window that does not
    // show the status row); empty when the menu says nothing.
    std::string status_text() const { return status_.text(); }
    bool waiting() const { return state_ != State::idle; }
    const StatusLine& status_line() const { return status_; }
    std::span<const MenuRow> rows() const { return rows_; }

    // ---- MenuActions ----
    void message(std::string text) override;
    void prompt(Prompt prompt) override;
    void show_menu_list() override;
    const MenuKey& menu_key() const override { return key_; }
    LineControls* line_controls() override { return controls_; }
    void set_line_controls(LineControls* controls) { controls_ = controls; }
    ScrollbackCommands* scrollback() override { return scrollback_; }
    void set_scrollback(ScrollbackCommands* s) { scrollback_ = s; }
    TransferCommands* transfers() override { return transfers_; }
    void set_transfers(TransferCommands* t) { transfers_ = t; }
    Line* line() override { return line_; }

    // The line the rows act on (TerminalHost sets it once the line is open).
    void set_line(Line* line) { line_ = line; }
    // Whatever the menu was doing is given up (the list, a prompt, a
    // message): a filter on the line has claimed the status line and the keys.
    void cancel();

    // The attribute of the list's box: bright white on blue.
    static constexpr uint8_t list_attribute = 0x1F;

private:
    enum class State : uint8_t { idle, armed, list, prompt };
    void paint_list(FrameCanvas& canvas, const MenuView& view) const;

    MenuKey key_;
    std::span<const MenuRow> rows_;
    LineControls* controls_ = nullptr;
    State state_ = State::idle;
    StatusLine status_;
    bool list_shown_ = false;
    bool changed_ = false;
    ScrollbackCommands* scrollback_ = nullptr;
    TransferCommands* transfers_ = nullptr;
    Line* line_ = nullptr;
};

}  // namespace host::serterm
