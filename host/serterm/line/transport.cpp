#include "host/serterm/line/transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::serterm {

Transport::~Transport() = default;

std::string Transport::ended(int err) { return err ? std::string(std::strerror(err)) : std::string("line hung up"); }

void Transport::end(int err) {
    closed_ = true;
    close_fd();
    state_ = ended(err);
    error_ = name_ + ": " + state_;
}

void Transport::fail(const std::string& state) {
    closed_ = true;
    close_fd();
    state_ = state;
    error_ = name_ + ": " + state_;
}

void Transport::reopened() {
    closed_ = false;
    write_failed_ = false;
    state_.clear();
    error_.clear();
}

bool Transport::apply_format(LineFormat, std::string&) { return true; }

bool Transport::reopen(std::string& why) {
    why = name_ + " cannot be opened again";
    return false;
}

std::string Transport::end_report() const {
    if (!closed_) return {};
    return error_.empty() ? name_ + ": the line has ended" : error_;
}

ReadResult Transport::read_some(std::span<uint8_t> buf) {
    if (closed_) return {ReadStatus::Closed, 0};
    if (buf.empty()) return {ReadStatus::Empty, 0};
    for (;;) {
        ssize_t n = ::read(fd(), buf.data(), buf.size());
        if (n > 0) return {ReadStatus::Data, static_cast<size_t>(n)};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {ReadStatus::Empty, 0};
        // 0 (end of file) or an error: on a pseudo-terminal EIO once the far
        // side has closed and every byte it wrote has been read.
        int err = n < 0 ? errno : 0;
        if (err == EIO) err = 0;
        end(err);
        return {ReadStatus::Closed, 0};
    }
}

size_t Transport::write_some(std::span<const uint8_t> bytes) {
    if (closed_ || bytes.empty()) return 0;
    for (;;) {
        ssize_t n = ::write(fd(), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        // EAGAIN: full for now. Other errors: the line is ending; bytes it
        // received may still wait, so it is closed by read_some, not here.
        if (errno != EAGAIN && errno != EWOULDBLOCK) write_failed_ = true;
        return 0;
    }
}

bool Transport::write_all(std::span<const uint8_t> bytes, int timeout_ms) {
    while (!bytes.empty()) {
        if (closed_) return false;
        size_t n = write_some(bytes);
        if (n) {
            bytes = bytes.subspan(n);
            continue;
        }
        pollfd p{fd(), POLLOUT, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

}  // namespace host::serterm
