/*
 * Runs a driver script line by line against one session. Each line is split into tokens and handed
 * to ScriptRunner, which writes to the driver, changes the machine, prints an answer or compares
 * state with an expect line. Three results are kept apart: an error string ends the run at that
 * line, a failed expectation is stored in the runner and reported while the run goes on, and a
 * read without queued keys also sets a flag that selects its own exit status. Bytes in failure
 * messages are spelled in script notation, so they can be pasted back into a script.
 */
#include "host/condrv/script/script.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/binary_commands.h"
#include "host/text/printable.h"
#include "host/condrv/render.h"
#include "host/condrv/script/state_fields.h"
#include "host/text/cp437.h"

namespace host {

namespace {

// Gives -1 for a character that is no hex digit, so callers can test and convert with the same
// function.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number written in decimal or with 0x in hex, within [lo, hi].
std::optional<unsigned> parse_number(const std::string& t, unsigned lo, unsigned hi) {
    // The whole token has to be used up: "0x1F" gives 31 and "010" gives ten, while "12a" is
    // refused because p stops before e. A bare "0x" is too short for the hex branch and fails at
    // the x. Values too large for unsigned are reported through ec, and signs and blanks are not
    // accepted.
    unsigned v = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        b += 2;
        base = 16;
    }
    auto [p, ec] = std::from_chars(b, e, v, base);
    if (ec != std::errc() || p != e || b == e || v < lo || v > hi) return std::nullopt;
    return v;
}

// ---- values as expect lines write them, for the messages of failed ones ----

std::string hex_byte(unsigned b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFF);
    return buf;
}

std::string hex_word(unsigned w) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", w & 0xFFFF);
    return buf;
}

std::string position_words(platform::CursorPosition p) { return std::to_string(p.col) + ' ' + std::to_string(p.row); }

// Bytes the way BYTES are written: printable runs in quotes, ESC by name, the rest as 0xNN.
std::string bytes_words(std::string_view bytes) {
    // Printable bytes gather in run until another byte or the end closes it, so 1B 5B 34 0D comes
    // out as ESC "[4" 0x0D. Quotes and backslashes are escaped inside a run, which lets
    // script_bytes read the same bytes back. No bytes at all are written as "".
    std::string out, run;
    bool in_run = false;
    auto word = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
    auto end_run = [&] {
        if (in_run) word('"' + run + '"');
        run.clear();
        in_run = false;
    };
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b < 0x7F) {
            if (b == '"' || b == '\\') run += '\\';
            run += c;
            in_run = true;
            continue;
        }
        end_run();
        word(b == 0x1B ? "ESC" : hex_byte(b));
    }
    end_run();
    return out.empty() ? "\"\"" : out;
}

// Screen characters the way an expect line writes them: each byte as its CP437
// glyph, except those that would read back as another byte or end the string:
// 00h (a blank like 20h), FFh (a no-break space), the quote and the backslash.
std::string screen_words(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (b == 0x00 || b == 0xFF) {
            // hex_byte returns 0xNN; dropping its first two characters leaves the digits for the
            // \x form.
            out += "\\x" + hex_byte(b).substr(2);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else {
            out += cp437_utf8(b);
        }
    }
    return out + '"';
}

// The screen bytes an expect line's string stands for: each character is the
// byte whose CP437 glyph it is (so "═" is CDh, as condrv's text output shows it),
// \xNN the byte NN itself, \" and \\ a quote and a backslash.
std::optional<std::string> screen_string(const ScriptToken& t, std::string& error) {
    if (!t.quoted) {
        error = "expected a quoted string, found '" + t.text + "'";
        return std::nullopt;
    }
    // The raw text between the quotes is used because in the decoded text an escaped byte and a
    // typed one look alike. Here \xCD stays the single byte CDh, whereas the three UTF-8 bytes of
    // "═" are read as one character and mapped to CDh.
    const std::string& w = t.written;
    std::string out;
    for (size_t i = 0; i < w.size();) {
        if (w[i] == '\\') {  // well formed: the tokenizer has read every escape
            if (w[i + 1] == 'x') {
                out += static_cast<char>(hex_digit(w[i + 2]) * 16 + hex_digit(w[i + 3]));
                i += 4;
            } else {
                out += w[i + 1];
                i += 2;
            }
            continue;
        }
        auto ch = first_utf8_char(std::string_view(w).substr(i));
        if (!ch) {
            error = "the string is not UTF-8 text (write other bytes as \\xNN)";
            return std::nullopt;
        }
        // Codes below 80h stand for themselves, control codes included; only higher ones go
        // through the CP437 lookup.
        if (ch->c < 0x80) {
            out += static_cast<char>(ch->c);
        } else if (auto b = cp437_of(ch->c)) {
            out += static_cast<char>(*b);
        } else {
            error = "'" + w.substr(i, ch->size) + "' is no CP437 character (write the byte as \\xNN)";
            return std::nullopt;
        }
        i += ch->size;
    }
    return out;
}

// Only 20h is removed. A trailing 00h looks blank on the screen but still counts as a difference
// in an expect row line.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::vector<ScriptToken>> tokenize_script_line(const std::string& line, std::string& error) {
    std::vector<ScriptToken> tokens;
    // Carriage return counts as a blank here and below, so scripts with CRLF line ends work. Blank
    // lines and "!" lines give an empty token list, which is success and not an error.
    size_t i = line.find_first_not_of(" \t\r");
    // "!Name" names the case the lines after it check, for the reader and the test harness.
    if (i == std::string::npos || line[i] == '!') return tokens;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // Both forms of the string are kept: text receives the decoded bytes and written the
            // characters as typed. The quoted flag lets later code tell "" or "ESC" in quotes from
            // a missing or bare word.
            ScriptToken t{"", true, ""};
            const size_t from = ++i;
            for (;;) {
                if (i >= line.size()) {
                    error = "unterminated string";
                    return std::nullopt;
                }
                char d = line[i++];
                if (d == '"') {
                    // i has already moved past the closing quote, so the length i - 1 - from
                    // leaves it out.
                    t.written = line.substr(from, i - 1 - from);
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= line.size()) {
                    error = "unterminated string";
                    return std::nullopt;
                }
                char x = line[i++];
                if (x == '\\' || x == '"') {
                    t.text += x;
                } else if (x == 'x' && i + 1 < line.size() && hex_digit(line[i]) >= 0 && hex_digit(line[i + 1]) >= 0) {
                    t.text += static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
                    i += 2;
                } else {
                    error = std::string("bad escape \\") + x + " in string";
                    return std::nullopt;
                }
            }
            tokens.push_back(std::move(t));
        } else {
            ScriptToken t;
            // A word ends at a quote or '#' even without a blank before it: 0x41"b" gives two
            // tokens, and a#b gives the word a followed by a comment.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
                   line[i] != '"')
                t.text += line[i++];
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

std::optional<std::vector<uint8_t>> script_bytes(const std::vector<ScriptToken>& tokens, size_t first,
                                                 std::string& error, bool allow_empty) {
    // Quoted strings add their decoded bytes as they are, without CP437 conversion, so a non-ASCII
    // glyph typed in quotes contributes its UTF-8 bytes.
    std::vector<uint8_t> bytes;
    for (size_t i = first; i < tokens.size(); ++i) {
        const ScriptToken& t = tokens[i];
        if (t.quoted) {
            bytes.insert(bytes.end(), t.text.begin(), t.text.end());
        } else if (t.text == "ESC") {
            // Only the unquoted, upper-case word means the escape byte; "ESC" in quotes is three
            // letters.
            bytes.push_back(0x1B);
        } else if (t.text.size() == 4 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X') &&
                   hex_digit(t.text[2]) >= 0 && hex_digit(t.text[3]) >= 0) {
            // The byte form needs exactly two digits, unlike parse_number: 0x1B is accepted, 0x1
            // and 27 are not.
            bytes.push_back(static_cast<uint8_t>(hex_digit(t.text[2]) * 16 + hex_digit(t.text[3])));
        } else {
            error = "bad byte token '" + t.text + "' (expected ESC, 0xNN or a quoted string)";
            return std::nullopt;
        }
    }
    // Bytes can be empty even with tokens present, since "" adds nothing; whether that is
    // acceptable is the caller's choice.
    if (bytes.empty() && !allow_empty) {
        error = "no bytes given";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> script_binary_command(const std::vector<ScriptToken>& tokens, size_t first,
                                                          std::string& error) {
    namespace binary = common::binary;
    const binary::CommandInfo* c = first < tokens.size() && !tokens[first].quoted
                                       ? binary::find_command(tokens[first].text)
                                       : nullptr;
    if (c == nullptr) {
        error = first < tokens.size() ? "unknown binary-mode command '" + tokens[first].text + "'"
                                      : "usage: binary COMMAND VALUE...";
        return std::nullopt;
    }
    // Values are expected in the order they are sent around the code: the one before it, if the
    // command has one, then those after it. encode receives them in this same order.
    std::vector<binary::Operand> wanted;
    if (c->has_before) wanted.push_back(c->before);
    wanted.insert(wanted.end(), c->operands, c->operands + c->operand_count);
    // A command was found, so first is a valid index and the subtraction cannot wrap. With first
    // at 1, a line of four tokens carries two values.
    if (tokens.size() - first - 1 != wanted.size()) {
        error = std::string("usage: binary ") + c->name;
        for (const binary::Operand& o : wanted) (error += ' ') += o.name;
        return std::nullopt;
    }
    std::vector<int> values;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const ScriptToken& t = tokens[first + 1 + i];
        std::optional<unsigned> v;
        if (t.quoted && wanted[i].kind == binary::Kind::character) {
            // The string must decode to a single byte, so a glyph of several UTF-8 bytes is
            // refused. The cast keeps bytes from 80h up positive where char is signed: E1h becomes
            // 225.
            if (t.text.size() == 1) v = static_cast<uint8_t>(t.text[0]);
        } else if (!t.quoted) {
            v = parse_number(t.text, 0, 255);
        }
        if (!v) {
            error = std::string("bad ") + wanted[i].name + " '" + t.text + "' (expected " +
                    (wanted[i].kind == binary::Kind::character ? "one character in quotes or " : "") + "0 to 255)";
            return std::nullopt;
        }
        values.push_back(static_cast<int>(*v));
    }
    const binary::Encoded e = binary::encode(*c, values.data());
    return std::vector<uint8_t>(e.begin(), e.end());
}

// Has to agree with the commands in ScriptRunner that write to out_, each of which prints one
// line. reference_example uses it to match script lines with output; expect lines print nothing
// and so are absent.
bool script_line_prints(const std::vector<ScriptToken>& t) {
    if (t.empty() || t[0].quoted) return false;
    const std::string& c = t[0].text;
    return c == "dump" || c == "read" || c == "peek" || c == "status" || c == "request";
}

namespace {

// Holds the session for the whole script, so the effects of one line are there for the next. run
// reports errors through its return value, while a comparison that does not hold is left in
// failure_ for the caller to take after the line.
class ScriptRunner {
public:
    ScriptRunner(std::ostream& out, const SessionOptions& options) : out_(out), session_(options) {}

    // Runs one tokenized line; returns an error message or an empty string.
    std::string run(const std::vector<ScriptToken>& t) {
        // The list must not be empty; run_script skips blank and comment lines before calling.
        if (t[0].quoted) return "expected a command, found a string";
        const std::string& cmd = t[0].text;
        std::string error;
        if (cmd == "binary") {
            auto bytes = script_binary_command(t, 1, error);
            if (!bytes) return error;
            // The encoded command goes to the driver as one write, in contrast to int29 below,
            // which hands over a byte at a time.
            session_.write(*bytes);
            return {};
        }
        if (cmd == "write" || cmd == "int29") {
            auto bytes = script_bytes(t, 1, error);
            if (!bytes) return error;
            if (cmd == "write") {
                session_.write(*bytes);
            } else {
                for (uint8_t b : *bytes) session_.int29(b);
            }
            return {};
        }
        pc::Machine& m = session_.machine();
        if (cmd == "expect") return run_expect(t);
        if (cmd == "key" || cmd == "break" || cmd == "read" || cmd == "peek" || cmd == "status" ||
            cmd == "request")
            return run_input(t);
        if (cmd == "bios-cursor") {
            if (t.size() != 3) return "usage: bios-cursor COL ROW";
            // Both arguments are parsed before either is tested. number leaves error alone on
            // success, so a message from the first survives a good second; if both are bad, the
            // second one's message is shown.
            auto c = number(t[1], 0, 255, error), r = number(t[2], 0, 255, error);
            if (!c || !r) return error;
            // The script gives the column first, but the machine takes the row first, hence the
            // swapped arguments.
            m.set_cursor_position(m.active_page(), static_cast<uint8_t>(*r), static_cast<uint8_t>(*c));
            return {};
        }
        if (cmd == "video-mode") {
            if (t.size() != 2) return "usage: video-mode N";
            auto n = number(t[1], 0, pc::highest_text_mode, error);
            if (!n) return error;
            m.set_video_mode(static_cast<uint8_t>(*n));
            return {};
        }
        if (cmd == "page") {
            if (t.size() != 2) return "usage: page N";
            auto n = number(t[1], 0, pc::display_pages - 1, error);
            if (!n) return error;
            m.select_active_page(static_cast<uint8_t>(*n));
            return {};
        }
        if (cmd == "bda-rows") {
            if (t.size() != 2) return "usage: bda-rows N";
            auto n = number(t[1], 0, 254, error);
            if (!n) return error;
            m.set_bios_data_byte(pc::bda::rows_minus_one, static_cast<uint8_t>(*n));
            return {};
        }
        if (cmd == "dump") {
            if (t.size() > 2) return "usage: dump [PAGE]";
            // Without an argument the active page is dumped; naming a page shows it without making
            // it active.
            unsigned page = m.active_page();
            if (t.size() == 2) {
                auto n = number(t[1], 0, pc::display_pages - 1, error);
                if (!n) return error;
                page = *n;
            }
            out_ << render_json(session_, static_cast<uint8_t>(page)) << '\n';
            return {};
        }
        return "unknown command '" + cmd + "'";
    }

    // Set when the last line failed because a read would wait on an empty keyboard.
    bool starved() const { return starved_; }

    // What the last line's expectation found instead, or empty when it held.
    std::string take_failure() { return std::exchange(failure_, {}); }

private:
    // The keyboard and the console device's requests.
    std::string run_input(const std::vector<ScriptToken>& t) {
        // Handles the commands run passes on; after the four tests below only request remains,
        // which is why it has no test of its own.
        const std::string& cmd = t[0].text;
        std::string error;
        pc::Machine& m = session_.machine();
        pc::DosKernel& dos = session_.dos();
        if (cmd == "key") {
            if (t.size() != 3) return "usage: key CHAR SCAN";
            auto ch = number(t[1], 0, 255, error), scan = number(t[2], 0, 255, error);
            if (!ch || !scan) return error;
            // A full buffer is an error that ends the run, because the reads that follow would no
            // longer get the keys the script lists.
            if (!m.push_keystroke(platform::make_keystroke(static_cast<uint8_t>(*ch), static_cast<uint8_t>(*scan))))
                return "keyboard buffer full, keystroke not stored";
            return {};
        }
        if (cmd == "break") {
            if (t.size() != 1) return "usage: break";
            m.raise_interrupt(platform::ctrl_break_vector);
            return {};
        }
        if (cmd == "read") {
            if (t.size() != 2) return "usage: read COUNT";
            auto n = number(t[1], 0, pc::dos_layout::buffer_size, error);
            if (!n) return error;
            // The size of the vector is the number of bytes asked for. A count of 0 is allowed and
            // prints just "read".
            std::vector<uint8_t> got(*n);
            if (!read_input(got)) return "waits for a keystroke, none queued";
            std::string line = "read";
            for (uint8_t b : got) line += ' ' + hex2(b);
            out_ << line << '\n';
            return {};
        }
        if (cmd == "peek") {
            if (t.size() != 1) return "usage: peek";
            pc::DosKernel::PeekResult p = dos.peek();
            // The byte is printed only when the status is exactly done; otherwise the line carries
            // busy or the status in hex.
            out_ << "peek " << (p.status == condrv::status_done ? hex2(p.byte) : status_word(p.status)) << '\n';
            return {};
        }
        if (cmd == "status") {
            if (t.size() != 1) return "usage: status";
            uint16_t st = dos.request(platform::device_command::input_status);
            out_ << "status " << status_word(st) << '\n';
            return {};
        }
        // request CODE
        if (t.size() != 2) return "usage: request CODE";
        auto code = number(t[1], 0, 255, error);
        if (!code) return error;
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04X", dos.request(static_cast<uint8_t>(*code)));
        // The code is echoed in decimal however it was written, so request 0x0A prints "request 10
        // status ...".
        out_ << "request " << *code << " status " << buf << '\n';
        return {};
    }

    // An input request (code 4) for got.size() bytes; false when it would wait
    // for a keystroke with none queued.
    bool read_input(std::vector<uint8_t>& got) {
        // Turns the exception into a return value and a flag. The caller's message ends the run
        // like any other error, but the flag makes run_script answer script_starved instead of
        // script_malformed.
        try {
            session_.dos().read(got);
            return true;
        } catch (const pc::KeyboardStarved&) {
            starved_ = true;
            return false;
        }
    }

    void fail(const std::string& expected, const std::string& got) {
        failure_ = "expected " + expected + " got " + got;
    }

    // The page of a screen expectation: the token at index i if there is one, else the active page.
    std::optional<uint8_t> page_of(const std::vector<ScriptToken>& t, size_t i, std::string& error) {
        // i is the place after the last required token, so the page is present exactly when the
        // line is one token longer than its short form. Callers check the length beforehand.
        if (i >= t.size()) return session_.machine().active_page();
        auto n = number(t[i], 0, pc::display_pages - 1, error);
        if (!n) return std::nullopt;
        return static_cast<uint8_t>(*n);
    }
    static std::string on_page(const std::vector<ScriptToken>& t, size_t i) {
        return i < t.size() ? " on page " + t[i].text : "";
    }

    // A column and row (and a width and height) inside the screen.
    std::optional<platform::Window> screen_area(const std::vector<ScriptToken>& t, size_t i, bool sized,
                                                std::string& error) {
        // Callers must have checked that two tokens, or four when sized, stand from index i. The
        // size limits depend on the corner already read: with 80 columns and column 70 the width
        // may be 1 to 10, and a width of 10 gives 79 as the right edge. Both far edges are inside
        // the area.
        const pc::Machine& m = session_.machine();
        auto col = number(t[i], 0, m.columns() - 1u, error);
        if (!col) return std::nullopt;
        auto row = number(t[i + 1], 0, m.display_rows() - 1u, error);
        if (!row) return std::nullopt;
        unsigned width = 1, height = 1;
        if (sized) {
            auto w = number(t[i + 2], 1, m.columns() - *col, error);
            if (!w) return std::nullopt;
            auto h = number(t[i + 3], 1, m.display_rows() - *row, error);
            if (!h) return std::nullopt;
            width = *w;
            height = *h;
        }
        return platform::Window{static_cast<uint8_t>(*row), static_cast<uint8_t>(*col),
                                static_cast<uint8_t>(*row + height - 1), static_cast<uint8_t>(*col + width - 1)};
    }

    // expect: compares without changing anything (but for the input requests it
    // makes) and keeps what it found when that differs; returns an error only for a
    // malformed line.
    std::string run_expect(const std::vector<ScriptToken>& t) {
        // A quoted or missing second word becomes an empty string, which matches no case and falls
        // through to the usage message at the end.
        const std::string what = t.size() > 1 && !t[1].quoted ? t[1].text : "";
        std::string error;
        pc::Machine& m = session_.machine();
        if (what == "cursor") {
            if (t.size() != 4 && t.size() != 5) return "usage: expect cursor COL ROW [PAGE]";
            auto col = number(t[2], 0, 255, error), row = number(t[3], 0, 255, error);
            if (!col || !row) return error;
            auto page = page_of(t, 4, error);
            if (!page) return error;
            platform::CursorPosition want{static_cast<uint8_t>(*col), static_cast<uint8_t>(*row)};
            platform::CursorPosition got = m.cursor(*page);
            if (got.col != want.col || got.row != want.row)
                fail("cursor " + position_words(want) + on_page(t, 4), position_words(got));
            return {};
        }
        if (what == "row") {
            if (t.size() != 4 && t.size() != 5) return "usage: expect row ROW \"TEXT\" [PAGE]";
            auto row = number(t[2], 0, m.display_rows() - 1u, error);
            if (!row) return error;
            auto text = screen_string(t[3], error);
            if (!text) return error;
            auto page = page_of(t, 4, error);
            if (!page) return error;
            std::string got;
            for (uint8_t c = 0; c < m.columns(); ++c)
                got += static_cast<char>(m.cell(*page, static_cast<uint8_t>(*row), c).ch);
            // Trailing blanks are dropped on both sides, so a script need not pad its text to the
            // screen width: "A" matches a row holding an A followed by nothing but spaces. Leading
            // blanks still count.
            std::string_view want = trim_blanks(*text), have = trim_blanks(got);
            if (want != have) fail("row " + t[2].text + on_page(t, 4) + ' ' + screen_words(want), screen_words(have));
            return {};
        }
        if (what == "cell" || what == "cells" || what == "attrs") {
            const bool sized = what != "cell", with_char = what != "attrs";
            // This gives 6 for cell, 8 for cells and 7 for attrs. ATTR is therefore t[n - 1], CHAR
            // is t[n - 2] where there is one, and an optional PAGE is t[n].
            const size_t n = 2 + (sized ? 4 : 2) + (with_char ? 1 : 0) + 1;  // the tokens up to ATTR
            if (t.size() != n && t.size() != n + 1)
                return what == "cell"    ? "usage: expect cell COL ROW \"CHAR\" ATTR [PAGE]"
                       : what == "cells" ? "usage: expect cells COL ROW WIDTH HEIGHT \"CHAR\" ATTR [PAGE]"
                                         : "usage: expect attrs COL ROW WIDTH HEIGHT ATTR [PAGE]";
            auto area = screen_area(t, 2, sized, error);
            if (!area) return error;
            std::optional<std::string> ch;
            if (with_char) {
                ch = screen_string(t[n - 2], error);
                if (!ch) return error;
                // The length is counted after conversion to screen bytes, so "═" is one character
                // although it takes three bytes in the script.
                if (ch->size() != 1) return "CHAR is one character, found " + screen_words(*ch);
            }
            auto attr = number(t[n - 1], 0, 255, error);
            if (!attr) return error;
            auto page = page_of(t, n, error);
            if (!page) return error;
            std::string want = (with_char ? screen_words(*ch) + ' ' : "") + hex_byte(*attr);
            std::string subject = what;
            for (size_t i = 2; i < (sized ? 6u : 4u); ++i) subject += ' ' + t[i].text;
            subject += on_page(t, n);
            // The area is searched row by row and only the first cell that differs is reported.
            // The counters are bytes, so the loops rely on bottom and right being below 255.
            for (uint8_t r = area->top; r <= area->bottom; ++r) {
                for (uint8_t c = area->left; c <= area->right; ++c) {
                    platform::Cell cell = m.cell(*page, r, c);
                    if (cell.attr == *attr && (!with_char || cell.ch == static_cast<uint8_t>((*ch)[0]))) continue;
                    std::string got = hex_byte(cell.attr);
                    if (with_char) got = screen_words(std::string(1, static_cast<char>(cell.ch))) + ' ' + got;
                    if (sized) got += " in cell " + position_words({c, r});
                    fail(subject + ' ' + want, got);
                    return {};
                }
            }
            return {};
        }
        if (what == "state") return expect_state(t);
        if (what == "read") {
            auto want = script_bytes(t, 2, error);
            if (!want) return error;
            if (want->size() > pc::dos_layout::buffer_size) return "more bytes than one request reads";
            // As many bytes are requested as are expected, so keys queued beyond them are not
            // reported as a difference. The request uses up input, and a later read continues
            // after it.
            std::vector<uint8_t> got(want->size());
            if (!read_input(got)) return "waits for a keystroke, none queued";
            if (got != *want)
                fail("read " + bytes_words({reinterpret_cast<const char*>(want->data()), want->size()}),
                     bytes_words({reinterpret_cast<const char*>(got.data()), got.size()}));
            return {};
        }
        if (what == "peek") {
            if (t.size() != 3) return "usage: expect peek BYTE|busy";
            // Only the bare word busy selects that case; in quotes it goes to number, which
            // refuses strings.
            std::optional<unsigned> want;  // nullopt: busy
            if (t[2].text != "busy" || t[2].quoted) {
                want = number(t[2], 0, 255, error);
                if (!want) return error;
            }
            pc::DosKernel::PeekResult p = session_.dos().peek();
            // A status that is neither done nor busy satisfies neither form, and the message then
            // shows it as a hex word.
            bool same = want ? p.status == condrv::status_done && p.byte == *want : p.status == condrv::status_busy;
            if (!same)
                fail("peek " + (want ? hex_byte(*want) : "busy"),
                     p.status == condrv::status_done ? hex_byte(p.byte) : status_word(p.status));
            return {};
        }
        if (what == "status") {
            if (t.size() != 3 || t[2].quoted || (t[2].text != "done" && t[2].text != "busy"))
                return "usage: expect status done|busy";
            std::string got = status_word(session_.dos().request(platform::device_command::input_status));
            if (got != t[2].text) fail("status " + t[2].text, got);
            return {};
        }
        if (what == "request") {
            if (t.size() != 4) return "usage: expect request CODE STATUS";
            auto code = number(t[2], 0, 255, error), want = number(t[3], 0, 0xFFFF, error);
            if (!code || !want) return error;
            uint16_t got = session_.dos().request(static_cast<uint8_t>(*code));
            if (got != *want) fail("request " + t[2].text + ' ' + hex_word(*want), hex_word(got));
            return {};
        }
        return "usage: expect cursor|row|cell|cells|attrs|state|read|peek|status|request ...";
    }

    // expect state NAME VALUE: a field of the dump, its value written as the field's kind is.
    std::string expect_state(const std::vector<ScriptToken>& t) {
        std::string error;
        // Null covers both a line too short to name a field and a name not in the table; the token
        // count tells them apart for the message.
        const StateField* field = t.size() > 2 && !t[2].quoted ? find_state_field(t[2].text) : nullptr;
        if (!field) {
            std::string names;
            for (const StateField& f : state_fields()) names += (names.empty() ? "" : ", ") + std::string(f.name);
            return t.size() > 2 ? "unknown state field '" + t[2].text + "' (one of " + names + ")"
                                : "usage: expect state NAME VALUE";
        }
        const std::string name = field->name;
        FieldValue got = field->read(session_);
        // n is the number of value tokens after "expect state NAME", which take up the first three
        // places. An empty result means the count is right.
        auto words_count = [&](size_t n, const char* usage) {
            return t.size() == 3 + n ? std::string() : "usage: expect state " + name + ' ' + usage;
        };
        switch (field->kind) {
        case FieldKind::number: {
            if (auto e = words_count(1, "NUMBER"); !e.empty()) return e;
            auto want = number(t[3], 0, 0xFFFF, error);
            if (!want) return error;
            // The found value is written in the notation the script chose, so both halves of the
            // message compare easily: against 0x1F a found 300 shows as 0x012C, against 31 it
            // shows as 300. The text has already parsed as a number, so an x in second place can
            // only be the hex prefix.
            bool hex = t[3].text.size() > 2 && (t[3].text[1] == 'x' || t[3].text[1] == 'X');
            auto written = [&](unsigned v) { return hex ? (v > 0xFF ? hex_word(v) : hex_byte(v)) : std::to_string(v); };
            if (got.number != *want) fail(name + ' ' + written(*want), written(got.number));
            return {};
        }
        case FieldKind::position: {
            if (auto e = words_count(2, "COL ROW"); !e.empty()) return e;
            auto col = number(t[3], 0, 255, error), row = number(t[4], 0, 255, error);
            if (!col || !row) return error;
            platform::CursorPosition want{static_cast<uint8_t>(*col), static_cast<uint8_t>(*row)};
            platform::CursorPosition have = got.positions[0];
            if (have.col != want.col || have.row != want.row)
                fail(name + ' ' + position_words(want), position_words(have));
            return {};
        }
        case FieldKind::positions: {
            if (auto e = words_count(3, "INDEX COL ROW"); !e.empty()) return e;
            // The index counts from zero and is checked against the list just read from the
            // session.
            auto i = number(t[3], 0, static_cast<unsigned>(got.positions.size() - 1), error);
            if (!i) return error;
            auto col = number(t[4], 0, 255, error), row = number(t[5], 0, 255, error);
            if (!col || !row) return error;
            platform::CursorPosition want{static_cast<uint8_t>(*col), static_cast<uint8_t>(*row)};
            platform::CursorPosition have = got.positions[*i];
            if (have.col != want.col || have.row != want.row)
                fail(name + ' ' + t[3].text + ' ' + position_words(want), position_words(have));
            return {};
        }
        case FieldKind::flag: {
            if (auto e = words_count(1, "true|false"); !e.empty()) return e;
            if (t[3].quoted || (t[3].text != "true" && t[3].text != "false"))
                return "usage: expect state " + name + " true|false";
            const char* have = got.number ? "true" : "false";
            if (t[3].text != have) fail(name + ' ' + t[3].text, have);
            return {};
        }
        case FieldKind::name: {
            if (auto e = words_count(1, "NAME"); !e.empty()) return e;
            if (t[3].quoted) return "usage: expect state " + name + " NAME (a word, not a string)";
            if (t[3].text != got.text) fail(name + ' ' + t[3].text, got.text);
            return {};
        }
        case FieldKind::bytes: {
            // At least one value token is needed, and an empty field is written as "". That is why
            // script_bytes is told here to accept an empty result.
            if (t.size() < 4) return "usage: expect state " + name + " BYTES (\"\" for none)";
            auto want = script_bytes(t, 3, error, true);
            if (!want) return error;
            std::string_view want_text(reinterpret_cast<const char*>(want->data()), want->size());
            if (want_text != got.text) fail(name + ' ' + bytes_words(want_text), bytes_words(got.text));
            return {};
        }
        }
        return {};
    }

    static std::string hex2(uint8_t b) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", b);
        return buf;
    }
    // done and busy by name, anything else as its hex word.
    static std::string status_word(uint16_t st) {
        // The whole word has to match; a status with any further bit set is shown in hex.
        if (st == condrv::status_done) return "done";
        if (st == condrv::status_busy) return "busy";
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04X", st);
        return buf;
    }

    // Digits in quotes are refused. error is written only on failure, which callers that parse two
    // numbers before testing depend on.
    static std::optional<unsigned> number(const ScriptToken& t, unsigned lo, unsigned hi, std::string& error) {
        auto v = t.quoted ? std::nullopt : parse_number(t.text, lo, hi);
        if (!v)
            error = "bad number '" + t.text + "' (expected " + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return v;
    }

    // Only a reference is kept, so the stream has to outlive the runner.
    std::ostream& out_;
    Session session_;
    // Never goes back to false, which is enough because a starved read ends the run.
    bool starved_ = false;
    // Empty means the expectation held; take_failure clears it so that it is reported for one line
    // only.
    std::string failure_;
};

}  // namespace

namespace {

enum class LineRead { line, end, too_long };

// The next line without its newline. A line longer than max_script_line is
// given up on as soon as it is known to be, so memory stays bounded and an
// endless line (a script read from /dev/zero) ends the run at once.
LineRead read_line(std::istream& in, std::string& line) {
    line.clear();
    // Reading from the buffer directly bypasses the stream's own state handling, so the
    // end-of-file bit is set by hand. sbumpc returns bytes as non-negative values, which keeps FFh
    // distinct from the end marker.
    std::streambuf* b = in.rdbuf();
    for (;;) {
        int c = b->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a newline is still delivered; the next call then finds nothing
            // and reports the end.
            return line.empty() ? LineRead::end : LineRead::line;
        }
        if (c == '\n') return LineRead::line;
        // Tested after the newline check and before appending, so a line of exactly
        // max_script_line bytes passes and one more byte makes it too long.
        if (line.size() == max_script_line) return LineRead::too_long;
        line += static_cast<char>(c);
    }
}

}  // namespace

int run_script(std::istream& in, std::ostream& out, std::ostream& err, const SessionOptions& options) {
    ScriptRunner runner(out, options);
    std::string line;
    bool unexpected = false;
    // Every line read is counted, blank ones and comments too, so the number in a message is the
    // line's place in the script.
    for (unsigned number = 1;; ++number) {
        LineRead got = read_line(in, line);
        if (got == LineRead::end) break;
        std::string error;
        if (got == LineRead::too_long) {
            error = "line longer than " + std::to_string(max_script_line) + " bytes";
        } else {
            auto tokens = tokenize_script_line(line, error);
            if (tokens && !tokens->empty()) error = runner.run(*tokens);
        }
        if (!error.empty()) {
            // Flushing first puts the dumps made so far ahead of the message when both streams end
            // up in the same place.
            out.flush();
            err << "script:" << number << ": " << printable(error) << '\n';
            return runner.starved() ? script_starved : script_malformed;
        }
        // A failed expectation does not stop the run, so a single run can report several of them;
        // it only changes the final status. Taking the failure also clears it for the next line.
        if (std::string failure = runner.take_failure(); !failure.empty()) {
            out.flush();
            err << "script:" << number << ": " << printable(failure) << '\n';
            unexpected = true;
        }
        // Checked after every line, so a long script does not go on once its output can no longer
        // be written.
        if (!out) return script_output_failed;
    }
    // Output still held in the buffer may fail only now. A failed flush outranks failed
    // expectations in the exit status.
    if (!out.flush()) return script_output_failed;
    return unexpected ? script_unexpected : script_ok;
}

}  // namespace host
