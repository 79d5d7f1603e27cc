// serterm on Linux: the serial terminal running on a modeled PC with the
// console driver loaded, its COM ports wired to devices, pseudo-terminals,
// commands or network connections, drawn into the user's terminal.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "host/command_line.h"
#include "host/printable.h"
#include "host/terminal/host_screen.h"
#include "host/serterm/keys.h"
#include "host/serterm/line.h"
#include "host/terminal/raw_terminal.h"
#include "host/serterm/serial_devices.h"
#include "host/serterm/session_files.h"
#include "host/serterm/terminal_host.h"

#ifndef SERKIT_VERSION
#define SERKIT_VERSION "unknown"
#endif

namespace {
using host::exit_usage;  // a malformed command line (listed with the other exit statuses in the manual page)

// The program's one line on standard error; outside text in it is shown escaped.
void fail(const std::string& message) { std::fprintf(stderr, "serterm: %s\n", host::printable(message).c_str()); }
}  // namespace

int main(int argc, char** argv) {
    host::EndingSignals::set_program_name("serterm");
    CLI::App app{
        "serterm: the serial terminal on a modeled PC. It reads and deletes TEMPFILE.VXO (written by\n"
        "sersetup) in the current directory, which names the COM port and speed, shows what the line\n"
        "sends through the console driver, and sends the keys to the line. F10 ends it; Alt+C clears\n"
        "the screen.\n\n"
        "serterm's own commands sit behind the menu key, Ctrl+] (--menu-key chooses another): after it,\n"
        "one key says what to do. Ctrl+] ? lists the keys over the screen; Ctrl+] Ctrl+] sends Ctrl+]\n"
        "to the line; Esc leaves the menu. Prompts are read on the status line (Tab completes a path,\n"
        "Esc cancels); a window of 80x24 lends them its bottom row.\n\n"
        "LINE is what a COM port is wired to:\n"
        "  a device path  a serial device, taken for this program alone, at the settings' speed\n"
        "  pty            a new pseudo-terminal; its path is in the window title and --pty-link\n"
        "  exec:COMMAND   COMMAND run through /bin/sh on a new pseudo-terminal as the remote host\n"
        "  tcp:HOST:PORT  a TCP connection; every byte passes both ways unchanged\n"
        "  telnet:HOST[:PORT]  a telnet connection, port 23 by default\n"
        "HOST is a name or an address, an IPv6 address in brackets (telnet:[::1]:2323). A telnet\n"
        "line is binary both ways; a serial-port server (RFC 2217) takes the settings' speed.\n"
        "Without --comN the port uses /dev/ttyS0 to /dev/ttyS3.\n\n"
        "The window title names the port, its line and what became of it. A window one row short of\n"
        "the screen (80x24) shows the whole text area and puts the status line in the title; a smaller\n"
        "one shows the part around the cursor above the status line. --reconnect works for devices\n"
        "and network lines; condrv --rows 24 --raw FILE draws a --log FILE again."};
    app.footer(
        "Exit status: 0 ended with F10; 1 the port or its line cannot be used, a --log, --record or\n"
        "--pty-link file cannot be made or written whole, or the user's terminal cannot be taken\n"
        "over or has gone away; 2 a malformed command line;\n"
        "128+N ended by signal N, once the terminal is back and the remote host's session ended.");
    app.name("serterm");
    app.set_version_flag("--version", "serterm " SERKIT_VERSION);
    std::array<std::optional<std::string>, 4> texts;
    for (int i = 0; i < 4; ++i) {
        std::string name = "--com" + std::to_string(i + 1);
        app.add_option(name, texts[i], "what COM" + std::to_string(i + 1) + " is wired to")->type_name("LINE");
    }
    bool list = false, log_append = false, reconnect = false;
    std::string log_path, record_path, pty_link;
    app.add_flag("--list", list, "print the machine's serial devices, one a line, and end");
    app.add_option("--log", log_path, "write every byte the line sends to FILE, as it comes")->type_name("FILE");
    app.add_flag("--log-append", log_append, "add to the end of the --log FILE instead");
    app.add_option("--record", record_path, "record the screen to FILE, an asciicast v2 file")->type_name("FILE");
    app.add_option("--pty-link", pty_link, "link PATH to a pty line's far end while running")->type_name("PATH");
    app.add_flag("--reconnect", reconnect, "open a device or network line again when it comes back");
    std::optional<std::string> menu_key_text;
    app.add_option("--menu-key", menu_key_text, "the key in front of serterm's own commands: ^] (the default), ^A, ctrl-a...")
        ->type_name("KEY");
    if (std::optional<int> status = host::parse_command_line(app, argc, argv)) return *status;

    if (log_append && log_path.empty()) {
        fail("--log-append requires --log (see serterm --help)");
        return exit_usage;
    }
    if (list) {
        for (const std::string& device : host::serterm::list_serial_devices()) std::printf("%s\n", device.c_str());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    host::serterm::HostOptions options;
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]) continue;
        host::serterm::LineAddress line;
        std::string error;
        if (!host::serterm::parse_line_address(*texts[i], line, error)) {
            fail("--com" + std::to_string(i + 1) + ": " + error);
            return exit_usage;
        }
        options.lines[i] = line;
    }
    if (menu_key_text) {
        std::string error;
        std::optional<host::serterm::MenuKey> key = host::serterm::MenuKey::parse(*menu_key_text, error);
        if (!key) {
            fail("--menu-key: " + error);
            return exit_usage;
        }
        options.menu_key = *key;
    }
    options.pty_link = pty_link;
    options.reconnect = reconnect;
    // The files are made before anything else, so that one that cannot be
    // leaves the settings file unread.
    std::unique_ptr<host::serterm::LineLog> log;
    std::unique_ptr<host::serterm::Recorder> recorder;
    {
        std::string error;
        if (!log_path.empty() && !(log = host::serterm::LineLog::open(log_path, log_append, error))) {
            fail(error);
            return 1;
        }
        if (!record_path.empty() && !(recorder = host::serterm::Recorder::open(record_path, error))) {
            fail(error);
            return 1;
        }
    }
    options.log = log.get();
    options.recorder = recorder.get();
    // A write to a line whose far end has gone must come back as an error, not end the program.
    signal(SIGPIPE, SIG_IGN);

    int status = 1;
    std::string message;
    try {
        host::serterm::TerminalHost host(options);
        std::string error;
        if (!host.start(error)) {
            std::fprintf(stderr, "%s\n", host::printable(error).c_str());  // already names the program
            return host.exit_code() != 0 ? host.exit_code() : 1;
        }
        if (std::string far = host.far_path(); !far.empty()) {
            fail("the remote host's end of the line is " + far + (pty_link.empty() ? "" : " (linked as " + pty_link + ")"));
        }
        host::RawTerminal raw(0, 1);
        if (!raw.ok()) {
            host.abandon(1);
            fail(raw.error());
            return 1;
        }
        uint16_t cols = 80, rows = 25;
        host::terminal_size(1, cols, rows);
        if (recorder) recorder->begin(cols, rows);
        host.set_host_size(cols, rows);
        host::serterm::StepResult why = host.run();
        status = host.exit_code();
        raw.restore();
        message = why == host::serterm::StepResult::keyboard_gone ? "the keyboard's terminal has gone away"
                                                                  : host.line_report();
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    if (!message.empty()) fail(message);
    // A log or a recording that could not be written whole is not a success.
    for (const std::string* failure : {log && log->failed() ? &log->error() : nullptr,
                                       recorder && recorder->failed() ? &recorder->error() : nullptr}) {
        if (!failure) continue;
        fail(*failure);
        if (status == 0) status = 1;
    }
    return status;
}
