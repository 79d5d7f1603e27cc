// Telnet as a filter on a TCP transport (telnet:HOST[:PORT]): received bytes
// go through TelnetProtocol, which answers the server and hands up the data
// (IAC undoubled); typed bytes go down encoded (IAC doubled; CR NUL outside
// binary mode). Its answers are bytes of its own to send; while they cannot
// go, it takes no more received bytes that would need more answers
// (can_receive false), so the server is held up by the kernel as on any line.
//
// The RFC 2217 part rides on the same protocol: the UART's speed and format
// (apply_format) and DTR and RTS (apply_modem_control) go to a serial-port
// server once it agrees to COM-PORT, and the title then says the speed the
// server took (description). The text area goes to the server with NAWS.
// A new connection (reconnect) starts the negotiation afresh, told what the
// old one knew.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "host/serterm/line/filter.h"
#include "host/serterm/line/line.h"
#include "host/serterm/line/tcp_connect.h"
#include "host/serterm/line/telnet_protocol.h"

namespace host::serterm {

// A LineFormat in RFC 2217's terms: the standard speed a device line would
// take (termios_format), data bits, parity and stop bits (1.5 with 5 data
// bits, as the UART sends them).
ComPortFormat com_port_format(LineFormat format);

class TelnetFilter : public LineFilter {
public:
    // cols x rows is the text area told with NAWS; the format goes to the
    // server if it takes COM-PORT. The first apply_modem_control() says how
    // DTR and RTS stand, and only their changes from then on are sent.
    TelnetFilter(LineFormat format, uint16_t cols, uint16_t rows);

    size_t receive(std::span<const uint8_t> in, DataRoom& up) override;
    bool can_receive() const override { return telnet_->can_receive(); }
    size_t transmit(std::span<const uint8_t> from_above, DataRoom& down) override;
    bool output_waiting() const override { return !telnet_->output().empty(); }
    void apply_format(LineFormat format) override;
    void apply_modem_control(uint8_t modem_control) override;
    void apply_text_area(uint16_t cols, uint16_t rows) override;
    void restart() override;
    // " 2400 8N1": the speed and format a serial-port server has been sent, once it agreed to COM-PORT.
    std::string description() const override;
    unsigned description_changes() const override { return description_changes_; }
    std::string failure() const override { return telnet_->error(); }

    const TelnetProtocol& protocol() const { return *telnet_; }

private:
    void note_description();
    std::unique_ptr<TelnetProtocol> telnet_;
    LineFormat format_;
    std::optional<uint8_t> modem_control_;
    uint16_t cols_, rows_;
    bool com_port_described_ = false;  // description() has the speed (the server took COM-PORT)
    unsigned description_changes_ = 0;
};

// Connects (waiting at most attempt_timeout for each address the name has)
// and puts a TelnetFilter on the connection. nullptr and "cannot connect to
// HOST port PORT: REASON" on failure.
std::unique_ptr<Line> open_telnet_line(const NetAddress& address, LineFormat format, uint16_t cols, uint16_t rows,
                                       std::string& error,
                                       std::chrono::milliseconds attempt_timeout = TcpConnector::default_attempt_timeout);

}  // namespace host::serterm
