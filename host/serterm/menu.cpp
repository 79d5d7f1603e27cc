/*
 * Sorts typed keys between the menu and the terminal program, and paints what the menu shows over
 * the frame. key() acts on state_: the menu key moves idle to armed, and the next key runs a row,
 * passes through or ends the wait. A row's handler calls back into message(), prompt() or
 * show_menu_list(), which set the state that key() continues from. Whatever alters the display
 * also sets changed_, which tells the caller through take_changed() to draw again. paint() only
 * reads this state.
 */
#include "host/serterm/menu.h"

#include <algorithm>
#include <vector>

namespace host::serterm {

namespace {

// The scan code is tested too, because Ctrl+[ also gives character 0x1B.
constexpr bool is_esc(Keystroke k) { return k.ch == 0x1B && k.scan == scan::esc; }

// CP437 box drawing.
constexpr uint8_t box_top_left = 0xDA, box_top_right = 0xBF, box_bottom_left = 0xC0, box_bottom_right = 0xD9;
constexpr uint8_t box_across = 0xC4, box_down = 0xB3;

}  // namespace

Menu::KeyFate Menu::key(Keystroke k) {
    switch (state_) {
    case State::idle:
        if (key_.matches(k)) {
            state_ = State::armed;
            status_.message(key_.name() + ": a command key (? lists them), Esc leaves", true);
            changed_ = true;
            return KeyFate::taken;
        }
        if (status_.showing()) {
            status_.clear();  // a message stays until the next key
            changed_ = true;
        }
        return KeyFate::pass;
    case State::armed:
        // Idle is set before a row runs, since its handler may move state_ on to list or prompt,
        // and that must last after this call.
        state_ = State::idle;
        status_.clear();
        changed_ = true;
        if (key_.matches(k)) return KeyFate::pass;  // pressed twice: the key itself goes to the line
        if (is_esc(k)) return KeyFate::taken;
        for (const MenuRow& row : rows_) {
            const bool extended = k.ch == 0 || k.ch == 0xE0;
            // A row with a scan code matches only an extended key, whose character is 0 or 0xE0.
            // The other rows compare the character and skip control codes, so PgUp with character
            // 0 can't match by its character. The first matching row wins.
            if (row.scan ? !(extended && k.scan == row.scan) : (k.ch < 0x20 || row.key != k.ch)) continue;
            row.run(*this);
            return KeyFate::taken;
        }
        // The typed character is named only when it is printable ASCII: 'q' adds " q" after the
        // menu key's name, while a function key or a space adds nothing.
        message(key_.name() + (k.ch > 0x20 && k.ch < 0x7F ? std::string(" ") + static_cast<char>(k.ch) : std::string()) +
                ": no such command (" + key_.name() + " ? lists them)");
        return KeyFate::taken;
    case State::list:
        // The list goes; the key that took it away does nothing else.
        state_ = State::idle;
        list_shown_ = false;
        changed_ = true;
        return KeyFate::taken;
    case State::prompt:
        changed_ = true;
        switch (status_.key(k)) {
        case StatusLine::Edit::editing: break;
        case StatusLine::Edit::cancelled:
            state_ = State::idle;
            status_.clear();
            break;
        case StatusLine::Edit::accepted: {
            // The answer is taken and both state and status line are reset before done() runs.
            // Resetting afterwards would wipe the message or the new prompt that done() had just
            // put up.
            state_ = State::idle;
            Prompt p = status_.take();
            status_.clear();
            // The answer's handler may show a message or ask again.
            if (p.done) p.done(*this, p.text);
            break;
        }
        }
        return KeyFate::taken;
    }
    return KeyFate::pass;
}

// A message takes the status line from an open prompt, so the prompt ends here without its done()
// being called.
void Menu::message(std::string text) {
    status_.message(std::move(text));
    if (state_ == State::prompt) state_ = State::idle;
    changed_ = true;
}

void Menu::prompt(Prompt prompt) {
    list_shown_ = false;
    status_.begin(std::move(prompt));
    state_ = State::prompt;
    changed_ = true;
}

void Menu::cancel() {
    // Returning early leaves changed_ alone, so no redraw is asked for when nothing was on show.
    // An idle menu can still be painting a message, hence the second test.
    if (state_ == State::idle && !painting()) return;
    state_ = State::idle;
    list_shown_ = false;
    status_.clear();
    changed_ = true;
}

void Menu::show_menu_list() {
    status_.clear();
    list_shown_ = true;
    state_ = State::list;
    changed_ = true;
}

void Menu::paint(FrameCanvas& canvas, const MenuView& view) const {
    if (status_.showing()) {
        // A status_row of -1 means the window doesn't show that row, and the text is then not
        // painted.
        int row = status_.needs_bottom_row() ? view.bottom_row : view.status_row;
        if (row >= 0) status_.paint(canvas, static_cast<uint16_t>(row));
    }
    if (list_shown_) paint_list(canvas, view);
}

void Menu::paint_list(FrameCanvas& canvas, const MenuView& view) const {
    struct Line {
        std::string key;
        std::string label;
    };
    std::vector<Line> lines;
    for (const MenuRow& row : rows_)
        lines.push_back({row.scan ? std::string(row.key_name) : std::string(1, static_cast<char>(row.key)),
                         cp437_cells(row.label)});
    // These two keys are handled by key() itself and have no row in the table, so the list adds
    // them.
    lines.push_back({key_.name(), "send " + key_.name() + " to the line"});
    lines.push_back({"Esc", "leave the menu"});
    size_t key_width = 0, width = 0;
    for (const Line& l : lines) key_width = std::max(key_width, l.key.size());
    for (const Line& l : lines) width = std::max(width, key_width + 2 + l.label.size());
    std::string title = " serterm: " + key_.name() + ", then ";
    std::string footer = " any key closes this ";
    // With a six-character key name and the 49-character search label, a line needs 6 + 2 + 49 =
    // 57 cells, so width becomes 59 and the box 61 with its borders.
    width = std::max({width + 2, title.size() + 2, footer.size() + 2});  // a blank each side inside the box

    uint16_t w = static_cast<uint16_t>(width + 2), h = static_cast<uint16_t>(lines.size() + 2);
    // Centres the box: 61 columns in a window of 80 start 9 cells in. A box larger than the window
    // starts at its top left instead of at a negative offset.
    uint16_t left = static_cast<uint16_t>(view.left + (view.cols > w ? (view.cols - w) / 2 : 0));
    uint16_t top = static_cast<uint16_t>(view.top + (view.rows > h ? (view.rows - h) / 2 : 0));
    uint8_t a = list_attribute;
    auto border = [&](uint16_t row, uint8_t first, uint8_t last, const std::string& text) {
        canvas.put(left, row, first, a);
        for (uint16_t i = 1; i + 1 < w; ++i) canvas.put(static_cast<uint16_t>(left + i), row, box_across, a);
        canvas.text(static_cast<uint16_t>(left + 2), row, text, a);
        canvas.put(static_cast<uint16_t>(left + w - 1), row, last, a);
    };
    border(top, box_top_left, box_top_right, title);
    for (size_t i = 0; i < lines.size(); ++i) {
        uint16_t row = static_cast<uint16_t>(top + 1 + i);
        std::string text = ' ' + lines[i].key + std::string(key_width - lines[i].key.size() + 2, ' ') + lines[i].label;
        canvas.put(left, row, box_down, a);
        canvas.text(static_cast<uint16_t>(left + 1), row, text, a, static_cast<uint16_t>(w - 2));
        canvas.put(static_cast<uint16_t>(left + w - 1), row, box_down, a);
    }
    border(static_cast<uint16_t>(top + h - 1), box_bottom_left, box_bottom_right, footer);
    canvas.cursor(canvas.frame().cursor_col, canvas.frame().cursor_row, false);
}

}  // namespace host::serterm
