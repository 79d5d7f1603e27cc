// Lines over the network: a COM port wired to a TCP connection, raw
// (tcp:HOST:PORT, every byte passes both ways unchanged) or speaking telnet
// (telnet:HOST[:PORT], port 23 by default, the protocol in TelnetProtocol).
// Both connect before the screen is taken, so that a host that cannot be
// reached is one line naming host, port and reason; a connection that drops
// later ends the line like any other (the screen stays until F10).
//
// Pacing is the same as for the other lines: read_some() takes from the
// socket no more bytes than the caller has room for, and the rest stay with
// the kernel, which holds the sender up. A telnet line also has bytes of its
// own to send (answers to the server): they wait in the protocol's buffer
// (output_pending) and go out as the socket takes them; while they cannot,
// received bytes that would need more answers wait too (wants_input false).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/serterm/line.h"
#include "host/serterm/tcp_connect.h"
#include "host/serterm/telnet_protocol.h"

namespace host::serterm {

// A LineFormat in RFC 2217's terms: the standard speed a device line would
// take (termios_format), data bits, parity and stop bits (1.5 with 5 data
// bits, as the UART sends them).
ComPortFormat com_port_format(LineFormat format);

class TcpLine : public Line {
public:
    // Connects (waiting at most attempt_timeout for each address the name
    // has). nullptr and "cannot connect to HOST port PORT: REASON" on failure.
    static std::unique_ptr<TcpLine> open(const NetAddress& address, std::string& error,
                                         std::chrono::milliseconds attempt_timeout =
                                             TcpConnector::default_attempt_timeout);
    size_t write_some(std::span<const uint8_t> bytes) override;

    // --reconnect: once the line has ended, one step, without waiting, of
    // connecting again to the addresses the name had at first (a new attempt,
    // or a look at the one under way). True when the line is open again;
    // false while it is not, with what stands in the way in `why`
    // ("connecting to HOST port PORT", or why the last attempt failed).
    bool can_reopen() const override { return true; }
    bool reopen(std::string& why) override;
    // "HOST:PORT"
    std::string reopen_target() const override;

protected:
    TcpLine() = default;
    bool connect(const NetAddress& address, std::string_view scheme, std::string& error,
                 std::chrono::milliseconds attempt_timeout);
    std::string ended(int err) override;
    // A new connection has been made in place of one that ended.
    virtual void connected_again() {}

private:
    std::unique_ptr<TcpConnector> connector_;  // its addresses are looked up once, at the first connection
    bool reconnecting_ = false;
};

class TelnetLine : public TcpLine {
public:
    // Connects and opens the negotiation; the format (the settings' speed)
    // goes to the server if it takes COM-PORT; cols x rows is the text area
    // told with NAWS. The first apply_modem_control() says how DTR and RTS
    // stand, and only their changes from then on are sent.
    static std::unique_ptr<TelnetLine> open(const NetAddress& address, LineFormat format, uint16_t cols,
                                            uint16_t rows, std::string& error,
                                            std::chrono::milliseconds attempt_timeout =
                                                TcpConnector::default_attempt_timeout);

    ReadResult read_some(std::span<uint8_t> buf) override;
    size_t write_some(std::span<const uint8_t> bytes) override;
    bool output_pending() const override;
    void send_pending() override;
    bool wants_input() const override;
    bool input_pending() const override;
    bool apply_format(LineFormat format, std::string& error) override;
    void apply_modem_control(uint8_t modem_control) override;
    void apply_text_area(uint16_t cols, uint16_t rows) override;

    const TelnetProtocol& protocol() const { return *telnet_; }
    // The name, and the speed and format a serial-port server has been sent
    // ("telnet:localhost:2001 2400 8N1") once it has agreed to COM-PORT.
    std::string describe() const override;
    unsigned description_changes() const override { return description_changes_; }

private:
    TelnetLine() = default;
    // The protocol afresh on a new connection, told what the old one knew.
    void start_protocol();
    void connected_again() override;
    // Received bytes not yet through the protocol: what the last read from
    // the socket gave, at most what the caller had room for.
    static constexpr size_t raw_buffer_size = 4096;

    std::unique_ptr<TelnetProtocol> telnet_;
    LineFormat format_;
    std::optional<uint8_t> modem_control_;
    uint16_t cols_ = 80, rows_ = 24;
    std::array<uint8_t, raw_buffer_size> raw_{};
    size_t raw_pos_ = 0, raw_len_ = 0;
    bool at_end_ = false;  // the socket has given its end (or an error, in end_error_)
    int end_error_ = 0;
    bool send_failed_ = false;  // the peer has gone: output is dropped, the read side reports the end
    bool com_port_described_ = false;  // describe() has the speed (the server took COM-PORT)
    unsigned description_changes_ = 0;
    void note_description();
};

}  // namespace host::serterm
