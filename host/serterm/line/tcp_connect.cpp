/*
 * Turns HOST:PORT text into an address, looks the name up and connects to its addresses one after
 * the other on non-blocking sockets. The order is resolve, begin, then step until it says
 * Connected, then take_socket. connect_tcp runs that sequence and sleeps in poll between steps,
 * while reconnect_step runs it from begin onwards, one look for each call. Both share the address
 * list, the position in it and the one socket under way, which the connector owns until it is
 * taken.
 */
#include "host/serterm/line/tcp_connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace host::serterm {

namespace {

bool valid_port(std::string_view port, std::string& error) {
    if (port.empty()) {
        error = "no port after the ':'";
        return false;
    }
    if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // The length is tested first so that stoul, which throws on overflow, sees at most five
        // digits: 99999 converts without trouble and is then refused by the range test.
        if (port.size() > 5 || std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535) {
            error = "port " + std::string(port) + " is not from 1 to 65535";
            return false;
        }
        return true;
    }
    // A service name, as /etc/services has them.
    if (!std::all_of(port.begin(), port.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; })) {
        error = "\"" + std::string(port) + "\" is not a port number or service name";
        return false;
    }
    return true;
}

}  // namespace

std::string NetAddress::text() const {
    // Only an IPv6 address has a colon in the host. Brackets keep it apart from the port's colon:
    // "::1" and "23" give "[::1]:23", which parse_net_address can read back.
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + port;
}

bool parse_net_address(std::string_view text, std::string_view default_port, NetAddress& out,
                       std::string& error) {
    std::string_view host, port;
    bool has_port = false;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) {
            error = "no ']' after the IPv6 address";
            return false;
        }
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                error = "a ':' and a port go after the ']'";
                return false;
            }
            has_port = true;
            port = rest.substr(1);
        }
    } else {
        size_t colon = text.find(':');
        // With two colons or more there is no telling where the host ends: "::1:23" could be an
        // address alone or an address and a port.
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
            error = "an IPv6 address goes in brackets, as in [::1]:23";
            return false;
        }
        // Without a colon, the position is npos and substr takes the whole text as the host.
        host = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port = text.substr(colon + 1);
        }
    }
    if (host.empty()) {
        error = "no host name or address";
        return false;
    }
    // The default stands in only for a port that was left out. "host:" has one that is empty,
    // which valid_port refuses even when there is a default.
    if (!has_port) {
        if (default_port.empty()) {
            error = "no port: write HOST:PORT";
            return false;
        }
        port = default_port;
    }
    if (!valid_port(port, error)) return false;
    // Written only after every check has passed, so on failure the caller's address is left as it
    // was.
    out = {std::string(host), std::string(port)};
    return true;
}

// ---- TcpConnector ----

TcpConnector::~TcpConnector() { close_attempt(); }

void TcpConnector::close_attempt() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TcpConnector::fail(const std::string& reason) {
    close_attempt();
    error_ = "cannot connect to " + address_.host + " port " + address_.port + ": " + reason;
}

bool TcpConnector::resolve() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int r;
    do {
        r = getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &found);
    } while (r == EAI_SYSTEM && errno == EINTR);
    if (r != 0) {
        // getaddrinfo returns codes of its own; errno holds the reason only when the code is
        // EAI_SYSTEM.
        fail(r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
        return false;
    }
    addresses_.clear();
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Candidate c{{}, a->ai_addrlen, a->ai_family};
        // The address is copied because freeaddrinfo below releases the list it lies in. The size
        // test above keeps the copy inside sockaddr_storage.
        std::memcpy(&c.addr, a->ai_addr, a->ai_addrlen);
        addresses_.push_back(c);
    }
    freeaddrinfo(found);
    if (addresses_.empty()) {
        fail("the name has no address");
        return false;
    }
    return true;
}

bool TcpConnector::begin() {
    // Drops an attempt still under way and goes back to the first address. The looked-up list
    // stays, so begin can be called again and again after one resolve.
    close_attempt();
    connected_ = false;
    error_.clear();
    last_reason_.clear();
    next_ = 0;
    if (addresses_.empty()) {
        fail("the name has not been looked up");
        return false;
    }
    return start_attempt();
}

// Starts on the next address; when one fails at once the one after it is
// tried. False (with error_) once none is left.
bool TcpConnector::start_attempt() {
    close_attempt();
    while (next_ < addresses_.size()) {
        // The position moves on before the outcome is known, so a failing address is not tried
        // again until begin starts a new round.
        const Candidate& c = addresses_[next_++];
        int fd = ::socket(c.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            last_reason_ = std::strerror(errno);
            continue;
        }
        int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&c.addr), c.len);
        // A connect interrupted by a signal goes on in the background just like one in progress,
        // so both are left for step to poll. Any other error is final for this address.
        if (r == 0 || errno == EINPROGRESS || errno == EINTR) {
            fd_ = fd;
            connected_ = r == 0;
            // Each address gets the full time anew: with 10 seconds each, three silent addresses
            // take about 30 seconds to fail.
            deadline_ = std::chrono::steady_clock::now() + attempt_timeout_;
            return true;
        }
        last_reason_ = std::strerror(errno);
        ::close(fd);
    }
    fail(last_reason_.empty() ? "no address could be tried" : last_reason_);
    return false;
}

int TcpConnector::reconnect_step(std::string& why) {
    // The flag carries one round over many calls. It is cleared on success and on failure, so the
    // next call after either begins again at the first address.
    if (!reconnecting_) {
        if (!begin()) {
            why = error_;
            return -1;
        }
        reconnecting_ = true;
    }
    switch (step()) {
    case Status::Connecting: why = "connecting to " + address_.host + " port " + address_.port; return -1;
    case Status::Failed:
        reconnecting_ = false;
        why = error_;
        return -1;
    case Status::Connected: break;
    }
    reconnecting_ = false;
    return take_socket();
}

TcpConnector::Status TcpConnector::step() {
    // No socket means that nothing was started, that the last address failed, or that the socket
    // has been taken.
    if (fd_ < 0) return connected_ ? Status::Connected : Status::Failed;
    if (!connected_) {
        pollfd p{fd_, POLLOUT, 0};
        // A timeout of 0 only looks, so the caller's loop is not held up.
        int r = ::poll(&p, 1, 0);
        if (r > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            // Writable means only that the attempt is over; SO_ERROR tells whether it succeeded,
            // with 0 for a connection made.
            if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0) {
                connected_ = true;
            } else {
                last_reason_ = std::strerror(err);
                // Connecting is the answer even if the next address connects at once; the step
                // after this one then reports Connected.
                return start_attempt() ? Status::Connecting : Status::Failed;
            }
        } else if (std::chrono::steady_clock::now() >= deadline_) {
            long long ms = attempt_timeout_.count();
            // Whole seconds are written as such: 10000 gives "10 seconds", 1500 gives "1500 ms".
            last_reason_ = "no answer within " +
                           (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " seconds");
            return start_attempt() ? Status::Connecting : Status::Failed;
        } else {
            return Status::Connecting;
        }
    }
    return Status::Connected;
}

std::chrono::milliseconds TcpConnector::time_left() const {
    // Rounded up, because a remainder of 0.4 ms cut to 0 would make connect_tcp's poll return at
    // once, over and over, until the deadline. A deadline already past gives 0, since a negative
    // timeout would make poll wait forever.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

int TcpConnector::take_socket() {
    if (!connected_ || fd_ < 0) return -1;
    int fd = fd_;
    // Forgetting the descriptor hands it over: the destructor and later attempts would otherwise
    // close the caller's socket.
    fd_ = -1;
    connected_ = false;
    // Keystrokes go out as typed, not gathered; a peer that vanishes without
    // a word is found out in the end; what a peer does not read holds the
    // sender up after send_buffer_bytes, as a serial line's flow control
    // would, rather than after the megabytes the kernel would queue. Urgent
    // data stays in the stream: a telnet server marks a flush of its
    // program's output with IAC DM sent urgent, and out of line the kernel
    // would take one of its two bytes away, leaving the other drawn as data.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int sndbuf = send_buffer_bytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    return fd;
}

int connect_tcp(const NetAddress& address, std::string& error, std::chrono::milliseconds attempt_timeout) {
    TcpConnector c(address, attempt_timeout);
    return connect_tcp(c, error);
}

// The connector stays with the caller, addresses and all, so it can serve reconnect_step
// afterwards.
int connect_tcp(TcpConnector& c, std::string& error) {
    if (!c.resolve() || !c.begin()) {
        error = c.error();
        return -1;
    }
    for (;;) {
        TcpConnector::Status s = c.step();
        if (s == TcpConnector::Status::Connected) return c.take_socket();
        if (s == TcpConnector::Status::Failed) {
            error = c.error();
            return -1;
        }
        // The socket is asked for on each round, since step may have moved on to another address.
        // What poll returns does not matter: step looks for itself, and an early wake-up only
        // costs one more round.
        pollfd p{c.fd(), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(c.time_left().count()));
    }
}

}  // namespace host::serterm
