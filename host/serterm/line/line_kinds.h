// The kinds of line, in one table: how a LINE text names each, how its
// address is read, how it is opened, and what --help says of it. The table is
// read by parse_line_address, open_line, serterm's --help and the tests; a
// new kind of line is one row here (and its transport, or its filter, in a
// file of its own).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/line/line.h"

namespace host::serterm {

struct LineKind {
    // The kind's name, as LineAddress::kind holds it: "tcp".
    std::string_view name;
    // How a LINE text of this kind starts: "tcp:" (then the address), or a
    // whole word ("pty"); empty for the kind any other text is (a device path).
    std::string_view prefix;
    // For network kinds, the port when the address names none ("23");
    // empty when a port must be given.
    std::string_view default_port;
    // Reads what follows the prefix into `out` (its kind already set);
    // false with a one-line text.
    bool (*parse)(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
    // Opens a line of this kind: its transport and its filters.
    std::unique_ptr<Line> (*open)(const LineAddress& address, LineFormat format, const ExecOptions& options,
                                  std::string& error);
    // --help's row: how to write it, and what it is.
    std::string_view usage;
    std::string_view help;
    // An address of this kind, for the tests.
    std::string_view example;
    // What it carries of the serial line's control lines (DTR, RTS, break
    // out; CTS, DSR, RI, DCD and line errors in), for --help and the manual.
    std::string_view controls;
};

// Every kind, in the order --help lists them. The one kind with an empty
// prefix (a device path) is the kind of any text no other prefix matches.
std::span<const LineKind> line_kinds();
// The kind of a given name; null when there is none.
const LineKind* find_line_kind(std::string_view name);

// What the address parsers of the table share.
namespace line_address {
// The rest is the target (a device path).
bool target(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
// The rest is a command, which must be there.
bool command(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
// Nothing may follow the prefix.
bool nothing(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
// HOST:PORT, with the kind's default port.
bool network(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
// [USER@]HOST[:PORT]: the user name goes to the target.
bool ssh(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error);
}  // namespace line_address

}  // namespace host::serterm
