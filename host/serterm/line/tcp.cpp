/*
 * Carries a line's bytes over a TCP socket. Opening waits for a TcpConnector to connect and takes
 * over its socket; the connector is kept, so that a later reopen can step through the addresses
 * already looked up, without waiting. Writing hands over what the kernel accepts and leaves the
 * rest to the caller.
 */
#include "host/serterm/line/tcp.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace host::serterm {

std::unique_ptr<TcpTransport> TcpTransport::open(const NetAddress& address, std::string_view scheme,
                                                 std::string& error, std::chrono::milliseconds attempt_timeout) {
    std::unique_ptr<TcpTransport> t(new TcpTransport);
    t->connector_ = std::make_unique<TcpConnector>(address, attempt_timeout);
    int fd = connect_tcp(*t->connector_, error);
    if (fd < 0) return nullptr;
    t->fd_.reset(fd);
    t->name_ = std::string(scheme) + ":" + address.text();
    return t;
}

std::string TcpTransport::reopen_target() const { return connector_->address().text(); }

bool TcpTransport::reopen(std::string& why) {
    // Asking again while the connection is open is harmless: no second attempt is started.
    if (!closed_) return true;
    int fd = connector_->reconnect_step(why);
    if (fd < 0) return false;
    fd_.reset(fd);
    reopened();
    return true;
}

std::string TcpTransport::ended(int err) {
    // An error of 0 has no errno text of its own, so it gets fixed words.
    return err ? std::string(std::strerror(err)) : std::string("connection closed by the remote host");
}

size_t TcpTransport::write_some(std::span<const uint8_t> bytes) {
    if (closed_ || bytes.empty()) return 0;
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
        ssize_t n = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        // Full for now, or the connection is ending: read_some reports that.
        if (errno != EAGAIN && errno != EWOULDBLOCK) write_failed_ = true;
        return 0;
    }
}

}  // namespace host::serterm
