// Reaching a host over the network for the network lines: HOST and PORT as a
// user writes them, the name looked up (IPv4 and IPv6 alike), and a TCP
// connection made without blocking, so that the same connector serves the
// first connection (waited for, before the screen is taken) and a
// reconnection (stepped from the terminal's main loop).
//
// Every failure is one line naming the host, the port and the reason:
// "cannot connect to example.org port 23: Connection refused".
#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::serterm {

struct NetAddress {
    std::string host;  // a name or a numeric address, without brackets
    std::string port;  // a number from 1 to 65535, or a service name
    // "HOST:PORT", with an IPv6 address in brackets.
    std::string text() const;
};

// Parses HOST:PORT, [IPV6]:PORT, and (when default_port is not empty) HOST
// or [IPV6] alone. False with a one-line text on an empty host, an empty or
// out-of-range port, or an IPv6 address without brackets.
bool parse_net_address(std::string_view text, std::string_view default_port, NetAddress& out,
                       std::string& error);

class TcpConnector {
public:
    // How long one address has to answer before the next is tried.
    static constexpr std::chrono::milliseconds default_attempt_timeout{10000};

    explicit TcpConnector(NetAddress address, std::chrono::milliseconds attempt_timeout = default_attempt_timeout)
        : address_(std::move(address)), attempt_timeout_(attempt_timeout) {}
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Looks the name up (this waits for the resolver). False with error().
    bool resolve();
    // Starts connecting from the first address found, without waiting.
    // False with error() when no attempt could even start.
    bool begin();

    enum class Status { Connecting, Connected, Failed };
    // Looks at the attempt under way: Connected once an address has taken
    // the connection; on a refusal or a timeout the next address is tried,
    // and Failed (with error()) when none is left.
    Status step();
    // The socket of the attempt under way: it becomes writable when the
    // attempt has an outcome. -1 when none is under way.
    int fd() const { return fd_; }
    // How long until the attempt under way times out.
    std::chrono::milliseconds time_left() const;
    // What the kernel holds of bytes sent and not yet taken by the peer.
    static constexpr int send_buffer_bytes = 64 * 1024;
    // The connected socket (non-blocking, close-on-exec, no Nagle delay,
    // keep-alive on, a send buffer of send_buffer_bytes), which the caller
    // owns from now on.
    int take_socket();

    const NetAddress& address() const { return address_; }
    const std::string& error() const { return error_; }

    // One step, without waiting, of connecting again to the addresses found
    // (a line that comes back): starts an attempt when none is under way and
    // looks at it. The connected socket, which the caller owns, once there is
    // one; else -1 with why saying what happens ("connecting to HOST port P",
    // or why the attempt failed, after which the next step starts another).
    int reconnect_step(std::string& why);

private:
    bool start_attempt();
    void close_attempt();
    void fail(const std::string& reason);

    struct Candidate {
        sockaddr_storage addr;
        socklen_t len;
        int family;
    };
    NetAddress address_;
    std::chrono::milliseconds attempt_timeout_;
    std::vector<Candidate> addresses_;
    size_t next_ = 0;
    int fd_ = -1;
    bool connected_ = false;
    bool reconnecting_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    std::string error_, last_reason_;
};

// Resolves and connects, waiting at most attempt_timeout for each address.
// The connected socket, or -1 with error set.
int connect_tcp(const NetAddress& address, std::string& error,
                std::chrono::milliseconds attempt_timeout = TcpConnector::default_attempt_timeout);
// The same with a connector of the caller's, which keeps the addresses found.
int connect_tcp(TcpConnector& connector, std::string& error);

}  // namespace host::serterm
