// A byte filter on a line: a protocol that sits between the transport (the
// device, the pseudo-terminal, the socket) and the UART, and sees every byte
// both ways. A Line (line.h) is a transport and a chain of such filters, the
// first just above the transport, the last just below the UART:
//
//      UART  (what the terminal program receives and transmits)
//        ^ receive()            | transmit()
//      filter N-1 (a file transfer: watches, and claims the stream)
//        ^                      v
//      filter 0   (telnet: IAC undoubled up, doubled down; its answers)
//        ^                      v
//      transport (read, write, describe, reopen)
//
// Bytes always move through a DataRoom: the room the next stage gave, which
// a filter can only put bytes into, never past its end. That is the one place
// where the room is checked, whatever a filter (or a library inside it) does.
// A filter that cannot take bytes now takes fewer; what it does not take is
// offered to it again, with what came after. Memory is fixed: the chain's
// buffers are made when a filter is added, and nothing is allocated per byte.
//
// Writing a filter (a file transfer, say):
//   - receive(in, up): take bytes received from below, hand on up what the
//     terminal is to see. A watching filter passes bytes on unchanged; it may
//     hold back the start of what may be its own protocol (holding() true,
//     and a deadline() to let them go if the rest does not come).
//   - transmit(from_above, down): put into `down` your own bytes first (an
//     answer, a packet, a cancel sequence), then as many of the bytes from
//     above as you take, changed as the protocol asks. The chain calls it
//     with from_above empty whenever output_waiting() says you have bytes of
//     your own, and as soon as the transport takes bytes again.
//   - claimed(): true while you have the stream to yourself. Then nothing
//     received reaches the UART (put nothing into `up`: the screen stays as
//     it was), what the UART transmits is held above you (the host stops
//     giving it to the line), and the keys come to key(); Esc calls cancel(),
//     and F10 calls cancel() and, once the claim has ended and your last
//     bytes have gone, ends serterm. cancel() must end the claim at once
//     (after queuing the protocol's cancel sequence): a far end that goes on
//     sending is no reason to stay. While claimed, status() is the status
//     line's text (asked at most four times a second); when the claim ends,
//     take_summary() gives the line left on the status line until the next key.
//     A line that ends under a claim tells the filter (ended()), and a claim
//     is over then.
//   - deadline() / on_deadline(now): a time at which to be called even when
//     no byte comes (a retry, a timeout, held bytes let go); the host's wait
//     ends then.
// A filter is added with Line::push_filter (on top of those there are): one
// that belongs to a kind of line in that kind's opener (line_kinds.cpp, as
// telnet's), one that every line gets in TerminalHost::start, where the place
// is marked. Line::find_filter<T>() finds it again (a menu command starting
// an upload: MenuActions::line()).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/keys.h"
#include "host/serterm/line/line_settings.h"
#include "host/serterm/line/modem_lines.h"

namespace host::serterm {

// Where a stage hands bytes on: the room the next stage gave, and never a
// byte past it.
class DataRoom {
public:
    DataRoom() = default;
    explicit DataRoom(std::span<uint8_t> room) : room_(room) {}
    // Takes b while there is room; false, with nothing written, once it is full.
    bool put(uint8_t b) {
        if (len_ == room_.size()) return false;
        room_[len_++] = b;
        return true;
    }
    // Takes as many of bytes as fit; how many that is.
    size_t put(std::span<const uint8_t> bytes);
    size_t size() const { return len_; }  // bytes put so far
    size_t left() const { return room_.size() - len_; }
    bool full() const { return len_ == room_.size(); }

private:
    std::span<uint8_t> room_;
    size_t len_ = 0;
};

using LineClock = std::chrono::steady_clock;

class LineFilter {
public:
    virtual ~LineFilter() = default;

    // ---- received bytes, on their way up to the UART ----
    // Takes bytes received from below (`in`, those not taken before first)
    // and puts what goes on up into `up`; returns how many of `in` it took.
    // Called with `in` empty while holding() is true, to let held bytes out.
    virtual size_t receive(std::span<const uint8_t> in, DataRoom& up) = 0;
    // Whether receive() can take bytes now (telnet: while its answers fit).
    virtual bool can_receive() const { return true; }
    // It holds received bytes that it will hand up without more input.
    virtual bool holding() const { return false; }

    // ---- transmitted bytes, on their way down to the transport ----
    // Puts into `down` its own bytes, then as many of from_above as it takes
    // (changed as it must: telnet doubles 0xFF); returns how many of
    // from_above it took.
    virtual size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) = 0;
    // It has bytes of its own waiting to go down.
    virtual bool output_waiting() const { return false; }

    // ---- the stream claimed (see the top) ----
    virtual bool claimed() const { return false; }
    // A key typed while claimed, other than Esc and F10.
    virtual void key(Keystroke) {}
    // Esc or F10 while claimed: tell the far end, end the claim.
    virtual void cancel() {}
    // While claimed: the status line's text.
    virtual std::string status() const { return {}; }
    // Once a claim has ended: its one-line summary, given once (empty after).
    virtual std::string take_summary() { return {}; }

    // ---- time ----
    // When to be called though nothing comes; nullopt: never.
    virtual std::optional<LineClock::time_point> deadline() const { return std::nullopt; }
    virtual void on_deadline(LineClock::time_point) {}

    // ---- what the line is told, as the transport is ----
    // The UART's speed and data format (a serial-port server takes them).
    virtual void apply_format(LineFormat) {}
    // The UART's modem control register: as it stands at first, then each change.
    virtual void apply_modem_control(uint8_t) {}
    // The text area the remote host draws on.
    virtual void apply_text_area(uint16_t, uint16_t) {}
    // The UART's break bit has been set (a break starts) or cleared.
    virtual void apply_break(bool) {}

    // ---- what the far end says of its control lines (a serial-port server) ----
    // Its modem inputs, once it has said them; changes counts every change.
    virtual ModemInputs modem_inputs() const { return {}; }
    // The line errors and breaks it has reported since the last call (LSR bits 1-4).
    virtual uint8_t take_line_errors() { return 0; }
    // The line has ended (the far end hung up, or a filter failed): a claim
    // ends here, its summary saying so.
    virtual void ended() {}
    // The transport has been opened again (a new connection): start afresh,
    // with what the filter has been told so far.
    virtual void restart() {}

    // ---- what it says ----
    // What the filter adds to the line's description in the window title
    // (" 2400 8N1": the speed a serial-port server took); empty for nothing.
    virtual std::string description() const { return {}; }
    // Counts the changes of description() that come from the far end, so that the title follows.
    virtual unsigned description_changes() const { return 0; }
    // The protocol has failed: the line is ended, with this as its state.
    virtual std::string failure() const { return {}; }
};

}  // namespace host::serterm
