// A TCP connection as a line's transport: raw for tcp:HOST:PORT (every byte
// passes both ways unchanged), under the telnet filter for telnet:. It
// connects before the screen is taken, so that a host that cannot be reached
// is one line naming host, port and reason; a connection that drops later
// ends the line like any other (the screen stays until F10), and with
// --reconnect is made again, one step at a time, without waiting.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "host/serterm/line/tcp_connect.h"
#include "host/serterm/line/transport.h"

namespace host::serterm {

class TcpTransport : public Transport {
public:
    // Connects (waiting at most attempt_timeout for each address the name
    // has); the transport is called "SCHEME:HOST:PORT". nullptr and "cannot
    // connect to HOST port PORT: REASON" on failure.
    static std::unique_ptr<TcpTransport> open(const NetAddress& address, std::string_view scheme, std::string& error,
                                              std::chrono::milliseconds attempt_timeout =
                                                  TcpConnector::default_attempt_timeout);
    size_t write_some(std::span<const uint8_t> bytes) override;

    // --reconnect: once it has ended, one step, without waiting, of
    // connecting again to the addresses the name had at first (a new attempt,
    // or a look at the one under way). True when it is open again; false
    // while it is not, with what stands in the way in `why` ("connecting to
    // HOST port PORT", or why the last attempt failed).
    bool can_reopen() const override { return true; }
    bool reopen(std::string& why) override;
    // "HOST:PORT"
    std::string reopen_target() const override;

private:
    TcpTransport() = default;
    std::string ended(int err) override;

    std::unique_ptr<TcpConnector> connector_;  // its addresses are looked up once, at the first connection
};

}  // namespace host::serterm
