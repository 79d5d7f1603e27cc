// The directory of hosts: a TOML file of named entries, each the line to open
// and the settings to open it with, so that `serterm NAME` starts a session
// without a long command line.
//
//   [bbs]
//   line = "telnet:bbs.example.org"
//   speed = 2400
//   log = "~/logs/bbs-%Y-%m-%d.log"
//
// An entry is a table; its keys are named as serterm's options are: line
// (required), speed, data, download_dir, log, record, reconnect, scrollback,
// menu_key. Any other key, a value of the wrong type, a LINE, speed or data
// format that the options would refuse, or a file that is not TOML is one
// error naming the file, line and column. The file is read whole when it is
// opened and not kept open.
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serterm/line/line.h"

namespace host::serterm {

struct HostEntry {
    std::string name;
    std::string line;  // the LINE text, checked with parse_line_address
    LineAddress address;
    std::optional<uint32_t> speed;
    std::optional<uint8_t> line_control;  // from data
    std::optional<std::string> download_dir, log, record, menu_key;
    std::optional<bool> reconnect;
    std::optional<int64_t> scrollback;
};

struct HostsFile {
    std::string path;
    std::vector<HostEntry> entries;  // in the file's order
    const HostEntry* find(std::string_view name) const;
    // The entries' names, comma separated, for a message.
    std::string names() const;
};

enum class HostsFileStatus {
    ok,
    unreadable,  // the file cannot be opened or read (error says why)
    malformed,   // not TOML, or an entry that does not hold (error: FILE:LINE:COLUMN: what)
};

HostsFileStatus read_hosts_file(const std::string& path, HostsFile& out, std::string& error);
// The same on the file's text, path naming it in messages.
HostsFileStatus parse_hosts_text(std::string_view text, const std::string& path, HostsFile& out, std::string& error);

// $XDG_CONFIG_HOME/serterm/hosts.toml, or ~/.config/serterm/hosts.toml
// (XDG_CONFIG_HOME unset, empty or not an absolute path).
std::string default_hosts_path();

// A path as an entry gives it: a leading "~/" is $HOME, and strftime's fields
// (%Y, %m, %d, %H, %M, %S and the others) are the local time `when`.
std::string entry_path(std::string_view text, std::time_t when);

}  // namespace host::serterm
