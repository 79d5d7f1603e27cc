// serterm on Linux: the serial terminal running on a modeled PC with the
// console driver loaded, its COM ports wired to devices, pseudo-terminals,
// commands or network connections, drawn into the user's terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "host/base/command_line.h"
#include "host/text/printable.h"
#include "host/terminal/host_screen.h"
#include "host/serterm/hosts_file.h"
#include "host/serterm/keys.h"
#include "host/serterm/line/line.h"
#include "host/serterm/line/line_kinds.h"
#include "host/terminal/raw_terminal.h"
#include "host/serterm/line/serial_devices.h"
#include "host/serterm/session_files.h"
#include "host/serterm/line/ssh.h"
#include "host/serterm/start_settings.h"
#include "host/serterm/terminal_host.h"

#ifndef SERKIT_VERSION
// Taken when the build defines no version of its own. It has to be a string literal, since
// --version joins it to "serterm " by literal concatenation.
#define SERKIT_VERSION "unknown"
#endif

namespace {
using host::exit_usage;  // a malformed command line (listed with the other exit statuses in the manual page)

// The program's one line on standard error; outside text in it is shown escaped.
// --scrollback: the ring is made at its full size when serterm starts.
constexpr size_t max_scrollback_rows = 100000;

// Only prints: every caller returns its own status afterwards. The prefix is added here, so
// messages passed in don't name the program; host.start()'s error, which does, is printed without
// this function.
void fail(const std::string& message) { std::fprintf(stderr, "serterm: %s\n", host::printable(message).c_str()); }

// Reads the hosts file; on failure the one line is printed and the status to end with given.
std::optional<int> read_hosts(const std::string& path, host::serterm::HostsFile& hosts) {
    std::string error;
    // No value means the hosts are there and main goes on. Any other outcome has printed its line
    // already, so the caller just returns the status: 1 when the file cannot be read, the usage
    // status when its contents are malformed, as a malformed command line gives.
    switch (host::serterm::read_hosts_file(path, hosts, error)) {
    case host::serterm::HostsFileStatus::ok: return std::nullopt;
    case host::serterm::HostsFileStatus::unreadable: fail(error); return 1;
    case host::serterm::HostsFileStatus::malformed: fail(error); return exit_usage;
    }
    // Reached only by a status outside the three cases; it counts as a failure, so that it can't
    // pass for a file that was read.
    return 1;
}
}  // namespace

// Works in stages whose order matters. The command line is parsed, then a hosts entry fills in
// what it left open, then the merged texts are turned into HostOptions, so both sources go through
// the same parsers. Only after that are files created and the settings file written or peeked at,
// so a usage error leaves nothing behind. The host starts before the user's terminal goes raw,
// which lets start-up messages appear as ordinary lines, and what is to be told at the end waits
// until the terminal has been restored.
int main(int argc, char** argv) {
    host::EndingSignals::set_program_name("serterm");
    // The kinds of line, one row each, from their table.
    std::string kinds, controls;
    // Both lists are built before the CLI::App because its description is put together from them
    // once, in the constructor call.
    for (const host::serterm::LineKind& k : host::serterm::line_kinds()) {
        std::string usage(k.usage);
        // Pads the usage to 13 columns, with two more spaces before the help: a usage of 8
        // characters gets 5 spaces, one of 15 gets none. The size test comes first because the
        // subtraction is unsigned, and 13 - 15 would wrap to a huge count.
        kinds += "  " + usage + std::string(usage.size() < 13 ? 13 - usage.size() : 0, ' ') + "  " + std::string(k.help) + "\n";
        std::string name(k.name);
        controls += "  " + name + std::string(name.size() < 8 ? 8 - name.size() : 0, ' ') + std::string(k.controls) + "\n";
    }
    CLI::App app{
        "serterm: the serial terminal on a modeled PC. It reads and deletes TEMPFILE.VXO (written by\n"
        "sersetup) in the current directory, which names the COM port and speed, shows what the line\n"
        "sends through the console driver, and sends the keys to the line. F10 ends it; Alt+C clears\n"
        "the screen.\n\n"
        "serterm's own commands sit behind the menu key, Ctrl+] (--menu-key chooses another): after it,\n"
        "one key says what to do. Ctrl+] ? lists the keys over the screen; Ctrl+] Ctrl+] sends Ctrl+]\n"
        "to the line; Esc leaves the menu. Prompts are read on the status line (Tab completes a path,\n"
        "Esc cancels); a window of 80x24 lends them its bottom row.\n\n"
        "What scrolls off the top is kept (--scrollback rows of it). Ctrl+] PgUp or Ctrl+] [ shows\n"
        "it a page up (Shift+PgUp too, where the terminal passes it; a PC keyboard gives Shift+PgUp\n"
        "and PgUp the same keystroke, so only the terminal can tell them apart): PgUp, PgDn, Up, Down,\n"
        "Home, End and the mouse wheel move (Left, Right across a narrow window), / searches (n, N: the next and the previous match, older\n"
        "and newer), w and W write it with the screen to a file (W with the colours as ANSI), Esc or\n"
        "q leaves. The line is read meanwhile as always; leaving shows the live screen.\n\n"
        "File transfers: a ZMODEM download starts by itself when the far end runs sz, into\n"
        "--download-dir (the current folder by default; a name that is there already gets a number,\n"
        "NAME.part is what a broken download leaves and sz -r resumes). Ctrl+] u, y, x upload a file\n"
        "with ZMODEM, YMODEM or XMODEM (start rz, rb or rx on the far end first); Ctrl+] Y receives\n"
        "with YMODEM, Ctrl+] X with XMODEM under a name asked for. While one runs the status line\n"
        "shows it; Esc cancels it (the session goes on), F10 cancels it and ends serterm.\n\n"
        "LINE is what a COM port is wired to:\n" +
        kinds +
        "HOST is a name or an address, an IPv6 address in brackets (telnet:[::1]:2323). A telnet\n"
        "line is binary both ways; a serial-port server (RFC 2217) takes the settings' speed. An ssh:\n"
        "line checks the server's key against ~/.ssh/known_hosts (--accept-new-host-key adds a new\n"
        "one) and logs in by the agent, --identity, ~/.ssh/id_*, then a password asked first.\n"
        "Without --comN the port uses /dev/ttyS0 to /dev/ttyS3.\n\n"
        "The control lines: Ctrl+] b sends a break of 250 ms, d and r toggle DTR and RTS, p pulses DTR\n"
        "low for --pulse MS (100); they act on the UART as the terminal program would. The inputs reach\n"
        "the UART's modem and line status registers with their deltas and interrupts, and the title\n"
        "shows those that are up (DCD DSR CTS).\n"
        "Control lines by kind of line:\n" +
        controls + "\n"
        "The window title names the port, its line and what became of it. A window one row short of\n"
        "the screen (80x24) shows the whole text area and puts the status line in the title; a smaller\n"
        "one shows the part around the cursor above the status line. --reconnect works for devices\n"
        "and network and ssh lines; condrv --rows 24 --raw FILE draws a --log FILE again.\n\n"
        "--speed, --data and --port write TEMPFILE.VXO as sersetup would (--speed 9600 --data 8N1\n"
        "--port 1 by default), so sersetup need not run first; a device runs at any --speed it takes\n"
        "(921600, 1500000), the UART at the divisor nearest to it (1 at or above 115200).\n\n"
        "NAME opens the entry [NAME] of the hosts file, $XDG_CONFIG_HOME/serterm/hosts.toml\n"
        "(~/.config/serterm/hosts.toml): its keys line, speed, data, log, record (with strftime's\n"
        "%Y-%m-%d fields), reconnect, menu_key, scrollback and download_dir are named as the\n"
        "options, and the options given win over them. The entry's line goes on --port (COM1)."};
    app.footer(
        "Exit status: 0 ended with F10; 1 the port or its line cannot be used, a --log, --record or\n"
        "--pty-link file cannot be made or written whole, TEMPFILE.VXO or the hosts file cannot be\n"
        "written or read, or the user's terminal cannot be taken over or has gone away; 2 a malformed\n"
        "command line or hosts file (FILE:LINE:COLUMN), or a NAME the hosts file has no entry for;\n"
        "128+N ended by signal N, once the terminal is back and the remote host's session ended.");
    app.name("serterm");
    app.set_version_flag("--version", "serterm " SERKIT_VERSION);
    // Index i stands for COM i+1. CLI11 keeps references to the variables given to add_option()
    // and fills them while parsing, so these and the ones below must live until
    // parse_command_line() has returned.
    std::array<std::optional<std::string>, 4> texts;
    for (int i = 0; i < 4; ++i) {
        std::string name = "--com" + std::to_string(i + 1);
        app.add_option(name, texts[i], "what COM" + std::to_string(i + 1) + " is wired to")->type_name("LINE");
    }
    bool list = false, log_append = false, log_timestamps = false, reconnect = false;
    std::string log_path, record_path, pty_link;
    app.add_flag("--list", list, "print the machine's serial devices, one a line, and end");
    app.add_option("--log", log_path, "write every byte the line sends to FILE, as it comes")->type_name("FILE");
    app.add_flag("--log-append", log_append, "add to the end of the --log FILE instead");
    app.add_flag("--log-timestamps", log_timestamps,
                 "put the local time (2026-12-31T23:59:59.123) in front of each line of the --log FILE");
    app.add_option("--record", record_path, "record the screen to FILE, an asciicast v2 file")->type_name("FILE");
    app.add_option("--pty-link", pty_link, "link PATH to a pty line's far end while running")->type_name("PATH");
    app.add_flag("--reconnect", reconnect, "open a device or network line again when it comes back");
    // These are optional, not preset with defaults, because the merge with the hosts entry further
    // down has to tell an option that was given from one left out, even when its value equals the
    // default.
    std::optional<std::string> speed_text, data_text, host_name;
    std::optional<unsigned> port_number;
    std::string hosts_path;
    bool hosts_list = false;
    app.add_option("--speed", speed_text, "the line's speed in bits per second, written to TEMPFILE.VXO")
        ->type_name("BPS");
    app.add_option("--data", data_text, "data bits, parity and stop bits (8N1, 7E1, 8N2, ...), written too")
        ->type_name("FORMAT");
    // The range matters beyond the message: the number less one later indexes texts, which has
    // four elements.
    app.add_option("--port", port_number, "the COM port TEMPFILE.VXO chooses (default: the one --comN, or 1)")
        ->transform(host::whole_number("a COM port number", 1, 4))
        ->type_name("N");
    app.add_option("NAME", host_name, "open the entry NAME of the hosts file")->type_name("");
    app.add_option("--hosts", hosts_path, "the hosts file to read NAME from")->type_name("FILE");
    app.add_flag("--hosts-list", hosts_list, "print the hosts file's entries with their lines, and end");
    std::string identity;
    bool accept_new_host_key = false;
    app.add_option("--identity", identity, "a private key for ssh: lines to log in with")->type_name("FILE");
    app.add_flag("--accept-new-host-key", accept_new_host_key,
                 "add an ssh server's key that known_hosts lacks to it (a changed key stays refused)");
    std::optional<size_t> scrollback;
    app.add_option("--scrollback", scrollback,
                   "rows kept as they scroll off the top, for the history (0: none; default 10000, at most 100000)")
        ->type_name("ROWS")
        ->transform(host::whole_number("a number of rows", 0, max_scrollback_rows));
    std::optional<std::string> download_dir;
    app.add_option("--download-dir", download_dir, "the folder received files go to (default: the current folder)")
        ->type_name("DIR");
    std::optional<std::string> menu_key_text;
    app.add_option("--menu-key", menu_key_text, "the key in front of serterm's own commands: ^] (the default), ^A, ctrl-a...")
        ->type_name("KEY");
    unsigned pulse_ms = 100;
    app.add_option("--pulse", pulse_ms, "how long the menu key p holds DTR the other way (default 100)")
        ->transform(host::whole_number("a number of milliseconds", 1, 60000))
        ->type_name("MS");
    // A value means that the program is to end now with that status; without one the options are
    // filled in and main goes on.
    if (std::optional<int> status = host::parse_command_line(app, argc, argv)) return *status;

    // An empty name given for a file would otherwise mean the option was not given.
    struct Named {
        const char* option;
        const std::string& value;
        const char* what;
    };
    // app.count() tells an option left out (0, its string empty too) from one given with an empty
    // value; only the second is refused. Named holds references, so the strings are seen as
    // parsing left them.
    for (const Named& n : {Named{"--log", log_path, "FILE"}, Named{"--record", record_path, "FILE"},
                           Named{"--pty-link", pty_link, "PATH"}}) {
        if (app.count(n.option) && n.value.empty()) {
            fail(std::string(n.option) + ": an empty " + n.what + " names nothing");
            return exit_usage;
        }
    }
    // This and the next check look at --log alone: the entry's log path is merged in only later,
    // so a log key in the hosts file doesn't satisfy them.
    if (log_append && log_path.empty()) {
        fail("--log-append requires --log (see serterm --help)");
        return exit_usage;
    }
    if (log_timestamps && log_path.empty()) {
        fail("--log-timestamps requires --log (see serterm --help)");
        return exit_usage;
    }
    if (list) {
        for (const std::string& device : host::serterm::list_serial_devices()) std::printf("%s\n", device.c_str());
        // Output to a pipe or file is buffered, so a full disk may show only at the flush. Both
        // the flush and the stream's error flag are checked, so that a list cut short doesn't end
        // with status 0.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (hosts_path.empty()) hosts_path = host::serterm::default_hosts_path();
    host::serterm::HostsFile hosts;
    if (hosts_list) {
        if (std::optional<int> status = read_hosts(hosts_path, hosts)) return *status;
        for (const host::serterm::HostEntry& e : hosts.entries)
            std::printf("%s\t%s\n", host::printable(e.name).c_str(), host::printable(e.line).c_str());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // The settings record to write, when the command line or the entry asks for one.
    host::serterm::StartSettings start_settings;
    // --comN alone is not in this list: it wires a port but leaves the settings to the
    // TEMPFILE.VXO that is there. A NAME counts even if its entry gives no speed or format; the
    // defaults of start_settings are then written.
    bool write_settings = speed_text || data_text || port_number || host_name;
    if (speed_text) {
        std::string error;
        if (!host::serterm::parse_speed(*speed_text, start_settings.bps, error)) {
            fail("--speed: " + error);
            return exit_usage;
        }
    }
    if (data_text) {
        std::string error;
        if (!host::serterm::parse_data_format(*data_text, start_settings.line_control, error)) {
            fail("--data: " + error);
            return exit_usage;
        }
    }
    // comN_given keeps the index of the last --comN seen, and is used only when the count is
    // exactly 1, so its -1 never reaches the cast below.
    int comN_given = -1, comN_count = 0;
    for (int i = 0; i < 4; ++i)
        if (texts[i]) comN_given = i, ++comN_count;
    // --port wins; else a single --comN chooses its own port; else it is COM1. So --com3 alone
    // gives index 2, --com1 with --com3 gives 0, and --port 3 gives 2 whatever else is there. With
    // a NAME a lone --comN doesn't choose, and the entry goes on COM1 unless --port says
    // otherwise.
    start_settings.port_index = static_cast<uint8_t>(port_number ? *port_number - 1 : comN_count == 1 && !host_name ? comN_given : 0);
    const host::serterm::HostEntry* entry = nullptr;
    if (host_name) {
        if (std::optional<int> status = read_hosts(hosts_path, hosts)) return *status;
        // The pointer leads into hosts, so hosts must stay alive and unchanged while entry is
        // used; the last use is where the line speed is set.
        entry = hosts.find(*host_name);
        if (!entry) {
            fail("no entry '" + *host_name + "' in " + hosts_path +
                 (hosts.entries.empty() ? " (it has none)" : " (it has " + hosts.names() + ")"));
            return exit_usage;
        }
        // What the command line gives wins over the entry.
        uint8_t port = start_settings.port_index;
        // The entry's line goes on the chosen port only if no --comN has wired that port. With
        // --com1 given and COM1 chosen, the line given stays, while the entry's speed, log and
        // other keys still apply.
        if (!texts[port]) texts[port] = entry->line;
        if (!speed_text && entry->speed) start_settings.bps = *entry->speed;
        if (!data_text && entry->line_control) start_settings.line_control = *entry->line_control;
        // The time is taken once, so that log, recording and download folder get the same date
        // even when midnight falls between them. Paths from the command line are used as typed,
        // without expanding date fields.
        std::time_t now = std::time(nullptr);
        if (log_path.empty() && entry->log) log_path = host::serterm::entry_path(*entry->log, now);
        if (record_path.empty() && entry->record) record_path = host::serterm::entry_path(*entry->record, now);
        // A flag left out and a false one look the same, so the entry decides whenever --reconnect
        // is not given.
        if (!reconnect && entry->reconnect) reconnect = *entry->reconnect;
        if (!menu_key_text && entry->menu_key) menu_key_text = entry->menu_key;
        if (!download_dir && entry->download_dir) download_dir = host::serterm::entry_path(*entry->download_dir, now);
        if (!scrollback && entry->scrollback) {
            // The entry's number hasn't passed the range check that --scrollback has on the
            // command line, so the upper limit is applied here: 100000 is taken, 100001 refused.
            // The comparison is made in the entry's signed 64-bit type, before the conversion to
            // size_t.
            if (*entry->scrollback > static_cast<int64_t>(max_scrollback_rows)) {
                fail(hosts_path + ": [" + *host_name + "] scrollback: at most " + std::to_string(max_scrollback_rows) +
                     " rows");
                return exit_usage;
            }
            scrollback = static_cast<size_t>(*entry->scrollback);
        }
    }

    host::serterm::HostOptions options;
    for (int i = 0; i < 4; ++i) {
        // A port without a text keeps what HostOptions starts with. The text may come from the
        // entry too; an error in it is then reported under the --comN of the port it was put on.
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
    options.pulse = std::chrono::milliseconds(pulse_ms);
    if (scrollback) options.scrollback_rows = *scrollback;
    if (download_dir) options.download_dir = *download_dir;
    // ssh: lines log in with the options' identity and host key rule.
    options.open_line = [identity, accept_new_host_key](const host::serterm::LineAddress& address,
                                                        host::serterm::LineFormat format,
                                                        const host::serterm::ExecOptions& exec, std::string& error) {
        // Every other kind goes to the general opener unchanged. The identity and the host key
        // rule are captured by value, so the function doesn't depend on main's variables.
        if (address.kind != "ssh")
            return host::serterm::open_line(address, format, exec, error);
        // The serial format is not passed on for ssh; from exec only the text area's size is
        // taken.
        host::serterm::SshOptions ssh;
        ssh.identity = identity;
        ssh.accept_new_host_key = accept_new_host_key;
        ssh.cols = exec.cols;
        ssh.rows = exec.rows;
        return host::serterm::open_ssh_line(address, ssh, error);
    };
    // Set only when a speed was asked for. It carries the exact number because the UART's divisor
    // can't express them all: with --speed 921600 the UART runs at divisor 1, which is 115200,
    // while the device is to get 921600.
    if (speed_text || (entry && entry->speed)) options.line_speed = start_settings.bps;
    // The files are made before anything else, so that one that cannot be
    // leaves the settings file unread.
    std::unique_ptr<host::serterm::LineLog> log;
    std::unique_ptr<host::serterm::Recorder> recorder;
    {
        std::string error;
        // open() gives null on failure, with the reason in error. Without a path it isn't called
        // and the pointer stays null, which is no failure.
        if (!log_path.empty() && !(log = host::serterm::LineLog::open(log_path, log_append, error, log_timestamps))) {
            fail(error);
            return 1;
        }
        if (!record_path.empty() && !(recorder = host::serterm::Recorder::open(record_path, error))) {
            fail(error);
            return 1;
        }
    }
    // options gets plain pointers, null when there is no such file; main keeps the ownership. The
    // host is made later, inside the try block, and so is destroyed before the log and the
    // recorder.
    options.log = log.get();
    options.recorder = recorder.get();
    std::optional<host::serterm::PeekedSettings> handed_over;
    if (write_settings) {
        std::string error;
        // Must come before host.start(), since the terminal program reads the record from the
        // current directory.
        if (!host::serterm::write_settings_file(AT_FDCWD, start_settings, error)) {
            fail(error);
            return 1;
        }
    } else {
        // Looked at now because the terminal program deletes the file once it has read it. When
        // this run wrote the settings itself, handed_over stays empty.
        handed_over = host::serterm::peek_settings_file(AT_FDCWD);
    }
    // A write to a line whose far end has gone must come back as an error, not
    // end the program; so must a --log or --record write past the file-size
    // limit (EFBIG), which ends that file as a full disk does.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    int status = 1;
    std::string message;
    try {
        host::serterm::TerminalHost host(options);
        std::string error;
        if (!host.start(error)) {
            std::fprintf(stderr, "%s\n", host::printable(error).c_str());  // already names the program
            // A failed start never ends with 0: if the host has set no exit code of its own, 1 is
            // used.
            return host.exit_code() != 0 ? host.exit_code() : 1;
        }
        uint8_t port = host.terminal().serial_port().port_index;
        // Asked only after the start, because the port index and the divisor are read from the
        // running terminal program and its UART.
        if (std::string notice = host::serterm::divisor_zero_notice(handed_over, port, host.machine().uart(port).divisor());
            !notice.empty())
            fail(notice);
        if (std::string far = host.far_path(); !far.empty()) {
            fail("the remote host's end of the line is " + far + (pty_link.empty() ? "" : " (linked as " + pty_link + ")"));
        }
        // Made after the far path has been printed, which the user may need to connect the other
        // end. Being declared after host, it is also destroyed first if something below throws,
        // and both are gone before the catch block prints.
        host::RawTerminal raw(0, 1);
        if (!raw.ok()) {
            host.abandon(1);
            fail(raw.error());
            return 1;
        }
        uint16_t cols = 80, rows = 25;
        host::terminal_size(1, cols, rows);
        // The size is needed before run(): an asciicast v2 file opens with a header that holds the
        // width and height.
        if (recorder) recorder->begin(cols, rows);
        host.set_host_size(cols, rows);
        host::serterm::StepResult why = host.run();
        status = host.exit_code();
        raw.restore();
        // Fetched while the host still exists but only kept here; it is printed below the try
        // block, when the terminal is restored and the host destroyed.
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
        // Only a success is turned into 1. A session ended with F10 whose log hit a full disk
        // gives 1, while one ended by SIGTERM keeps its 143 (128 + 15).
        if (status == 0) status = 1;
    }
    return status;
}
