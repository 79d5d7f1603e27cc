// The transport of a line: what carries its bytes on the Linux host (a
// serial device, a pseudo-terminal, a command's pseudo-terminal, a TCP
// connection), below the line's filters (line.h).
//
// Every transport offers the same small interface: a descriptor to wait on,
// a read_some() that takes no more bytes than the caller has room for (the
// rest stay with the kernel, and a writer on the far side is held up, so
// nothing is ever dropped), a non-blocking write_some(), a write_all() with
// a deadline, and a one-line error text when opening fails or the transport
// ends. What differs by kind is a virtual function: how bytes are read and
// written, what the far end is called (far_path), how it is described in the
// window title (describe), whether the UART's speed and data format, its
// modem control lines and the text area's size reach it (apply_format,
// apply_modem_control, apply_text_area), what is told once it has ended
// (end_report), and whether and how it comes back after it has gone
// (can_reopen, reopen, reopen_target). Only opening allocates; reading and
// writing do not.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/base/unique_fd.h"
#include "host/serterm/line/line_settings.h"
#include "host/serterm/line/modem_lines.h"

namespace host::serterm {

enum class ReadStatus {
    Data,    // count bytes were read
    Empty,   // nothing waits now
    Closed,  // the line has ended (hung up, failed, command ended); error() says how
};

struct ReadResult {
    ReadStatus status = ReadStatus::Empty;
    size_t count = 0;
};

class Transport {
public:
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The descriptor to wait on for input (and for room to write). -1 once closed.
    int fd() const { return fd_.get(); }
    // Reads at most buf.size() bytes; whatever else is waiting stays waiting.
    virtual ReadResult read_some(std::span<uint8_t> buf);
    // Writes as many bytes as the transport takes now, without waiting; 0
    // when it takes none (then wait for line_writable) or has ended.
    virtual size_t write_some(std::span<const uint8_t> bytes);
    // Writes all bytes, waiting for room at most timeout_ms per stall
    // (< 0: without limit). False if it ends or stays full that long.
    virtual bool write_all(std::span<const uint8_t> bytes, int timeout_ms);
    // A transport with a protocol of its own (ssh) has bytes of its own to
    // send: while output_pending(), wait for the descriptor to take bytes and
    // call send_pending(). It may also hold received bytes that read_some()
    // gives without the descriptor becoming readable (input_pending).
    virtual bool output_pending() const { return false; }
    virtual void send_pending() {}
    virtual bool input_pending() const { return false; }
    // A write has failed for good (the peer has gone): nothing more can be
    // sent, and the read side reports the end once what came before is read.
    bool write_failed() const { return write_failed_; }

    bool closed() const { return closed_; }
    // Why the transport ended, in one line: the name, then the state
    // ("/dev/ttyUSB0: line hung up"); empty while it is open.
    const std::string& error() const { return error_; }
    // What has become of it, for the window title: empty while it is open,
    // else how it ended ("line hung up", "command ended with status 3", or
    // the system's error text).
    const std::string& state() const { return state_; }
    // What it is, for messages: the device path, "pty /dev/pts/3", "exec:COMMAND".
    const std::string& name() const { return name_; }
    // With what it runs at, for the window title: the name, and a device's
    // speed and format ("/dev/ttyUSB0 9600 8N1").
    virtual std::string describe() const { return name_; }
    // Counts the changes of describe() that come from the far end, so that the title follows.
    virtual unsigned description_changes() const { return 0; }
    // Ends the transport for a reason found above it (a filter's protocol
    // failed): state() is the reason, and the descriptor is closed.
    void fail(const std::string& state);

    // What the remote host opens to reach this line (a pty line's far end),
    // for the caller to print before the screen starts; empty for the others.
    virtual std::string far_path() const { return {}; }
    // The program reprogrammed the UART's speed or data format. A transport
    // with a speed of its own takes it on; the others have nothing to do
    // (true). False, with a text, when it is refused; the old format stays.
    virtual bool apply_format(LineFormat format, std::string& error);
    // The one line to tell the user once it has ended, empty when its end is
    // nothing to report; empty too while it is open.
    virtual std::string end_report() const;
    // The UART's modem control register (DTR, RTS and the rest): given once
    // as it stands when the line has opened, then at each change.
    virtual void apply_modem_control(uint8_t) {}
    // The text area the remote host draws on (the screen above the status line).
    virtual void apply_text_area(uint16_t, uint16_t) {}
    // The UART's break bit (line control bit 6) has been set or cleared: a
    // transport that can carries a break for as long as it is set.
    virtual void apply_break(bool) {}
    // The far end's modem inputs (DCD, RI, DSR, CTS), on transports that have them.
    virtual ModemInputs modem_inputs() const { return {}; }
    // A transport that must look for its inputs itself (a device) does so
    // when it is time; how long until it is next time (-1: never).
    virtual long long poll_modem_inputs(std::chrono::steady_clock::time_point) { return -1; }

    // ---- coming back (--reconnect) ----
    // Whether it can be opened again once it has ended, as a device that was
    // unplugged can when it is plugged in again. The others never are.
    virtual bool can_reopen() const { return false; }
    // One try, without waiting, to open it again as it was (the same place,
    // the same speed and format, taken for this program alone). True when it
    // is open again: state() and error() are empty once more. False while it
    // cannot be, with the reason in `why`.
    virtual bool reopen(std::string& why);
    // What an ended transport waits for before it can come back: "/dev/ttyUSB0".
    virtual std::string reopen_target() const { return name_; }

protected:
    Transport() = default;
    // It has ended: the subclass gives the text for state().
    virtual std::string ended(int err);
    // Marks it ended (state() from ended(), error() from both) and closes its descriptor.
    void end(int err);
    // It is open again after an end.
    void reopened();
    void close_fd() { fd_.reset(); }

    UniqueFd fd_;
    bool closed_ = false;
    bool write_failed_ = false;
    std::string state_;
    std::string error_;
    std::string name_;
};

}  // namespace host::serterm
