// The client's side of the telnet protocol, for a COM port wired to a telnet
// server: bytes from the server in, the data in them out; typed bytes in,
// encoded for the wire out. libtelnet does the protocol (IAC escaping, option
// negotiation with RFC 1143's Q method, so that nothing is acknowledged twice
// and nothing loops); this class holds the option table, answers the events
// and keeps what is to be sent in a buffer of its own. It knows nothing of
// sockets: the line that owns it moves the bytes.
//
// Options taken (everything else the server asks for or offers is refused):
//   BINARY     both ways, so that all 256 byte values pass
//   SGA        both ways (no go-ahead is ever sent or waited for)
//   ECHO       the server's: it echoes what is typed; we never echo
//   TTYPE      ours: each SEND is answered with the next name of
//              terminal_types, the last one twice, then the list again
//   NAWS       ours: the text area's size, once the server has said DO NAWS
//              and again whenever it changes
//   COM-PORT   ours (RFC 2217): once the server agrees, the port's speed,
//              data size, parity, stop bits and DTR/RTS are sent to it
//
// Outside binary mode a CR received as CR NUL arrives as CR, and a typed CR
// goes out as CR NUL, as the network virtual terminal asks.
//
// A subnegotiation of an option not taken is never acted on. libtelnet acts
// on some whatever was negotiated (the COMPRESS2 marker, IAC SB 86 IAC SE,
// makes it inflate all that follows), so such a subnegotiation reaches it
// under the number of the extended-options list, which it only reports; the
// bytes after it are data as they come. And whatever the library hands on,
// data goes into the room the caller gave through one DataRoom, which never
// writes past it: a protocol that delivers more than it took fails instead.
//
// Memory is fixed once made: the output buffer is part of the object, and
// libtelnet allocates only for option state and subnegotiation buffers, never
// for data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/serterm/line/filter.h"

struct telnet_t;
union telnet_event_t;

namespace host::serterm {

// The option numbers used here beyond libtelnet's own table.
inline constexpr uint8_t telopt_com_port = 44;  // RFC 2217

// The names offered for TTYPE, in order of preference.
inline constexpr std::array<const char*, 3> terminal_types = {"ANSI", "SERTERM", "ANSI.SYS"};

// A port's data format in RFC 2217's terms.
struct ComPortFormat {
    enum Parity : uint8_t { none = 1, odd = 2, even = 3, mark = 4, space = 5 };
    enum Stop : uint8_t { one = 1, two = 2, one_and_a_half = 3 };
    uint32_t baud = 9600;
    uint8_t data_size = 8;  // 5 to 8
    uint8_t parity = none;
    uint8_t stop_size = one;
    bool operator==(const ComPortFormat&) const = default;
};

// RFC 2217's client commands (the server answers each with its code + 100).
namespace com_port {
inline constexpr uint8_t set_baudrate = 1;
inline constexpr uint8_t set_datasize = 2;
inline constexpr uint8_t set_parity = 3;
inline constexpr uint8_t set_stopsize = 4;
inline constexpr uint8_t set_control = 5;
// SET-CONTROL values for the modem control lines.
inline constexpr uint8_t dtr_on = 8;
inline constexpr uint8_t dtr_off = 9;
inline constexpr uint8_t rts_on = 11;
inline constexpr uint8_t rts_off = 12;
}  // namespace com_port

class TelnetProtocol {
public:
    // Room for bytes waiting to be sent: typed data may fill it up to
    // reply_reserve from the top, so that replies to the server always fit.
    static constexpr size_t output_capacity = 16384;
    static constexpr size_t reply_reserve = 2048;

    // cols x rows is the text area the window size option reports. Throws
    // std::bad_alloc when libtelnet cannot be set up.
    TelnetProtocol(uint16_t cols, uint16_t rows);
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol&) = delete;
    TelnetProtocol& operator=(const TelnetProtocol&) = delete;

    // The client's opening offers: WILL and DO BINARY, DO and WILL SGA,
    // WILL TTYPE, WILL NAWS and WILL COM-PORT.
    void start();

    struct Received {
        size_t used = 0;  // bytes of `in` taken
        size_t data = 0;  // data bytes put in `data`, never more than used
    };
    // Takes bytes received from the server, as many as can be answered with
    // the room left in the output buffer and as fit in `data`; the data in
    // them goes to `data`. What is not taken is for a later call, once the
    // output has been sent.
    Received receive(std::span<const uint8_t> in, std::span<uint8_t> data);
    // The same into a room of the line's chain; how many of `in` it took.
    size_t receive(std::span<const uint8_t> in, DataRoom& data);

    // Encodes typed bytes for the wire (IAC doubled; CR as CR NUL outside
    // binary mode); takes as many as fit and returns how many that is.
    size_t send(std::span<const uint8_t> bytes);

    // The text area's size; sent when it changes while NAWS is on.
    void set_window_size(uint16_t cols, uint16_t rows);
    // The port's format: all of it is sent once the server agrees to
    // COM-PORT, and what changes while it is on.
    void set_com_format(const ComPortFormat& format);
    // The modem control lines: the first call says how they stand, and each
    // change from then on is sent while COM-PORT is on (a change made before
    // the server agrees, once it does). The server's port keeps its DTR and
    // RTS until the program changes them, so that a modem behind it is not
    // hung up by merely connecting.
    void set_modem_control(bool dtr, bool rts);

    // Whether receive() can take bytes now (the output has room for answers).
    bool can_receive() const;

    // What waits to be sent to the server; output_sent() drops what was.
    std::span<const uint8_t> output() const { return {out_.data(), out_len_}; }
    void output_sent(size_t n);

    // The protocol has failed (libtelnet reported a fatal error, or replies
    // outgrew the buffer because the server sends but never reads): the
    // connection is to be closed. error() says why.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The options in force.
    bool binary_in() const { return binary_in_; }    // the server sends binary
    bool binary_out() const { return binary_out_; }  // we send binary
    bool remote_echo() const { return echo_; }
    bool suppress_go_ahead() const { return sga_in_; }
    bool window_size_on() const { return naws_; }
    bool terminal_type_on() const { return ttype_; }
    bool com_port_on() const { return com_port_; }

private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    void event(telnet_event_t& ev);
    // Copies a piece of the server's stream to `out` with the option byte of
    // every subnegotiation of an option not taken replaced (see the top).
    void screen_subnegotiations(std::span<const uint8_t> in, uint8_t* out);
    void deliver(const uint8_t* bytes, size_t n);
    void queue(const char* bytes, size_t n);
    size_t output_room() const { return out_.size() - out_len_; }
    void send_window_size();
    void send_com_format();
    void send_modem_control();
    void com_port_command(uint8_t command, std::span<const uint8_t> value);

    telnet_t* telnet_ = nullptr;
    std::array<uint8_t, output_capacity> out_{};
    size_t out_len_ = 0;
    std::string error_;

    // Where the current telnet_recv()'s data goes; null outside receive().
    DataRoom* data_ = nullptr;
    // Where the server's stream stands, as libtelnet reads it, so far as it
    // tells where a subnegotiation's option byte is: after a command's IAC,
    // after IAC WILL (WONT, DO, DONT), after IAC SB, or anywhere else (data,
    // or the body of a subnegotiation, which libtelnet leaves the same way
    // for IAC SB and for the other commands).
    enum class Wire : uint8_t { other, command, negotiated_option, subnegotiated_option };
    Wire wire_ = Wire::other;
    bool after_cr_ = false;  // the last data byte was CR (for CR NUL outside binary mode)

    bool binary_in_ = false, binary_out_ = false, echo_ = false, sga_in_ = false;
    bool naws_ = false, ttype_ = false, com_port_ = false;
    size_t ttype_next_ = 0;  // which name the next SEND gets; terminal_types.size() repeats the last

    uint16_t cols_, rows_;
    std::optional<std::pair<uint16_t, uint16_t>> size_sent_;
    std::optional<ComPortFormat> format_, format_sent_;
    std::optional<bool> dtr_, rts_, dtr_sent_, rts_sent_;
};

}  // namespace host::serterm
