// What serterm itself says, on the status line: a one-line message (what a
// command did, a transfer's progress or its summary) or a prompt being read
// (a path, a name, a search text).
//
// Where it is shown: on the modeled screen's status row when the user's
// window shows that row; otherwise (a window of 80x24, one row short) a
// message goes to the window title in place of the status row's text, and a
// prompt, which must be seen while it is typed, takes the window's bottom row
// for its time and gives it back after. Either way it is painted over a copy
// of the frame (FrameCanvas): the modeled screen is never changed.
//
// A prompt is edited at its end: characters are added, Backspace takes the
// last one back, Ctrl+U empties it, Tab completes a path (the longest part
// the matching names share; a folder gets its '/'; several names are listed
// after the text until the next key), Enter gives the answer, Esc cancels.
// Text is kept as UTF-8; keys give CP437 characters (KeyDecoder), and the
// cells show CP437, '?' for what CP437 cannot show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serterm/frame_canvas.h"
#include "host/serterm/keys.h"

namespace host::serterm {

class MenuActions;

// A line to be read on the status line.
struct Prompt {
    enum class Kind : uint8_t {
        text,  // any text (a name, a search text)
        path,  // a file or folder name: Tab completes it
    };
    std::string label;  // "Upload with ZMODEM": shown as "Upload with ZMODEM: "
    Kind kind = Kind::text;
    std::string text;      // the answer so far (what it starts with)
    std::string base_dir;  // a relative path is completed from here; empty: the current folder
    // Called with the answer when Enter is pressed (even an empty one); not
    // called when the prompt is cancelled.
    std::function<void(MenuActions&, const std::string& answer)> done;
};

// Tab on a path: text completed from the names in its folder (a leading "~/"
// is the home folder; a relative folder is looked up in base_dir when it is
// not empty). Names starting with '.' match only when the typed part does.
// When several names match, the text goes as far as they agree, and `choices`
// gets them (sorted, at most max_choices of them); otherwise it is emptied.
inline constexpr size_t max_choices = 64;
std::string complete_path(const std::string& text, const std::string& base_dir, std::vector<std::string>& choices);

class StatusLine {
public:
    // The attribute serterm's status line has (the terminal's own: blue on light grey).
    static constexpr uint8_t attribute = 0x71;

    // ---- messages ----
    // A one-line message, shown until clear() (serterm clears it at the next
    // key) or another message or prompt. A question (what the menu waits for)
    // is shown like a prompt, on the bottom row of a window one row short.
    void message(std::string text, bool question = false);
    void clear();
    // The message or prompt shown now, as one line of UTF-8 text; empty when none.
    std::string text() const;
    bool showing() const { return kind_ != Kind::none; }
    // A prompt or a question: shown on the window's bottom row when the status row is not.
    bool needs_bottom_row() const { return kind_ == Kind::question || kind_ == Kind::prompt; }

    // ---- prompts ----
    void begin(Prompt prompt);
    bool prompting() const { return kind_ == Kind::prompt; }
    enum class Edit : uint8_t { editing, accepted, cancelled };
    // A key for the prompt. After accepted or cancelled the prompt is over
    // (the status line is empty); take() hands it back, its text the answer.
    Edit key(Keystroke k);
    Prompt take() { return std::move(prompt_); }

    // Paints the line on the canvas's row, all its width, the cursor at the
    // end of a prompt's text.
    void paint(FrameCanvas& canvas, uint16_t row) const;

private:
    enum class Kind : uint8_t { none, message, question, prompt };
    Kind kind_ = Kind::none;
    std::string message_;
    Prompt prompt_;
    std::vector<std::string> choices_;  // what the last Tab found, shown until the next key
};

// UTF-8 text as the CP437 cells that show it: '?' for characters CP437
// cannot show, for control characters and for bytes that are not UTF-8.
std::string cp437_cells(std::string_view utf8);

}  // namespace host::serterm
