/*
 * Runs the one-row area for messages and typed answers. begin() opens a prompt, key() edits its
 * text until it returns accepted or cancelled, and paint() draws whatever kind_ says is showing.
 * The answer is held as UTF-8, for use as a path, and cp437_cells() turns it into one byte per
 * screen column only for drawing. Tab in a path prompt goes through complete_path(), whose choices
 * stay beside the answer until the next key.
 */
#include "host/serterm/status_line.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "host/text/cp437.h"

namespace host::serterm {

// Gives one byte per character, so the result's size is its width in columns: "é" is two bytes in
// and one out. A byte that starts no valid character becomes '?' and is skipped alone, so decoding
// picks up again right after it.
std::string cp437_cells(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        std::optional<Utf8Char> c = first_utf8_char(utf8);
        if (!c) {
            out.push_back('?');
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(c->size);
        std::optional<uint8_t> b = (c->c < 0x20 || (c->c >= 0x7F && c->c < 0xA0)) ? std::nullopt : cp437_of(c->c);
        // CP437 also has pictures at codes below 0x20; those become '?' too, so no control code
        // reaches the cells.
        out.push_back(static_cast<char>(b && *b >= 0x20 ? *b : '?'));
    }
    return out;
}

namespace {

// The folder a completion looks in: the text's folder part, "~/" expanded,
// a relative one under base_dir.
std::string folder_to_list(const std::string& folder, const std::string& base_dir) {
    if (folder.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // substr(1) drops only the '~': "~/logs/" becomes HOME followed by "/logs/".
        return std::string(home ? home : "") + folder.substr(1);
    }
    if (folder.starts_with('/')) return folder;
    if (base_dir.empty()) return folder.empty() ? std::string(".") : folder;
    return base_dir + '/' + folder;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// Splits at the last '/' and matches the rest against the folder's names. "logs/se" with session1
// and session2 there returns "logs/session" and both names as choices. The folder part comes back
// as typed, "~/" included; with no readable folder or no match the text is returned unchanged.
std::string complete_path(const std::string& text, const std::string& base_dir, std::vector<std::string>& choices) {
    choices.clear();
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string part = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string listed = folder_to_list(folder, base_dir);
    std::unique_ptr<DIR, DirCloser> dir(opendir(listed.c_str()));
    if (!dir) return text;
    // The longest beginning every match shares, and the first max_choices matches.
    std::string common;
    size_t matches = 0;
    std::string only;
    while (dirent* e = readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == ".." || !name.starts_with(part)) continue;
        // Hidden names are offered only once the user has typed the dot.
        if (name.starts_with('.') && !part.starts_with('.')) continue;
        if (matches++ == 0) {
            common = name;
        } else {
            size_t n = 0;
            while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
            // common can only shrink, and does so for every match, even those beyond max_choices
            // that aren't listed.
            common.resize(n);
        }
        if (choices.size() < max_choices) choices.emplace_back(name);
    }
    if (matches == 0) return text;
    if (matches == 1) {
        choices.clear();
        std::string done = folder + common;
        struct stat st {};
        // stat() follows links, so a link to a folder gets its '/' as well, and the next Tab lists
        // what is inside.
        if (stat((listed + '/' + common).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) done += '/';
        return done;
    }
    std::sort(choices.begin(), choices.end());
    return folder + common;
}

void StatusLine::message(std::string text, bool question) {
    kind_ = question ? Kind::question : Kind::message;
    message_ = std::move(text);
    choices_.clear();
}

void StatusLine::clear() {
    kind_ = Kind::none;
    message_.clear();
    choices_.clear();
    prompt_ = Prompt{};
}

std::string StatusLine::text() const {
    switch (kind_) {
    case Kind::none: return {};
    case Kind::message:
    case Kind::question: return message_;
    case Kind::prompt: return prompt_.label + ": " + prompt_.text;
    }
    return {};
}

void StatusLine::begin(Prompt prompt) {
    kind_ = Kind::prompt;
    message_.clear();
    choices_.clear();
    prompt_ = std::move(prompt);
}

StatusLine::Edit StatusLine::key(Keystroke k) {
    // A message() that replaced an open prompt ends it this way: the next key reports cancelled.
    if (kind_ != Kind::prompt) return Edit::cancelled;
    choices_.clear();
    std::string& t = prompt_.text;
    // Scan code and character must both fit, so Ctrl+M, which gives the same 0x0D, doesn't accept.
    // The answer stays in prompt_ after accepting, until clear() or begin() replaces it.
    if (k.scan == scan::enter && (k.ch == 0x0D || k.ch == 0x0A)) {
        kind_ = Kind::none;
        return Edit::accepted;
    }
    if (k.scan == scan::esc && k.ch == 0x1B) {
        kind_ = Kind::none;
        return Edit::cancelled;
    }
    if (k.scan == scan::backspace && k.ch == 0x08) {
        // The last character, with all its UTF-8 bytes.
        while (!t.empty() && (static_cast<uint8_t>(t.back()) & 0xC0) == 0x80) t.pop_back();
        // The loop took the continuation bytes (10xxxxxx); this takes the lead byte, or a plain
        // ASCII character.
        if (!t.empty()) t.pop_back();
    } else if (k.ch == 0x15) {  // Ctrl+U
        t.clear();
    } else if (k.scan == scan::tab && k.ch == 0x09) {
        if (prompt_.kind == Prompt::Kind::path) t = complete_path(t, prompt_.base_dir, choices_);
    } else if (k.ch >= 0x20 && k.ch != 0x7F) {
        // Keys arrive as CP437 codes. Those without a character have ch 0 and fall through with
        // the text as it was.
        t += cp437_utf8(k.ch);
    }
    return Edit::editing;
}

void StatusLine::paint(FrameCanvas& canvas, uint16_t row) const {
    uint16_t cols = canvas.cols();
    if (kind_ != Kind::prompt) {
        std::string cells = cp437_cells(message_);
        if (cells.size() > cols) cells.resize(cols);
        canvas.text(0, row, cells, attribute, cols);
        return;
    }
    std::string label = cp437_cells(prompt_.label) + ": ";
    std::string answer = cp437_cells(prompt_.text);
    std::string after;
    for (const std::string& c : choices_) after += (after.empty() ? "  [" : " ") + cp437_cells(c);
    if (!after.empty()) after += ']';
    // The end of the answer stays in sight: a long one loses its beginning,
    // marked with '<'; the list of choices is cut at the right edge.
    size_t room = cols > label.size() + 1 ? cols - label.size() - 1 : 0;
    // room leaves one column for the cursor. With 80 columns and a 6-cell label it is 73: an
    // 80-cell answer is cut to '<' and its last 72 cells, and the cursor lands in column 79. With
    // room 0 only the '<' is left.
    if (answer.size() > room) answer = '<' + answer.substr(answer.size() - room + (room ? 1 : 0));
    std::string line = label + answer;
    // Taken before the choices are added, so the cursor sits right behind the answer; in a narrow
    // canvas it is held at the last column.
    uint16_t cursor = static_cast<uint16_t>(std::min<size_t>(line.size(), cols ? cols - 1 : 0));
    line += after;
    if (line.size() > cols) line.resize(cols);
    canvas.text(0, row, line, attribute, cols);
    canvas.cursor(cursor, row, true);
}

}  // namespace host::serterm
