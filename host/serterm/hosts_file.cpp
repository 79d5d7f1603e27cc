/*
 * Reads a TOML file of named entries into a HostsFile, checking each value as it goes, and works
 * out the paths that go with it. read_hosts_file() loads the text and hands it to
 * parse_hosts_text(), which has parse_entries() build the list through read_entry() and then makes
 * any error message printable. The first fault ends the parse, and entries reach the caller only
 * when the whole text holds. Paths and menu keys stay as text in the entry; entry_path() expands a
 * path separately, for a given time.
 */
#include "host/serterm/hosts_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <toml++/toml.h>

#include "host/text/printable.h"
#include "host/serterm/keys.h"
#include "host/serterm/start_settings.h"

namespace host::serterm {

namespace {

std::string home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// The prefix of a message about a place in the file, such as "hosts.toml:3:8: ".
std::string at(const std::string& path, const toml::source_region& where) {
    return path + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) + ": ";
}

// The keys an entry may have, named as the options are.
constexpr std::array<std::string_view, 9> entry_keys = {
    "line", "speed", "data", "download_dir", "log", "record", "reconnect", "scrollback", "menu_key",
};

// One entry's keys into e; false with error naming where the first fault is.
bool read_entry(const std::string& path, const toml::table& table, HostEntry& e, std::string& error) {
    // Returns false so that read_entry() can set the error and leave in one statement.
    auto fault = [&](const toml::source_region& where, const std::string& what) {
        error = at(path, where) + what;
        return false;
    };
    // The table yields its keys sorted, so of two faulty keys the one that sorts first is
    // reported, wherever they stand in the file.
    for (auto&& [key, value] : table) {
        std::string_view k = key.str();
        bool known = false;
        for (std::string_view name : entry_keys) known = known || name == k;
        if (!known) {
            // Built from entry_keys, so the message stays in step with the check when a key is
            // added.
            std::string list;
            for (std::string_view name : entry_keys) list += (list.empty() ? "" : ", ") + std::string(name);
            return fault(key.source(), "unknown key '" + std::string(k) + "' in [" + e.name + "] (the keys are " +
                                           list + ")");
        }
        // The binding is captured by a name of its own: clang cannot capture a structured binding.
        auto wrong_type = [&, &node = value](const char* want) {
            return fault(node.source(), "'" + std::string(k) + "' in [" + e.name + "] must be " + want);
        };
        std::string text_error;
        if (k == "speed") {
            // value_exact converts nothing: 2400 passes, while 2400.0 and "2400" are refused as
            // the wrong type.
            std::optional<int64_t> v = value.value_exact<int64_t>();
            if (!v) return wrong_type("a number of bits per second");
            uint32_t bps = 0;
            // The range is checked on the 64-bit value before it becomes a uint32_t, so 4294967296
            // is refused rather than wrapping to 0. parse_speed then applies its own rules to the
            // decimal text.
            if (*v <= 0 || *v > UINT32_MAX || !parse_speed(std::to_string(*v), bps, text_error))
                return fault(value.source(), "speed " + std::to_string(*v) + " is not from 1 to 4294967295");
            e.speed = bps;
        } else if (k == "reconnect") {
            std::optional<bool> v = value.value_exact<bool>();
            if (!v) return wrong_type("true or false");
            e.reconnect = *v;
        } else if (k == "scrollback") {
            std::optional<int64_t> v = value.value_exact<int64_t>();
            if (!v || *v < 0) return wrong_type("a number of lines, 0 or more");
            e.scrollback = *v;
        } else {
            std::optional<std::string> v = value.value_exact<std::string>();
            if (!v) return wrong_type("a string");
            if (k == "line") {
                // The parsed address and the text it came from are both kept; the text is stored
                // only once it has parsed.
                if (!parse_line_address(*v, e.address, text_error)) return fault(value.source(), text_error);
                e.line = *v;
            } else if (k == "data") {
                uint8_t lcr = 0;
                if (!parse_data_format(*v, lcr, text_error)) return fault(value.source(), text_error);
                // Covers all the string keys below; line and data come earlier because their own
                // parsers judge the text.
                e.line_control = lcr;
            } else if (v->empty()) {
                return wrong_type("a string that is not empty");
            } else if (k == "download_dir") {
                e.download_dir = *v;
            } else if (k == "log") {
                e.log = *v;
            } else if (k == "record") {
                e.record = *v;
            } else {
                // Parsed only to check it; the entry keeps the text. By elimination this branch is
                // menu_key, so a new string key needs a branch of its own above, or its value
                // would be taken as a menu key.
                if (!MenuKey::parse(*v, text_error)) return fault(value.source(), text_error);
                e.menu_key = *v;
            }
        }
    }
    if (e.line.empty()) return fault(table.source(), "[" + e.name + "] has no line (line = \"LINE\")");
    return true;
}

// The text's entries into out; the messages as they come.
HostsFileStatus parse_entries(std::string_view text, const std::string& path, HostsFile& out, std::string& error) {
    // Entries gather in found and move to out at the end, so after a malformed file out holds the
    // path and no entries.
    out = {};
    out.path = path;
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        error = at(path, e.source()) + std::string(e.description());
        return HostsFileStatus::malformed;
    }
    // The table keeps its keys sorted; the entries are listed in the file's order.
    std::vector<std::pair<toml::source_position, HostEntry>> found;
    for (auto&& [key, value] : root) {
        HostEntry e;
        e.name = std::string(key.str());
        const toml::table* table = value.as_table();
        // Catches a plain value at the top level, such as speed = 2400 above the first [name], and
        // also an array of tables, [[name]].
        if (!table) {
            error = at(path, key.source()) + "'" + e.name + "' is not an entry: an entry is a table, [" + e.name + "]";
            return HostsFileStatus::malformed;
        }
        if (!read_entry(path, *table, e, error)) return HostsFileStatus::malformed;
        found.emplace_back(key.source().begin, std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {  // no two keys share a place
        return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.column < b.first.column;
    });
    for (auto& f : found) out.entries.push_back(std::move(f.second));
    return HostsFileStatus::ok;
}

}  // namespace

// The match is exact, case included. The pointer leads into entries, so it holds only while that
// vector is unchanged; null means no such entry.
const HostEntry* HostsFile::find(std::string_view name) const {
    for (const HostEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

std::string HostsFile::names() const {
    std::string list;
    for (const HostEntry& e : entries) list += (list.empty() ? "" : ", ") + e.name;
    return list;
}

HostsFileStatus read_hosts_file(const std::string& path, HostsFile& out, std::string& error) {
    out = {};
    out.path = path;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on in, so it is read as a valid file with no
    // entries.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        error = "cannot read the hosts file " + path + ": " + std::strerror(errno);
        return HostsFileStatus::unreadable;
    }
    return parse_hosts_text(text.str(), path, out, error);
}

HostsFileStatus parse_hosts_text(std::string_view text, const std::string& path, HostsFile& out, std::string& error) {
    HostsFileStatus status = parse_entries(text, path, out, error);
    // The messages quote what the file holds, newlines too: shown as \xNN, each stays one line.
    if (status != HostsFileStatus::ok) error = host::printable(error);
    return status;
}

std::string default_hosts_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // With HOME=/home/u and no usable XDG_CONFIG_HOME, the result is
    // /home/u/.config/serterm/hosts.toml.
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : home() + "/.config";
    return base + "/serterm/hosts.toml";
}

// With HOME=/home/u, "~/logs/%Y.log" becomes /home/u/logs/2024.log for a time in 2024. Only "~"
// alone or before a slash is expanded; "~name/x" stays as it is.
std::string entry_path(std::string_view text, std::time_t when) {
    std::string t(text);
    if (t == "~" || t.starts_with("~/")) t = home() + t.substr(1);
    // Without a % the path skips strftime, and so the limit of its buffer.
    if (t.find('%') == std::string::npos) return t;
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 4096> buf;
    size_t n = std::strftime(buf.data(), buf.size(), t.c_str(), &local);
    // strftime gives 0 when the result and its closing null do not fit in 4096 bytes, and the
    // buffer's contents are then unspecified; the path is returned with its % fields unexpanded.
    return n ? std::string(buf.data(), n) : t;
}

}  // namespace host::serterm
