/*
 * Runs a text script, one command per line, against a single emulated session. A line is read with
 * a length limit, split into tokens, and handed to the runner, which drives the machine or the DOS
 * kernel and prints any result to out. The session lives for the whole script, so a command sees
 * what earlier lines left behind. Errors travel up as strings, empty meaning success; the first
 * one ends the run, is reported with its line number and decides the return code.
 */
#include "host/condrv/script.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

#include "host/condrv/printable.h"
#include "host/condrv/render.h"

namespace host {

namespace {

// Gives -1 for a non-digit, so callers test for >= 0 before they combine two digits into a byte.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number written in decimal or with 0x in hex, within [lo, hi].
std::optional<unsigned> parse_number(const std::string& t, unsigned lo, unsigned hi) {
    unsigned v = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    int base = 10;
    // from_chars does not take a 0x prefix itself, so it is stepped over here. A bare "0x" is too
    // short for this branch and fails below as a decimal with an x left over.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        b += 2;
        base = 16;
    }
    auto [p, ec] = std::from_chars(b, e, v, base);
    // p != e refuses trailing characters such as "12a", and ec reports both overflow and a missing
    // number. Signs are refused too, since from_chars takes none for an unsigned value.
    if (ec != std::errc() || p != e || b == e || v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

// Tokens end at a blank, a # or a quote, so they need no space between them: write"A\x41"0x0D#end
// gives write, the string AA and 0x0D. A blank or comment line gives an empty list, which is not
// an error. The carriage return counts as a blank so that CRLF scripts work.
std::optional<std::vector<ScriptToken>> tokenize_script_line(const std::string& line, std::string& error) {
    std::vector<ScriptToken> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // Reached only outside quotes; within a string a # is an ordinary character.
            break;
        } else if (c == '"') {
            // The flag keeps a string apart from a bare word with the same text: "ESC" in quotes
            // is three letters, while bare ESC is one byte.
            ScriptToken t{"", true};
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    error = "unterminated string";
                    return std::nullopt;
                }
                char d = line[i++];
                if (d == '"') break;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                // A backslash was the last character on the line, so there is nothing left to
                // escape.
                if (i >= line.size()) {
                    error = "unterminated string";
                    return std::nullopt;
                }
                char x = line[i++];
                if (x == '\\' || x == '"') {
                    t.text += x;
                } else if (x == 'x' && i + 1 < line.size() && hex_digit(line[i]) >= 0 && hex_digit(line[i + 1]) >= 0) {
                    // i stands on the first digit here: \x1b gives 1 * 16 + 11 = 27, and both
                    // digits are then skipped. With fewer than two hex digits after the x, the
                    // escape is refused below.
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
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' &&
                   line[i] != '"')
                t.text += line[i++];
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

// Callers pass first = 1 to step over the command word. Bare tokens must be ESC in capitals or 0x
// with exactly two digits, so 0x1 is refused here although parse_number would take it.
std::optional<std::vector<uint8_t>> script_bytes(const std::vector<ScriptToken>& tokens, size_t first,
                                                 std::string& error) {
    std::vector<uint8_t> bytes;
    for (size_t i = first; i < tokens.size(); ++i) {
        const ScriptToken& t = tokens[i];
        if (t.quoted) {
            bytes.insert(bytes.end(), t.text.begin(), t.text.end());
        } else if (t.text == "ESC") {
            bytes.push_back(0x1B);
        } else if (t.text.size() == 4 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X') &&
                   hex_digit(t.text[2]) >= 0 && hex_digit(t.text[3]) >= 0) {
            bytes.push_back(static_cast<uint8_t>(hex_digit(t.text[2]) * 16 + hex_digit(t.text[3])));
        } else {
            error = "bad byte token '" + t.text + "' (expected ESC, 0xNN or a quoted string)";
            return std::nullopt;
        }
    }
    // An empty string adds no bytes, so a lone "" ends up here as well.
    if (bytes.empty()) {
        error = "no bytes given";
        return std::nullopt;
    }
    return bytes;
}

namespace {

// Owns the session and turns one token list into one action on it. Keyboard and device commands
// are split off into run_input; the rest are handled in run. The output stream is held by
// reference and must outlive the runner.
class ScriptRunner {
public:
    ScriptRunner(std::ostream& out, const SessionOptions& options) : out_(out), session_(options) {}

    // Runs one tokenized line; returns an error message or an empty string.
    std::string run(const std::vector<ScriptToken>& t) {
        // Needs at least one token; run_script skips empty lines before it calls.
        if (t[0].quoted) return "expected a command, found a string";
        const std::string& cmd = t[0].text;
        std::string error;
        if (cmd == "write" || cmd == "int29") {
            auto bytes = script_bytes(t, 1, error);
            if (!bytes) return error;
            // write hands over all the bytes in one call, int29 one byte per call.
            if (cmd == "write") {
                session_.write(*bytes);
            } else {
                for (uint8_t b : *bytes) session_.int29(b);
            }
            return {};
        }
        pc::Machine& m = session_.machine();
        if (cmd == "key" || cmd == "break" || cmd == "read" || cmd == "peek" || cmd == "status" ||
            cmd == "request")
            return run_input(t);
        if (cmd == "bios-cursor") {
            if (t.size() != 3) return "usage: bios-cursor COL ROW";
            // Both numbers are parsed before either is checked, so if both are bad the message
            // names the second. The script gives the column first, but the machine takes the row
            // first.
            auto c = number(t[1], 0, 255, error), r = number(t[2], 0, 255, error);
            if (!c || !r) return error;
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
            // The byte holds the row count less one: 24 means 25 rows, and 254 means 255.
            auto n = number(t[1], 0, 254, error);
            if (!n) return error;
            m.set_bios_data_byte(pc::bda::rows_minus_one, static_cast<uint8_t>(*n));
            return {};
        }
        if (cmd == "dump") {
            if (t.size() > 2) return "usage: dump [PAGE]";
            unsigned page = m.active_page();
            if (t.size() == 2) {
                auto n = number(t[1], 0, pc::display_pages - 1, error);
                if (!n) return error;
                page = *n;
            }
            // No history is passed, so a dump has no "history" key.
            out_ << render_json(session_, static_cast<uint8_t>(page)) << '\n';
            return {};
        }
        return "unknown command '" + cmd + "'";
    }

    // Set when the last line failed because a read would wait on an empty keyboard.
    bool starved() const { return starved_; }

private:
    // The keyboard and the console device's requests.
    std::string run_input(const std::vector<ScriptToken>& t) {
        // A command listed in run but not matched by a branch here falls through to request, so a
        // new one needs its own branch above that.
        const std::string& cmd = t[0].text;
        std::string error;
        pc::Machine& m = session_.machine();
        pc::DosKernel& dos = session_.dos();
        if (cmd == "key") {
            if (t.size() != 3) return "usage: key CHAR SCAN";
            auto ch = number(t[1], 0, 255, error), scan = number(t[2], 0, 255, error);
            if (!ch || !scan) return error;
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
            // The buffer's size is the count asked for, and a count of 0 prints just "read".
            std::vector<uint8_t> got(*n);
            try {
                dos.read(got);
            } catch (const pc::KeyboardStarved&) {
                // Lets run_script tell this failure from a malformed script. Nothing has been
                // printed for the line yet, so a starved read leaves no partial output.
                starved_ = true;
                return "waits for a keystroke, none queued";
            }
            std::string line = "read";
            for (uint8_t b : got) line += ' ' + hex2(b);
            out_ << line << '\n';
            return {};
        }
        if (cmd == "peek") {
            if (t.size() != 1) return "usage: peek";
            pc::DosKernel::PeekResult p = dos.peek();
            // The byte is shown only when the status is exactly done; otherwise the status takes
            // its place.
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
        // The status is printed as hex even for done and busy, unlike the status command, and the
        // code comes back in decimal: request 0x10 prints "request 16 status ...".
        std::snprintf(buf, sizeof buf, "0x%04X", dos.request(static_cast<uint8_t>(*code)));
        out_ << "request " << *code << " status " << buf << '\n';
        return {};
    }

    static std::string hex2(uint8_t b) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", b);
        return buf;
    }
    // done and busy by name, anything else as its hex word.
    static std::string status_word(uint16_t st) {
        // The whole word is compared, so done or busy with any further bit set prints as hex.
        if (st == condrv::status_done) return "done";
        if (st == condrv::status_busy) return "busy";
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04X", st);
        return buf;
    }

    static std::optional<unsigned> number(const ScriptToken& t, unsigned lo, unsigned hi, std::string& error) {
        // A quoted token is refused even if it holds digits. error is written only on failure, so
        // callers may return it once a value is missing.
        auto v = t.quoted ? std::nullopt : parse_number(t.text, lo, hi);
        if (!v)
            error = "bad number '" + t.text + "' (expected " + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return v;
    }

    std::ostream& out_;
    Session session_;
    // Never cleared, as the run ends at the first error.
    bool starved_ = false;
};

}  // namespace

namespace {

// An empty line counts as line; end means that no characters were left at all.
enum class LineRead { line, end, too_long };

// The next line without its newline. A line longer than max_script_line is
// given up on as soon as it is known to be, so memory stays bounded and an
// endless line (a script read from /dev/zero) ends the run at once.
LineRead read_line(std::istream& in, std::string& line) {
    line.clear();
    // Reading from the buffer directly bypasses the stream's own state, which is why eofbit is set
    // by hand below.
    std::streambuf* b = in.rdbuf();
    for (;;) {
        int c = b->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a newline is still returned; the next call then reports the end.
            return line.empty() ? LineRead::end : LineRead::line;
        }
        if (c == '\n') return LineRead::line;
        // Tested after the newline, so a line of exactly max_script_line bytes is accepted and one
        // more byte is too many.
        if (line.size() == max_script_line) return LineRead::too_long;
        line += static_cast<char>(c);
    }
}

}  // namespace

int run_script(std::istream& in, std::ostream& out, std::ostream& err, const SessionOptions& options) {
    ScriptRunner runner(out, options);
    std::string line;
    // Blank and comment lines are counted too, so the number in a message matches the script's own
    // lines.
    for (unsigned number = 1;; ++number) {
        LineRead got = read_line(in, line);
        if (got == LineRead::end) break;
        std::string error;
        if (got == LineRead::too_long) {
            error = "line longer than " + std::to_string(max_script_line) + " bytes";
        } else {
            auto tokens = tokenize_script_line(line, error);
            // When tokenizing fails, error is already set and the runner is not called.
            if (tokens && !tokens->empty()) error = runner.run(*tokens);
        }
        if (!error.empty()) {
            // Flushed first so that the output of earlier lines comes before the message when both
            // go to the same place.
            out.flush();
            // The message can quote raw text from the script, so it goes through printable before
            // it is written.
            err << "script:" << number << ": " << printable(error) << '\n';
            return runner.starved() ? script_starved : script_malformed;
        }
        // Checked after each line, so a failed output ends the script instead of letting it run on
        // unseen.
        if (!out) return script_output_failed;
    }
    // The final flush can itself fail on buffered output, so its result decides the return code.
    return out.flush() ? script_ok : script_output_failed;
}

}  // namespace host
