/*
 * Fits an ssh session to the calls of a transport. open() logs in once and keeps the target, the
 * options and the connector, with which reopen() later makes a new session in small steps.
 * read_some() is where the end of a session is noticed. An ended connection_ is kept for its last
 * words until a new one replaces it; it can be null only while closed_ is set, so closed_ is
 * tested before it is used.
 */
#include "host/serterm/line/ssh.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace host::serterm {

std::unique_ptr<Line> open_ssh_line(const LineAddress& address, const SshOptions& options, std::string& error) {
    std::unique_ptr<SshTransport> t = SshTransport::open({address.target, address.network}, options, error);
    return t ? std::make_unique<Line>(std::move(t)) : nullptr;
}

std::unique_ptr<SshTransport> SshTransport::open(const SshTarget& target, SshOptions options, std::string& error) {
    std::unique_ptr<SshTransport> line(new SshTransport);
    line->name_ = "ssh:" + target.text();
    line->target_ = target;
    line->options_ = options;
    // The kept copy loses its prompt before the local one is put into options: that one dies when
    // this function returns, and a reconnection must not ask on a screen in use.
    line->options_.prompt = nullptr;
    TerminalPrompt prompt;  // only while logging in, before the screen is taken
    if (!options.prompt) options.prompt = &prompt;
    line->connector_ = std::make_unique<TcpConnector>(target.net, options.timeout);
    if (!options.identity.empty() && access(options.identity.c_str(), R_OK) != 0) {
        error = "--identity " + options.identity + ": " + std::strerror(errno);
        return nullptr;
    }
    int fd = connect_tcp(*line->connector_, error);
    // open_on() owns fd from here, on failure too, so it is not closed here. Without a descriptor
    // connection_ stays null and the branch below reports the connector's error.
    if (fd >= 0) line->connection_ = SshConnection::open_on(fd, target, options, error);
    if (!line->connection_ || !line->watch(error)) {
        error = line->name_ + ": " + error;
        return nullptr;
    }
    return line;
}

bool SshTransport::watch(std::string& error) {
    // A duplicate, because libssh closes the original itself and one number must not have two
    // owners. Both stand for the same socket, so waiting on either is the same. A new connection_
    // needs a new duplicate.
    fd_.reset(fcntl(connection_->fd(), F_DUPFD_CLOEXEC, 0));
    if (fd_.valid()) return true;
    error = std::strerror(errno);
    return false;
}

bool SshTransport::reopen(std::string& why) {
    if (!closed_) return true;
    auto now = std::chrono::steady_clock::now();
    // Within the wait the last refusal is given again without touching the network. The wait
    // counts from before the login began: one that took 3 seconds to be refused leaves 7 of the
    // 10.
    if (now < next_login_) {
        why = last_refusal_;
        return false;
    }
    int fd = connector_->reconnect_step(why);
    if (fd < 0) return false;
    std::unique_ptr<SshConnection> again = SshConnection::open_on(fd, target_, options_, why);
    if (!again) {
        // A server that answers but does not let us in is not asked again at once.
        next_login_ = now + login_retry;
        last_refusal_ = why;
        return false;
    }
    connection_ = std::move(again);
    if (!watch(why)) {
        // closed_ is still set, so the next call starts over; ended() and end_report() allow for
        // the null pointer.
        connection_.reset();
        return false;
    }
    reopened();
    return true;
}

std::string SshTransport::ended(int) { return connection_ ? connection_->ended() : std::string("session ended"); }

ReadResult SshTransport::read_some(std::span<uint8_t> buf) {
    if (closed_) return {ReadStatus::Closed, 0};
    SshConnection::Read r = connection_->read(buf);
    switch (r.status) {
    case SshConnection::Status::Data: return {ReadStatus::Data, r.count};
    case SshConnection::Status::Empty: return {ReadStatus::Empty, 0};
    case SshConnection::Status::Closed: break;
    }
    end(0);
    return {ReadStatus::Closed, 0};
}

size_t SshTransport::write_some(std::span<const uint8_t> bytes) {
    if (closed_) return 0;
    return connection_->write(bytes);
}

bool SshTransport::write_all(std::span<const uint8_t> bytes, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // The timeout bounds a stall, not the whole write: whatever is taken starts it afresh. True
    // means that libssh took all the bytes, though some may still wait for the socket.
    Clock::time_point stall_since = Clock::now();
    while (!bytes.empty()) {
        if (closed_ || connection_->closed()) return false;
        size_t n = write_some(bytes);
        if (n) {
            bytes = bytes.subspan(n);
            stall_since = Clock::now();
            continue;
        }
        long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stall_since).count();
        // With a timeout of 1000, 300 ms waited leave 700, and 1200 leave 0. Without the clamp
        // that would be -200, which poll takes as no limit.
        int left = timeout_ms < 0 ? -1 : static_cast<int>(std::max<long long>(0, timeout_ms - waited));
        if (left == 0) return false;
        // A shut window opens with a message from the server; a full socket
        // with room in it.
        short events = static_cast<short>(POLLIN | (connection_->output_pending() ? POLLOUT : 0));
        // POLLOUT is in the events only with output pending; otherwise a socket with room would
        // end each poll at once and the loop would spin on a shut window.
        pollfd p{fd(), events, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
        if (p.revents & POLLOUT) connection_->flush();
    }
    return true;
}

bool SshTransport::output_pending() const { return !closed_ && connection_->output_pending(); }

void SshTransport::send_pending() {
    if (!closed_) connection_->flush();
}

bool SshTransport::input_pending() const { return !closed_ && connection_->input_pending(); }

void SshTransport::apply_text_area(uint16_t cols, uint16_t rows) {
    // Kept even while closed, so that the next login opens its terminal at the current size.
    options_.cols = cols;
    options_.rows = rows;
    if (!closed_) connection_->resize(cols, rows);
}

std::string SshTransport::end_report() const {
    if (!closed_) return {};
    if (connection_ && connection_->exit_status() == 0) return {};
    return error_;
}

}  // namespace host::serterm
