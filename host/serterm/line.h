// The far side of the modeled serial ports: what each COM port is wired to on
// the Linux host.
//
// A line is chosen per port by its address, a LINE text (parse_line_address):
//   a device path   a real serial device (or any terminal device), opened for
//                   this program alone, in raw mode, with the speed and data
//                   format of the settings record (DeviceLine);
//   pty             a new pseudo-terminal; its far end's path (far_path()) is
//                   for the caller to print before the screen starts, so that
//                   another program can open it as the remote host (PtyLine);
//   exec:COMMAND    COMMAND run through /bin/sh -c on a new pseudo-terminal as
//                   the remote host, with TERM naming our terminal description
//                   (ExecLine);
//   tcp:HOST:PORT   a TCP connection, every byte unchanged both ways (TcpLine);
//   telnet:HOST[:PORT]  a telnet connection, port 23 by default (TelnetLine);
//                   both in network_line.h;
//   ssh:[USER@]HOST[:PORT]  a login shell over ssh, port 22 by default
//                   (SshLine, ssh_line.h).
//
// Every line offers the same small interface: a descriptor to wait on, a
// read_some() that takes no more bytes than the caller has room for (the rest
// stay with the kernel, and a writer on the far side is held up, so nothing is
// ever dropped: this is how the caller paces the line to what the UART can
// take), a non-blocking write_some(), a write_all() with a deadline, and a
// one-line error text when opening fails or the line ends. What differs by
// kind of line is a virtual function of Line: how bytes are read and written,
// what the far end is called (far_path), how the line is described in the
// window title (describe), whether the UART's speed and data format, its modem
// control lines and the text area's size reach the line (apply_format,
// apply_modem_control, apply_text_area), whether it has bytes of its own to
// send or received bytes of its own to give (output_pending, input_pending,
// wants_input), what is told once it has ended (end_report), and whether and
// how it comes back after it has gone (can_reopen, reopen, reopen_target). A
// new kind of line is a subclass, a Kind of LineAddress and a case in
// open_line. Only opening allocates; reading and writing do not.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/remote_session.h"
#include "host/serterm/tcp_connect.h"
#include "host/serterm/unique_fd.h"

namespace host::serterm {

// The speed and data format of a settings record: the 8250 divisor
// (115200 / divisor bits per second) and line control register value.
struct LineFormat {
    uint16_t divisor = 12;
    uint8_t line_control = 0x03;
    // The speed the line was asked to run at (serterm --speed), in bits per
    // second, or 0. It holds while the divisor is the one nearest to it
    // (nearest_divisor): a device then runs at exactly this speed, 921600 and
    // 1500000 included, which no divisor gives.
    uint32_t bps = 0;
};

// A LineFormat in termios terms.
struct TermiosFormat {
    speed_t speed = B9600;   // the standard speed nearest to 115200 / divisor, or LineFormat::bps's code
    unsigned bps = 9600;     // that speed in bits per second
    bool custom = false;     // bps has no termios code: the device is set to it with BOTHER (set_device_speed)
    tcflag_t cflag = CS8;    // CSIZE, CSTOPB, PARENB, PARODD and CMSPAR bits
    std::string summary;     // "9600 8N1"
};

// Translates the record's divisor and line control byte. Divisor 0 gives no
// speed and is refused with an error text. A LineFormat::bps whose nearest
// divisor is the format's divisor is the speed, exactly. Bits 6 (break) and 7 (divisor
// latch access) of the line control byte do not describe the data format and
// are not applied.
bool termios_format(LineFormat f, TermiosFormat& out, std::string& error);

// The settings DeviceLine gives a device that had `original`: raw, VMIN 1,
// VTIME 0, receiver on, modem control lines ignored, no hardware flow
// control, and the format's speed, data bits, stop bits and parity.
termios device_termios(const termios& original, const TermiosFormat& format);

// What a LINE text names: the kind of line and what it leads to.
struct LineAddress {
    enum class Kind { Device, Pty, Exec, Tcp, Telnet, Ssh };
    Kind kind = Kind::Device;
    std::string target;  // the device path, the command for Exec, the user name (or nothing) for Ssh
    NetAddress network = {};  // the host and port for Tcp, Telnet and Ssh
};

// The port a telnet: line uses when its address names none.
inline constexpr std::string_view telnet_default_port = "23";

// "pty", "exec:COMMAND", "tcp:HOST:PORT", "telnet:HOST[:PORT]",
// "ssh:[USER@]HOST[:PORT]" or a device path. Fails (with a text) on an empty text, an exec: without a command, or
// a network address that parse_net_address refuses.
bool parse_line_address(std::string_view text, LineAddress& out, std::string& error);
// The device a port uses when no LINE is given: /dev/ttyS0 to /dev/ttyS3.
std::string default_device(unsigned port_index);

enum class ReadStatus {
    Data,    // count bytes were read
    Empty,   // nothing waits now
    Closed,  // the line has ended (hung up, failed, command ended); error() says how
};

struct ReadResult {
    ReadStatus status = ReadStatus::Empty;
    size_t count = 0;
};

class Line {
public:
    virtual ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // The descriptor to wait on for input (and for room to write). -1 once closed.
    int fd() const { return fd_.get(); }
    // Reads at most buf.size() bytes; whatever else is waiting stays waiting.
    virtual ReadResult read_some(std::span<uint8_t> buf);
    // Writes as many bytes as the line takes now, without waiting; 0 when it
    // takes none (then wait for line_writable) or the line has ended.
    virtual size_t write_some(std::span<const uint8_t> bytes);
    // Writes all bytes, waiting for room at most timeout_ms per stall
    // (< 0: without limit). False if the line ends or stays full that long.
    virtual bool write_all(std::span<const uint8_t> bytes, int timeout_ms);

    bool closed() const { return closed_; }
    // Why the line ended, in one line: the name, then the state ("/dev/ttyUSB0:
    // line hung up"); empty while it is open.
    const std::string& error() const { return error_; }
    // What has become of the line, for the window title: empty while it is
    // open, else how it ended ("line hung up", "command ended with status 3",
    // or the system's error text).
    const std::string& state() const { return state_; }
    // What the line is, for messages: the device path, "pty /dev/pts/3", "exec:COMMAND".
    const std::string& name() const { return name_; }
    // The line with what it runs at, for the window title: the name, and a
    // device's speed and format ("/dev/ttyUSB0 9600 8N1").
    virtual std::string describe() const { return name_; }
    // Counts the changes of describe() that come from the far end (a
    // serial-port server agreeing to take the speed), so that the title follows.
    virtual unsigned description_changes() const { return 0; }

    // What the remote host opens to reach this line (a pty line's far end),
    // for the caller to print before the screen starts; empty for other lines.
    virtual std::string far_path() const { return {}; }
    // The program reprogrammed the UART's speed or data format. A line with a
    // speed of its own takes it on; the others have nothing to do (true).
    // False, with a text, when the line refuses it; the old format stays.
    virtual bool apply_format(LineFormat format, std::string& error);
    // The one line to tell the user once the line has ended, empty when its end
    // is nothing to report; empty too while it is open.
    virtual std::string end_report() const;
    // The UART's modem control register (DTR, RTS and the rest): given once
    // as it stands when the line has opened, then at each change.
    virtual void apply_modem_control(uint8_t) {}
    // The text area the remote host draws on (the screen above the status line).
    virtual void apply_text_area(uint16_t, uint16_t) {}

    // A line with a protocol of its own has bytes of its own to send (its
    // answers to the far end): while output_pending(), wait for the
    // descriptor to take bytes and call send_pending().
    virtual bool output_pending() const { return false; }
    virtual void send_pending() {}
    // Whether to wait for the descriptor to become readable: false while the
    // line still holds received bytes that must wait for its own output.
    virtual bool wants_input() const { return true; }
    // The line holds received bytes (or its end) that read_some() gives
    // without the descriptor becoming readable: read before waiting.
    virtual bool input_pending() const { return false; }

    // ---- coming back (--reconnect) ----
    // Whether the line can be opened again once it has ended, as a device that
    // was unplugged can when it is plugged in again. The others never are.
    virtual bool can_reopen() const { return false; }
    // One try, without waiting, to open the ended line again as it was (the
    // same place, the same speed and format, taken for this program alone).
    // True when it is open again: state() and error() are empty once more.
    // False while it cannot be, with the reason in `why`.
    virtual bool reopen(std::string& why);
    // What an ended line waits for before it can come back: "/dev/ttyUSB0".
    virtual std::string reopen_target() const { return name_; }

protected:
    Line() = default;
    // The line has ended: the subclass gives the text for state().
    virtual std::string ended(int err);
    // Marks the line ended (state() from ended(), error() from both) and closes its descriptor.
    void end(int err);
    // The line is open again after an end.
    void reopened();
    void close_fd() { fd_.reset(); }

    UniqueFd fd_;
    bool closed_ = false;
    std::string state_;
    std::string error_;
    std::string name_;
};

// A terminal device used as the serial line.
class DeviceLine : public Line {
public:
    // Opens path (O_NOCTTY, non-blocking), takes it for this program alone
    // (an exclusive flock, which also holds against other programs running as
    // root, and TIOCEXCL), and sets it raw with the record's speed and format,
    // receiver on, modem control lines ignored (CLOCAL). nullptr and an error
    // text on failure; the device is left as it was.
    static std::unique_ptr<DeviceLine> open(const std::string& path, LineFormat format, std::string& error);
    ~DeviceLine() override;  // puts the device's settings back and releases it

    const TermiosFormat& format() const { return format_; }
    // "/dev/ttyUSB0 9600 8N1", with the speed and format in force now.
    std::string describe() const override { return name_ + ' ' + format_.summary; }
    // Applies another speed and format (the UART's divisor or line control
    // reprogrammed), at once, as a UART changes speed. False with error()
    // unchanged and a text in `error` when the format is refused or the
    // device rejects it; the old one stays. A device that has gone takes the
    // format when it is opened again.
    bool apply_format(LineFormat format, std::string& error) override;

    // A device that has gone (unplugged, its far end closed) can be opened
    // again at the same path, with the speed and format it had last.
    bool can_reopen() const override { return true; }
    bool reopen(std::string& why) override;

private:
    DeviceLine() = default;
    // Opens and takes the device at path (as open() describes) into this line.
    bool take(const std::string& path, LineFormat format, std::string& error);
    // Puts the device's settings back and releases it.
    void give_back();
    termios original_{};
    TermiosFormat format_;
    LineFormat line_format_;
};

// A new pseudo-terminal: the program holds the master side, another program
// opens far_path() as if it were the far end of a serial cable. The far end is
// set raw, so bytes pass unchanged both ways, and this line keeps it open
// itself: a far-side program may come and go without ending the line.
class PtyLine : public Line {
public:
    static std::unique_ptr<PtyLine> open(std::string& error, uint16_t cols = 80, uint16_t rows = 24);
    std::string far_path() const override { return far_path_; }
    // The far end's window size (TIOCSWINSZ).
    void apply_text_area(uint16_t cols, uint16_t rows) override;

private:
    PtyLine() = default;
    UniqueFd far_fd_;
    std::string far_path_;
};

// Our terminal description's name, and the one used where it is not installed.
inline constexpr std::string_view terminfo_name = "serterm";
inline constexpr std::string_view fallback_term = "ansi.sys";

// The directory holding the compiled terminal description next to this
// program: <bin>/../terminfo in the build tree, <bin>/../share/serkit/terminfo
// or the configured install directory once installed. Empty when none holds it.
std::string find_terminfo_dir();
// The same for a program at exe_path.
std::string find_terminfo_dir(const std::string& exe_path);
// True when dir holds a compiled entry called name.
bool terminfo_entry_exists(const std::string& dir, std::string_view name);

struct ExecOptions {
    // Where the compiled description lies (find_terminfo_dir()); when it does
    // not hold the entry, TERM is ansi.sys and TERMINFO is not set.
    std::string terminfo_dir;
    // The text area's size, which the command is told (TIOCSWINSZ) and a
    // telnet server that asks (NAWS): the bottom row belongs to the status line.
    uint16_t cols = 80;
    uint16_t rows = 24;
    // LC_ALL=C for the command: the screen shows CP437, so a UTF-8 locale would
    // send multi-byte glyphs (curses line drawing among them) it cannot show.
    bool c_locale = true;
};

// COMMAND run through /bin/sh -c in a session of its own on a new
// pseudo-terminal, which is its controlling terminal and its standard input,
// output and error. Its environment is this program's with TERM (and
// TERMINFO) naming our terminal description, COLORTERM set to the same name
// so that programs which choose colour by the terminal (ls, dircolors) use
// it, and LC_ALL=C (see ExecOptions). The terminal is set up as for a login on a serial line to
// this terminal: erase is ^H (what Backspace sends), tabs are expanded to
// spaces (the screen has no tab stops), output newlines become CR LF. The line
// ends when the command and everything it started have closed the terminal;
// its exit status is then in exit_status(). When the line ends, and when it is
// destroyed (which hangs it up first), the command's whole session is ended
// (RemoteSession): nothing it started is left running.
class ExecLine : public Line {
public:
    static std::unique_ptr<ExecLine> start(const std::string& command, const ExecOptions& options,
                                           std::string& error);
    ~ExecLine() override;

    pid_t pid() const { return pid_; }
    // The TERM the command was given (serterm, or ansi.sys).
    const std::string& term() const { return term_; }
    // The command's wait status once it has been reaped (after Closed).
    std::optional<int> exit_status() const { return status_; }
    // Nothing when the command ended by itself with status 0.
    std::string end_report() const override;
    // The command's window size (TIOCSWINSZ, which sends it SIGWINCH).
    void apply_text_area(uint16_t cols, uint16_t rows) override;

private:
    ExecLine() = default;
    std::string ended(int err) override;
    // Waits up to wait_ms for the command to end, leaving it unreaped, so
    // that its process id still names its session.
    bool wait_exited(int wait_ms);
    // Ends what is left of the session, then reaps the command.
    void finish(int wait_ms);
    pid_t pid_ = -1;
    std::optional<RemoteSession> session_;
    std::string term_;
    std::optional<int> status_;
};

struct SshOptions;
// An ssh: address's line, with the options given (identity, host keys, size).
std::unique_ptr<Line> open_ssh_line(const LineAddress& address, const SshOptions& options, std::string& error);

// Opens the line an address names. The format applies to devices; the
// options' size and terminal description to pty and exec: lines (and the
// size to ssh: lines, opened with no identity file and new host keys refused).
std::unique_ptr<Line> open_line(const LineAddress& address, LineFormat format, const ExecOptions& options,
                                std::string& error);

}  // namespace host::serterm
