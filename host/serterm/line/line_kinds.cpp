// The table of line kinds (see line_kinds.h), and the LINE texts read and
// the lines opened through it.
#include "host/serterm/line/line_kinds.h"

#include <array>

#include "host/serterm/line/device.h"
#include "host/serterm/line/pty.h"
#include "host/serterm/line/ssh.h"
#include "host/serterm/line/tcp.h"
#include "host/serterm/line/telnet_filter.h"

namespace host::serterm {

namespace line_address {

// The device row has an empty prefix, so rest is the whole LINE text here. Whether the path exists
// or is a serial device is left to the opener.
bool target(const LineKind&, std::string_view rest, LineAddress& out, std::string&) {
    out.target = std::string(rest);
    return true;
}

bool command(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error) {
    if (rest.empty()) {
        error = std::string(kind.prefix) + " needs a command";
        return false;
    }
    out.target = std::string(rest);
    return true;
}

// No check of rest is needed when the call comes from parse_line_address: named_by matches a
// prefix without a colon only as the whole text, so "pty" leaves nothing over and "pty2" is read
// as a device path.
bool nothing(const LineKind&, std::string_view, LineAddress&, std::string&) { return true; }

bool network(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error) {
    if (parse_net_address(rest, kind.default_port, out.network, error)) return true;
    // Puts the LINE text together again in front of the parser's reason, giving "tcp:HOST:
    // reason".
    error = std::string(kind.prefix) + std::string(rest) + ": " + error;
    return false;
}

// Unlike network(), this does not pass kind.default_port on, so changing that column of the ssh
// row does not by itself change how an address is read.
bool ssh(const LineKind& kind, std::string_view rest, LineAddress& out, std::string& error) {
    SshTarget t;
    if (!parse_ssh_target(rest, t, error)) {
        error = std::string(kind.prefix) + std::string(rest) + ": " + error;
        return false;
    }
    out.target = t.user;
    out.network = t.net;
    return true;
}

}  // namespace line_address

namespace {

// A null transport means the opener failed and stays null. Wrapping it would give a Line whose
// calls, fd() among them, go through a null pointer.
std::unique_ptr<Line> over(std::unique_ptr<Transport> transport) {
    return transport ? std::make_unique<Line>(std::move(transport)) : nullptr;
}

std::unique_ptr<Line> open_device(const LineAddress& a, LineFormat format, const ExecOptions&, std::string& error) {
    return over(DeviceTransport::open(a.target, format, error));
}
std::unique_ptr<Line> open_pty(const LineAddress&, LineFormat, const ExecOptions& options, std::string& error) {
    return over(PtyTransport::open(error, options.cols, options.rows));
}
std::unique_ptr<Line> open_exec(const LineAddress& a, LineFormat, const ExecOptions& options, std::string& error) {
    return over(ExecTransport::start(a.target, options, error));
}
std::unique_ptr<Line> open_tcp(const LineAddress& a, LineFormat, const ExecOptions&, std::string& error) {
    return over(TcpTransport::open(a.network, "tcp", error));
}
// Opened with no identity file and new host keys refused; serterm's own
// opener gives --identity and --accept-new-host-key.
std::unique_ptr<Line> open_ssh(const LineAddress& a, LineFormat, const ExecOptions& options, std::string& error) {
    SshOptions ssh;
    ssh.cols = options.cols;
    ssh.rows = options.rows;
    return open_ssh_line(a, ssh, error);
}
std::unique_ptr<Line> open_telnet(const LineAddress& a, LineFormat format, const ExecOptions& options,
                                  std::string& error) {
    // This returns a whole Line, not a bare transport, so over() is not used.
    return open_telnet_line(a.network, format, options.cols, options.rows, error);
}

// The array size must equal the number of rows. A spare element would be value-initialized: its
// empty prefix would make it the fallback kind in parse_line_address, which would then call its
// null parse pointer.
constexpr std::array<LineKind, 6> kinds = {{
    {"device", "", "", line_address::target, open_device, "a device path",
     "a serial device, taken for this program alone, at the settings' speed", "/dev/ttyUSB0",
     "DTR, RTS, break out; CTS, DSR, RI, DCD in (a pty has none: the title says so)"},
    {"pty", "pty", "", line_address::nothing, open_pty, "pty",
     "a new pseudo-terminal; its path is in the window title and --pty-link", "pty", "none"},
    {"exec", "exec:", "", line_address::command, open_exec, "exec:COMMAND",
     "COMMAND run through /bin/sh on a new pseudo-terminal as the remote host", "exec:cat /etc/motd", "none"},
    {"tcp", "tcp:", "", line_address::network, open_tcp, "tcp:HOST:PORT",
     "a TCP connection; every byte passes both ways unchanged", "tcp:localhost:5000", "none"},
    {"telnet", "telnet:", "23", line_address::network, open_telnet, "telnet:HOST[:PORT]",
     "a telnet connection, port 23 by default", "telnet:[::1]:2323",
     "a serial-port server (RFC 2217): all of them both ways; any other server: break only"},
    {"ssh", "ssh:", ssh_default_port, line_address::ssh, open_ssh, "ssh:[USER@]HOST[:PORT]",
     "a login shell over ssh, port 22 by default", "ssh:me@bbs.example.org", "none"},
}};

// Whether text is of the kind: its prefix, or the whole word when it has no ':'.
bool named_by(const LineKind& kind, std::string_view text) {
    // An empty prefix must be turned away first: back() on an empty view is undefined, and the
    // device row is chosen only as the fallback.
    if (kind.prefix.empty()) return false;
    // "tcp:localhost:5000" matches "tcp:", while a bare "tcp" matches no row and becomes a device
    // path.
    return kind.prefix.back() == ':' ? text.starts_with(kind.prefix) : text == kind.prefix;
}

}  // namespace

std::span<const LineKind> line_kinds() { return kinds; }

const LineKind* find_line_kind(std::string_view name) {
    for (const LineKind& k : kinds)
        if (k.name == name) return &k;
    return nullptr;
}

// For "telnet:[::1]:2323" the telnet row is found and its parser gets "[::1]:2323".
bool parse_line_address(std::string_view text, LineAddress& out, std::string& error) {
    if (text.empty()) {
        error = "an empty LINE names no line";
        return false;
    }
    const LineKind* kind = nullptr;
    // There is no break, so the last match would win; row order does not matter as long as no text
    // can match two prefixes.
    for (const LineKind& k : kinds)
        if (named_by(k, text)) kind = &k;
    // The table must keep a row with an empty prefix, or kind stays null and is dereferenced
    // below.
    if (!kind)
        for (const LineKind& k : kinds)
            if (k.prefix.empty()) kind = &k;
    // Parsing goes into a local, so out is untouched when the parser fails.
    LineAddress a;
    a.kind = std::string(kind->name);
    if (!kind->parse(*kind, text.substr(kind->prefix.size()), a, error)) return false;
    out = std::move(a);
    return true;
}

std::string default_device(unsigned port_index) { return "/dev/ttyS" + std::to_string(port_index); }

std::unique_ptr<Line> open_line(const LineAddress& address, LineFormat format, const ExecOptions& options,
                                std::string& error) {
    // The lookup is by name ("exec"), not by prefix ("exec:"). A default LineAddress says "device"
    // and so finds the device row.
    const LineKind* kind = find_line_kind(address.kind);
    if (!kind) {
        error = "no kind of line is called " + address.kind;
        return nullptr;
    }
    return kind->open(address, format, options, error);
}

}  // namespace host::serterm
