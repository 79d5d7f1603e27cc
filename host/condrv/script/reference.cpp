/*
 * Rebuilds a Markdown document by replacing what stands between its marker lines. The command
 * tables are regenerated first, then each example block is filled by running its script. An
 * example's text is gone through twice: the first pass folds the directive lines into one View,
 * then the whole script runs with its output captured, and the second pass pairs each printing
 * line with the next captured line. Dumps arrive as JSON and are drawn through that View as a
 * grid, an attribute legend and a line of state values. Failures come back as nullopt with a
 * message in the error string.
 */
#include "host/condrv/script/reference.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "common/binary_commands.h"
#include "host/condrv/script/script.h"
#include "host/condrv/script/state_fields.h"
#include "host/text/cp437.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the dumps of one example show.
struct View {
    // Starts false, so an example without a show directive gets only the state line.
    // apply_directive sets it just after checking that both columns and rows were given, which
    // lets render_dump call cols.back() without a test of its own.
    bool cells = false;
    // Column ranges, shown side by side with a dotted line between them.
    std::vector<std::pair<unsigned, unsigned>> cols;
    // Both ends are included, and they mean something only while cells is true.
    unsigned row_first = 0, row_last = 0;
    bool attrs = false;
    // An empty list drops the state line altogether. These defaults do not pass through the check
    // in apply_directive, so each name here must be a dumped field that has a words function.
    std::vector<std::string> state = {"cursor", "text_attr", "param_mode"};  // fields of the dump, by name
};

// A final newline adds no extra entry: "a\nb\n" gives two lines and an empty string gives none.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string w; ss >> w;) out.push_back(w);
    return out;
}

std::string hex2(unsigned b, bool upper = true) {
    char buf[4];
    std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", b & 0xFF);
    return buf;
}

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// "A-B" or "A" as a range of numbers.
bool parse_range(const std::string& w, unsigned& first, unsigned& last) {
    // The trailing %c catches leftovers: "3-7" converts two items and is accepted, while "3-7x"
    // converts three. That one and the reversed "7-3" then fail the single-number form too,
    // because there the '-' lands in tail and makes the count 2. On failure first and last keep
    // their old values.
    unsigned a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(w.c_str(), "%u-%u%c", &a, &b, &tail) == 2 && a <= b) {
        first = a;
        last = b;
        return true;
    }
    if (std::sscanf(w.c_str(), "%u%c", &a, &tail) == 1) {
        first = last = a;
        return true;
    }
    return false;
}

// A "#>" directive line; returns an error message or an empty string.
std::string apply_directive(const std::string& text, View& view) {
    // The view may be left partly changed when an error is returned, so a caller has to give up on
    // it, as reference_example does.
    std::vector<std::string> w = words(text);
    if (w.empty()) return "empty directive";
    if (w[0] == "show") {
        if (w.size() == 2 && w[1] == "none") {
            view.cells = false;
            return {};
        }
        bool cols = false, rows = false;
        // Attributes have to be asked for in each show directive; a later one without the word
        // turns them off again.
        view.attrs = false;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "attrs") {
                view.attrs = true;
            } else if (w[i] == "cols" && i + 1 < w.size()) {
                view.cols.clear();
                std::stringstream list(w[++i]);
                for (std::string r; std::getline(list, r, ',');) {
                    unsigned a = 0, b = 0;
                    // Ranges must be strictly ascending without a shared column: "0-3,8-11"
                    // passes, "0-5,5-9" does not since 5 <= 5. render_dump relies on this order
                    // when it checks just the last range against the screen width.
                    if (!parse_range(r, a, b) || (!view.cols.empty() && a <= view.cols.back().second))
                        return "bad column range '" + r + "' (ranges go left to right)";
                    view.cols.emplace_back(a, b);
                }
                cols = !view.cols.empty();
            } else if (w[i] == "rows" && i + 1 < w.size() && parse_range(w[i + 1], view.row_first, view.row_last)) {
                rows = true;
                ++i;
            } else {
                return "bad show directive near '" + w[i] + "' (expected cols A-B rows C-D [attrs], or none)";
            }
        }
        if (!cols || !rows) return "a show directive needs cols and rows";
        view.cells = true;
        return {};
    }
    if (w[0] == "state") {
        // The new list replaces the old one instead of adding to it, and "state" with no names
        // leaves it empty.
        view.state.assign(w.begin() + 1, w.end());
        for (const std::string& k : view.state) {
            const StateField* f = find_state_field(k);
            // Checking the field and its words function here is what allows state_value to use
            // both without a null test while a dump is rendered.
            if (f == nullptr || !f->dumped || f->words == nullptr) return "unknown state value '" + k + "'";
        }
        return {};
    }
    return "unknown directive '" + w[0] + "'";
}

// PC colour names, foreground 0-15 and background 0-7.
const char* const colour_names[16] = {
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white"};

// The low four bits pick the foreground, the next three the background and the top bit blinking.
// For 9Eh that is 14, 1 and set, giving "9Eh yellow on blue, blinking".
std::string describe_attr(unsigned a) {
    std::string s = hex2(a) + "h " + colour_names[a & 15] + " on " + colour_names[(a >> 4) & 7];
    if (a & 0x80) s += ", blinking";
    return s;
}

// A field of the dump as the field table reads it.
FieldValue dumped_value(FieldKind kind, const json& j) {
    // Only the member belonging to the kind is filled: flags share number as 0 or 1, and a single
    // position becomes a list of one. A JSON value of another type makes get throw, so kind has to
    // match how the dump writes the field.
    FieldValue v;
    auto pos = [](const json& p) {
        // A position is an array with the column first and the row second.
        return platform::CursorPosition{p[0].get<uint8_t>(), p[1].get<uint8_t>()};
    };
    switch (kind) {
    case FieldKind::number: v.number = j.get<unsigned>(); break;
    case FieldKind::flag: v.number = j.get<bool>() ? 1 : 0; break;
    case FieldKind::name: v.text = j.get<std::string>(); break;
    case FieldKind::position: v.positions = {pos(j)}; break;
    case FieldKind::positions:
        for (const json& p : j) v.positions.push_back(pos(p));
        break;
    case FieldKind::bytes: {
        const std::string h = j.get<std::string>();
        // Two hex digits make one byte, so "1B5B" becomes 1Bh 5Bh; a lone last digit would be
        // ignored.
        for (size_t i = 0; i + 1 < h.size(); i += 2) v.text += static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16));
        break;
    }
    }
    return v;
}

// One state value, in words.
std::string state_value(const std::string& k, const json& d) {
    const StateField* f = find_state_field(k);  // checked when the directive was read
    return f->words(dumped_value(f->kind, d[k]));
}

// The column numbers above a grid: a tens line when the columns reach 10, then
// the units; the ranges side by side, one blank between them.
std::vector<std::string> ruler(const View& v) {
    // Both strings grow by one character per column, which keeps them aligned. A tens digit
    // appears at multiples of ten and where a range starts at 10 or above: for 8-11 and 20-21 the
    // units are "8901 01", with a 1 above column 10 and a 2 above column 20.
    std::string tens, units;
    bool any_tens = false;
    for (auto [first, last] : v.cols) {
        if (!units.empty()) {
            tens += ' ';
            units += ' ';
        }
        for (unsigned c = first; c <= last; ++c) {
            bool label = c >= 10 && (c % 10 == 0 || c == first);
            tens += label ? static_cast<char>('0' + (c / 10) % 10) : ' ';
            any_tens |= label;
            units += static_cast<char>('0' + c % 10);
        }
    }
    std::vector<std::string> out;
    if (any_tens) out.push_back(tens);
    out.push_back(units);
    return out;
}

// A dump as the rows and columns of the view, their attributes, and the state values.
std::optional<std::vector<std::string>> render_dump(const std::string& line, const View& v, std::string& error) {
    // The last argument turns parse exceptions off, so bad input comes back as a discarded value
    // and is reported through error.
    json d = json::parse(line, nullptr, false);
    if (d.is_discarded() || !d.is_object()) {
        error = "the dump is not JSON";
        return std::nullopt;
    }
    std::vector<std::string> out;
    if (v.cells) {
        const json& cells = d["cells"];
        // Each cell takes four hex digits, two for the character and two for the attribute, so
        // showing column 11 needs a row of at least 48 digits. The row test comes first and also
        // covers an empty cell list, where cells[0] must not be read. Row 0 stands for the width
        // of the others.
        if (v.row_last >= cells.size() || (v.cols.back().second + 1) * 4 > cells[0].get<std::string>().size()) {
            error = "the shown region passes the edge of the screen";
            return std::nullopt;
        }
        // Five blanks match the four-character row label plus the left border. The gap between the
        // two rulers is five as well: closing border, three blanks, opening border.
        const std::string pad = "     ";
        for (const std::string& l : ruler(v)) out.push_back(trim_right(pad + l + (v.attrs ? "     " + l : "")));
        std::map<unsigned, char> letters;
        std::vector<unsigned> order;
        for (unsigned row = v.row_first; row <= v.row_last; ++row) {
            const std::string hex = cells[row].get<std::string>();
            std::string text, attrs;
            for (auto [first, last] : v.cols) {
                if (!text.empty()) {
                    text += "┆";
                    attrs += "┆";
                }
                for (unsigned c = first; c <= last; ++c) {
                    unsigned ch = std::stoul(hex.substr(c * 4, 2), nullptr, 16);
                    unsigned at = std::stoul(hex.substr(c * 4 + 2, 2), nullptr, 16);
                    text += cp437_utf8(static_cast<uint8_t>(ch));
                    if (!letters.count(at)) {
                        // Letters are given out in order of first appearance and shared by all
                        // rows of the dump. The clamp keeps labels within a to z, so from the 26th
                        // attribute on they are all z.
                        letters[at] = static_cast<char>('a' + std::min<size_t>(order.size(), 25));
                        order.push_back(at);
                    }
                    attrs += letters[at];
                }
            }
            char label[8];
            std::snprintf(label, sizeof label, "%3u ", row);
            std::string l = std::string(label) + "│" + text + "│";
            if (v.attrs) l += "   │" + attrs + "│";
            out.push_back(l);
        }
        if (v.attrs) {
            std::string legend;
            // The legend follows order, not the map, so it reads a, b, c as the letters turn up in
            // the grid instead of sorting by attribute value.
            for (unsigned at : order)
                legend += (legend.empty() ? "" : "; ") + std::string(1, letters[at]) + " " + describe_attr(at);
            out.push_back(pad + legend);
        }
    }
    std::string state;
    for (const std::string& k : v.state) state += (state.empty() ? "" : ", ") + state_value(k, d);
    if (!state.empty()) out.push_back(state);
    return out;
}

std::string read_file(const fs::path& p, bool& ok) {
    std::ifstream in(p, std::ios::binary);
    // Success is judged by the opening alone, so an empty file that opens still counts as read.
    ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::optional<std::string> reference_example(const std::string& script, std::string& error) {
    View view;
    std::vector<std::string> lines = split_lines(script);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Directives are recognised only at the very start of a line. All of them are applied
        // before the run, so for each setting the last one counts for every dump of the example,
        // including dumps written above it.
        if (lines[i].rfind("#>", 0) != 0) continue;
        std::string e = apply_directive(lines[i].substr(2), view);
        if (!e.empty()) {
            error = "line " + std::to_string(i + 1) + ": " + e;
            return std::nullopt;
        }
    }
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = run_script(in, out, err);
    // A failed expectation also gives a status other than script_ok, so an example whose expect
    // lines do not hold is refused.
    if (status != script_ok) {
        error = "the script fails: " + trim_right(err.str());
        return std::nullopt;
    }
    std::vector<std::string> printed = split_lines(out.str());
    size_t next = 0;
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = trim_right(lines[i]);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;  // blank, comment or directive
        text += line + "\n";
        std::string e;
        auto tokens = tokenize_script_line(line, e);
        // Pairing works because each command named by script_line_prints writes exactly one line.
        // A command that printed two lines, or printed without being listed there, would shift
        // every later answer to the wrong place.
        if (!tokens || !script_line_prints(*tokens)) continue;
        if (next >= printed.size()) {
            error = "line " + std::to_string(i + 1) + " printed nothing";
            return std::nullopt;
        }
        const std::string& p = printed[next++];
        if ((*tokens)[0].text != "dump") {
            text += "  " + p + "\n";
            continue;
        }
        auto shown = render_dump(p, view, e);
        if (!shown) {
            error = "line " + std::to_string(i + 1) + ": " + e;
            return std::nullopt;
        }
        for (const std::string& s : *shown) text += "  " + s + "\n";
    }
    return text;
}

std::string binary_command_table() {
    std::string t = "| code | name | command | before | after |\n|---|---|---|---|---|\n";
    char code[8];
    for (const common::binary::CommandInfo& c : common::binary::commands) {
        std::snprintf(code, sizeof code, "0x%02X", c.code);
        std::string after;
        for (uint8_t i = 0; i < c.operand_count; ++i) {
            if (i != 0) after += ", ";
            after += c.operands[i].name;
        }
        // The trailer is joined on without a separator, so it has to bring its own punctuation.
        if (c.trailer != nullptr) after += c.trailer;
        t += "|";
        for (const std::string& cell : {std::string(code), "`" + std::string(c.name) + "`", std::string(c.summary),
                                        std::string(c.has_before ? c.before.name : ""), after})
            t += cell.empty() ? " |" : " " + cell + " |";
        t += "\n";
    }
    return t;
}

std::optional<std::string> with_generated_tables(const std::string& document, std::string& error) {
    const std::string open = "<!-- binary-commands -->", close = "<!-- /binary-commands -->";
    std::vector<std::string> lines = split_lines(document);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i] + "\n";
        if (lines[i] != open) continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end] != close) ++end;
        if (end == lines.size()) {
            error = "document line " + std::to_string(i + 1) + ": " + open + " has no " + close + " line";
            return std::nullopt;
        }
        // The old contents are dropped and the closing marker is written here; moving i to that
        // line makes the loop step past it, so it is not copied twice.
        out += binary_command_table() + close + "\n";
        i = end;
    }
    return out;
}

std::optional<std::string> regenerate_reference(const std::string& document_in, const fs::path& examples_dir,
                                                std::string& error) {
    const std::string open = "<!-- example ", close = "<!-- /example -->";
    auto document = with_generated_tables(document_in, error);
    if (!document) return std::nullopt;
    std::vector<std::string> lines = split_lines(*document);
    std::set<std::string> shown;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        out += l + "\n";
        if (l.rfind(open, 0) != 0) continue;
        std::string where = "document line " + std::to_string(i + 1) + ": ";
        std::vector<std::string> w = words(l.substr(open.size()));
        if (w.size() != 2 || w[1] != "-->") {
            error = where + "expected <!-- example NAME -->";
            return std::nullopt;
        }
        const std::string& name = w[0];
        // Names are collected for two checks: a repeat is refused here, and after the loop any
        // script file missing from the set is reported.
        if (!shown.insert(name).second) {
            error = where + "example " + name + " is shown twice";
            return std::nullopt;
        }
        // The search also stops at the next opening marker. Otherwise a block without its closing
        // line would swallow the following example and end at that one's marker.
        size_t end = i + 1;
        while (end < lines.size() && lines[end] != close && lines[end].rfind(open, 0) != 0) ++end;
        if (end == lines.size() || lines[end] != close) {
            error = where + "example " + name + " has no " + close + " line";
            return std::nullopt;
        }
        bool ok = false;
        std::string script = read_file(examples_dir / (name + ".script"), ok);
        if (!ok) {
            error = where + "no script " + (examples_dir / (name + ".script")).string();
            return std::nullopt;
        }
        auto text = reference_example(script, error);
        if (!text) {
            error = name + ".script: " + error;
            return std::nullopt;
        }
        // The example text ends each of its lines with a newline, so the closing fence lands on a
        // line of its own.
        out += "```\n" + *text + "```\n" + close + "\n";
        i = end;
    }
    std::error_code ec;
    // If the directory cannot be opened, the iterator equals the end iterator and the body never
    // runs; ec then tells this apart from a directory without scripts.
    for (const auto& e : fs::directory_iterator(examples_dir, ec)) {
        if (e.path().extension() != ".script") continue;
        if (!shown.count(e.path().stem().string())) {
            error = e.path().filename().string() + " is not shown in the document";
            return std::nullopt;
        }
    }
    if (ec) {
        error = "cannot list " + examples_dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    return out;
}

}  // namespace host
