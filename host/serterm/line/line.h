// A line: what a COM port is wired to on the Linux host. It is a transport
// (transport.h: the device, the pseudo-terminal, the command, the socket; a
// descriptor, read, write, describe, reopen) and a chain of byte filters
// (filter.h: telnet, a file transfer), the first just above the transport.
// Which transport and which filters a LINE text gives is said once, in the
// table of line kinds (line_kinds.h).
//
// The host sees one interface, whatever the line is made of: a descriptor to
// wait on; read_some(), which takes no more bytes from the transport than
// the caller has room for (the rest stay with the kernel, and a writer on the
// far side is held up, so nothing is ever dropped: this is how the caller
// paces the line to what the UART can take), and hands up what the filters
// make of them; a non-blocking write_some() and a write_all() with a
// deadline, down through the filters; the filters' own bytes to send
// (output_pending, send_pending), received bytes the chain holds
// (input_pending, wants_input), the filter that has claimed the stream
// (claimant) and the time the filters want to be called at (deadline,
// on_time). Without filters every call goes straight to the transport.
//
// Bytes move between the stages through fixed buffers made when a filter is
// added, each hand-over through a DataRoom, the one place the room given is
// checked: nothing is allocated per byte, and no filter delivers more than
// the room it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/serterm/line/filter.h"
#include "host/serterm/line/tcp_connect.h"
#include "host/serterm/line/transport.h"

namespace host::serterm {

class Line {
public:
    explicit Line(std::unique_ptr<Transport> transport);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // ---- the chain ----
    // Adds a filter on top of those there are (nearest the UART).
    void push_filter(std::unique_ptr<LineFilter> filter);
    size_t filter_count() const { return stages_.size(); }
    LineFilter& filter(size_t i) { return *stages_[i]->filter; }
    const LineFilter& filter(size_t i) const { return *stages_[i]->filter; }
    // The first filter of type F, from the transport up; null when there is none.
    template <class F>
    F* find_filter() const {
        for (const auto& s : stages_)
            if (auto* f = dynamic_cast<F*>(s->filter.get())) return f;
        return nullptr;
    }
    // The filter that has the stream to itself now (the topmost that claims
    // it); null when none does, and once the line has ended.
    LineFilter* claimant() const;
    Transport& transport() { return *transport_; }
    const Transport& transport() const { return *transport_; }

    // ---- bytes ----
    // The descriptor to wait on for input (and for room to write). -1 once
    // the transport has ended.
    int fd() const { return transport_->fd(); }
    // At most buf.size() bytes of what the filters hand up. Closed once the
    // transport has ended and all it gave has been handed up, or a filter
    // has failed. Under a claim, up to claimed_reads reads of the transport
    // while it gives bytes and the claimant hands nothing up.
    ReadResult read_some(std::span<uint8_t> buf);
    static constexpr int claimed_reads = 16;
    // As many bytes as the line takes now, without waiting; 0 when it takes
    // none (wait for line_writable) or has ended.
    size_t write_some(std::span<const uint8_t> bytes);
    // All bytes, waiting for room at most timeout_ms per stall (< 0: without
    // limit). False if the line ends or stays full that long.
    bool write_all(std::span<const uint8_t> bytes, int timeout_ms);
    // The filters have bytes of their own to send: wait for the descriptor to
    // take bytes and call send_pending().
    bool output_pending() const;
    void send_pending();
    // Whether to wait for the descriptor to become readable: false while the
    // chain still holds received bytes that must wait for its own output.
    bool wants_input() const;
    // The chain holds received bytes (or the line's end) that read_some()
    // gives without the descriptor becoming readable: read before waiting.
    bool input_pending() const;

    // Bytes the transport has given so far, whatever the filters made of them.
    uint64_t received() const { return received_; }

    // ---- time ----
    // The earliest time a filter wants to be called at; nullopt: none.
    std::optional<LineClock::time_point> deadline() const;
    // Calls the filters whose time has come.
    void on_time(LineClock::time_point now);

    // ---- what the line is, and what it is told (see Transport) ----
    bool closed() const;
    const std::string& error() const { return transport_->error(); }
    const std::string& state() const { return transport_->state(); }
    const std::string& name() const { return transport_->name(); }
    // The transport's description and what the filters add to it.
    std::string describe() const;
    // Counts the changes of describe() that come from the far end.
    unsigned description_changes() const;
    std::string far_path() const { return transport_->far_path(); }
    std::string end_report() const { return transport_->end_report(); }
    bool apply_format(LineFormat format, std::string& error);
    void apply_modem_control(uint8_t modem_control);
    void apply_text_area(uint16_t cols, uint16_t rows);

    // ---- the control lines ----
    // The UART's break bit, to the transport and the filters: whichever can
    // carries the break (a device, a serial-port server, telnet's BREAK).
    void apply_break(bool on);
    // The far end's modem inputs: the topmost filter's that reports them (a
    // serial-port server), else the transport's (a device); changes counts
    // the changes of every stage.
    ModemInputs modem_inputs() const;
    // The line errors and breaks reported since the last call (LSR bits 1-4).
    uint8_t take_line_errors();
    // The transport looks at its modem inputs when it is time (a device);
    // how long until it does next (-1: never).
    long long poll_modem_inputs(LineClock::time_point now) { return closed() ? -1 : transport_->poll_modem_inputs(now); }
    bool can_reopen() const { return transport_->can_reopen(); }
    // One try at opening the ended transport again; when it is, the filters start afresh.
    bool reopen(std::string& why);
    std::string reopen_target() const { return transport_->reopen_target(); }

private:
    // Bytes on their way between two stages.
    struct Buffer {
        static constexpr size_t capacity = 4096;
        std::array<uint8_t, capacity> bytes{};
        size_t pos = 0, len = 0;
        std::span<const uint8_t> waiting() const { return {bytes.data() + pos, len - pos}; }
        bool empty() const { return pos == len; }
        void take(size_t n) {
            pos += n;
            if (pos == len) pos = len = 0;
        }
        // The room after what waits, with what waits moved to the front.
        DataRoom room();
        void added(const DataRoom& r) { len += r.size(); }
        void clear() { pos = len = 0; }
    };
    struct Stage {
        std::unique_ptr<LineFilter> filter;
        Buffer from_below;  // received bytes waiting for this filter
        Buffer to_below;    // bytes this filter made, waiting for the stage below (or the transport)
    };
    // Hands received bytes up through the chain; how many reached buf.
    size_t pass_up(std::span<uint8_t> buf);
    // Moves bytes down the chain and into the transport as far as they go.
    void pass_down();
    // A filter has failed: the transport is ended with its reason.
    bool failed();
    // The line's end, told to the filters and to the caller.
    ReadResult tell_end();
    // Nothing waits in the chain's received side.
    bool drained() const;

    std::unique_ptr<Transport> transport_;
    std::vector<std::unique_ptr<Stage>> stages_;
    // With filters: the transport has ended and read_some has said so.
    bool end_told_ = false;
    uint64_t received_ = 0;
};

// What a LINE text names: the kind of line (a row of line_kinds()) and
// what it leads to.
struct LineAddress {
    std::string kind = "device";  // the kind's name: "device", "pty", "exec", "tcp", "telnet", "ssh"
    std::string target;           // the device path, or the command for exec
    NetAddress network = {};      // the host and port for network kinds
};

// The LINE text's kind and address, as the table of kinds reads it. Fails
// (with a text) on an empty text or an address the kind refuses.
bool parse_line_address(std::string_view text, LineAddress& out, std::string& error);
// The device a port uses when no LINE is given: /dev/ttyS0 to /dev/ttyS3.
std::string default_device(unsigned port_index);

// Opens the line an address names, with its kind's opener. The format
// applies to devices and serial-port servers; the options' size and terminal
// description to pty, exec and telnet lines.
std::unique_ptr<Line> open_line(const LineAddress& address, LineFormat format, const ExecOptions& options,
                                std::string& error);

}  // namespace host::serterm
