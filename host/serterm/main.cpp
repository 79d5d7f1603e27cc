// serterm on Linux: the serial terminal running on a modeled PC with the
// console driver loaded, its COM ports wired to devices, pseudo-terminals,
// commands or network connections, drawn into the user's terminal.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "host/serterm/host_screen.h"
#include "host/serterm/line.h"
#include "host/serterm/raw_terminal.h"
#include "host/serterm/terminal_host.h"

#ifndef SERKIT_VERSION
#define SERKIT_VERSION "unknown"
#endif

namespace {
// A malformed command line (listed with the other exit statuses in the manual page).
constexpr int exit_usage = 2;
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "serterm: the serial terminal on a modeled PC. It reads and deletes TEMPFILE.VXO (written by\n"
        "sersetup) in the current directory, which names the COM port and speed, shows what the line\n"
        "sends through the console driver, and sends the keys to the line. F10 ends it; Alt+C clears\n"
        "the screen.\n\n"
        "LINE is what a COM port is wired to:\n"
        "  a device path  a serial device, taken for this program alone, at the settings' speed\n"
        "  pty            a new pseudo-terminal; its path is printed for the remote side to open\n"
        "  exec:COMMAND   COMMAND run through /bin/sh on a new pseudo-terminal as the remote host\n"
        "  tcp:HOST:PORT  a TCP connection; every byte passes both ways unchanged\n"
        "  telnet:HOST[:PORT]  a telnet connection, port 23 by default\n"
        "HOST is a name or an address, an IPv6 address in brackets (telnet:[::1]:2323). A telnet\n"
        "line is binary both ways; a serial-port server (RFC 2217) takes the settings' speed.\n"
        "Without --comN the port uses /dev/ttyS0 to /dev/ttyS3."};
    app.footer(
        "Exit status: 0 ended with F10; 1 the port or its line cannot be used, or the user's\n"
        "terminal cannot be taken over or has gone away; 2 a malformed command line;\n"
        "128+N ended by signal N, once the terminal is back and the remote host's session ended.");
    app.name("serterm");
    app.set_version_flag("--version", "serterm " SERKIT_VERSION);
    std::array<std::optional<std::string>, 4> texts;
    for (int i = 0; i < 4; ++i) {
        std::string name = "--com" + std::to_string(i + 1);
        app.add_option(name, texts[i], "what COM" + std::to_string(i + 1) + " is wired to")->type_name("LINE");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "serterm: %s (see serterm --help)\n", e.what());
        return exit_usage;
    }

    host::serterm::HostOptions options;
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]) continue;
        host::serterm::LineAddress line;
        std::string error;
        if (!host::serterm::parse_line_address(*texts[i], line, error)) {
            std::fprintf(stderr, "serterm: --com%d: %s\n", i + 1, error.c_str());
            return exit_usage;
        }
        options.lines[i] = line;
    }
    // A write to a line whose far end has gone must come back as an error, not end the program.
    signal(SIGPIPE, SIG_IGN);

    int status = 1;
    std::string message;
    try {
        host::serterm::TerminalHost host(options);
        std::string error;
        if (!host.start(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return host.exit_code() != 0 ? host.exit_code() : 1;
        }
        if (std::string far = host.far_path(); !far.empty()) {
            std::fprintf(stderr, "serterm: the remote host's end of the line is %s\n", far.c_str());
        }
        host::serterm::RawTerminal raw(0, 1);
        if (!raw.ok()) {
            host.abandon(1);
            std::fprintf(stderr, "serterm: %s\n", raw.error().c_str());
            return 1;
        }
        uint16_t cols = 80, rows = 25;
        host::serterm::terminal_size(1, cols, rows);
        host.set_host_size(cols, rows);
        host::serterm::StepResult why = host.run();
        status = host.exit_code();
        raw.restore();
        message = why == host::serterm::StepResult::keyboard_gone ? "the keyboard's terminal has gone away"
                                                                  : host.line_report();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "serterm: %s\n", e.what());
        return 1;
    }
    if (!message.empty()) std::fprintf(stderr, "serterm: %s\n", message.c_str());
    return status;
}
