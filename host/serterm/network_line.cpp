/*
 * Carries a serial line's bytes over a TCP socket, either untouched or through a telnet protocol
 * object placed between socket and caller. On the telnet side received bytes go from recv into
 * raw_, through receive() and into the caller's buffer, while everything to be sent is queued in
 * the protocol and leaves through send_pending(). Settings are stored as well as forwarded, so
 * start_protocol() can set up a fresh protocol with them after a reconnection.
 */
#include "host/serterm/network_line.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/uart.h"

namespace host::serterm {

// Takes the line-control byte apart by its bits. For 0x1B the low two bits give 8 data bits, a
// clear bit 2 gives one stop bit, and bits 3 and 4 select even parity; 0x2B has bit 5 instead of
// bit 4, which makes it mark parity.
ComPortFormat com_port_format(LineFormat format) {
    ComPortFormat f;
    TermiosFormat tf;
    std::string ignored;
    if (termios_format(format, tf, ignored)) f.baud = tf.bps;
    uint8_t lcr = format.line_control;
    f.data_size = static_cast<uint8_t>(5 + (lcr & 3));
    f.stop_size = !(lcr & 0x04) ? ComPortFormat::one : f.data_size == 5 ? ComPortFormat::one_and_a_half
                                                                        : ComPortFormat::two;
    if (!(lcr & 0x08)) f.parity = ComPortFormat::none;
    else if (lcr & 0x20) f.parity = (lcr & 0x10) ? ComPortFormat::space : ComPortFormat::mark;  // stick parity
    else f.parity = (lcr & 0x10) ? ComPortFormat::even : ComPortFormat::odd;
    return f;
}

// ---- TcpLine ----

bool TcpLine::connect(const NetAddress& address, std::string_view scheme, std::string& error,
                      std::chrono::milliseconds attempt_timeout) {
    connector_ = std::make_unique<TcpConnector>(address, attempt_timeout);
    int fd = connect_tcp(*connector_, error);
    if (fd < 0) return false;
    fd_.reset(fd);
    name_ = std::string(scheme) + ":" + address.text();
    return true;
}

std::string TcpLine::reopen_target() const { return connector_->address().text(); }

// reconnecting_ remembers between calls that begin() has been done. A failed attempt clears it, so
// the next call begins a new one.
bool TcpLine::reopen(std::string& why) {
    if (!closed_) return true;
    if (!reconnecting_) {
        if (!connector_->begin()) {
            why = connector_->error();
            return false;
        }
        reconnecting_ = true;
    }
    switch (connector_->step()) {
    case TcpConnector::Status::Connecting:
        why = "connecting to " + connector_->address().host + " port " + connector_->address().port;
        return false;
    case TcpConnector::Status::Failed:
        reconnecting_ = false;
        why = connector_->error();
        return false;
    case TcpConnector::Status::Connected: break;
    }
    reconnecting_ = false;
    // The new socket must be in fd_ before connected_again(), where a telnet line starts its
    // negotiation and sends on fd() straight away. reopened() also comes first, since
    // send_pending() does nothing while closed_ is set.
    fd_.reset(connector_->take_socket());
    reopened();
    connected_again();
    return true;
}

std::unique_ptr<TcpLine> TcpLine::open(const NetAddress& address, std::string& error,
                                       std::chrono::milliseconds attempt_timeout) {
    std::unique_ptr<TcpLine> line(new TcpLine);
    if (!line->connect(address, "tcp", error, attempt_timeout)) return nullptr;
    return line;
}

std::string TcpLine::ended(int err) {
    return err ? std::string(std::strerror(err)) : std::string("connection closed by the remote host");
}

size_t TcpLine::write_some(std::span<const uint8_t> bytes) {
    if (closed_ || bytes.empty()) return 0;
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
        ssize_t n = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        // Full for now, or the connection is ending: read_some reports that.
        return 0;
    }
}

// ---- TelnetLine ----

std::unique_ptr<TelnetLine> TelnetLine::open(const NetAddress& address, LineFormat format, uint16_t cols,
                                             uint16_t rows, std::string& error,
                                             std::chrono::milliseconds attempt_timeout) {
    std::unique_ptr<TelnetLine> line(new TelnetLine);
    line->format_ = format;
    line->cols_ = cols;
    line->rows_ = rows;
    if (!line->connect(address, "telnet", error, attempt_timeout)) return nullptr;
    line->start_protocol();
    return line;
}

// Drops what belonged to the old connection, unread raw bytes and the noted end included, then
// hands over the stored settings before start(). Modem control is left out until
// apply_modem_control() has been called once.
void TelnetLine::start_protocol() {
    telnet_ = std::make_unique<TelnetProtocol>(cols_, rows_);
    raw_pos_ = raw_len_ = 0;
    at_end_ = send_failed_ = false;
    end_error_ = 0;
    telnet_->set_com_format(com_port_format(format_));
    if (modem_control_)
        telnet_->set_modem_control(*modem_control_ & pc::uart::mcr_dtr, *modem_control_ & pc::uart::mcr_rts);
    telnet_->start();
    send_pending();
}

void TelnetLine::connected_again() {
    start_protocol();
    note_description();
}

// Counts only a real change of the COM-PORT state, so it can be called after every read.
void TelnetLine::note_description() {
    if (telnet_->com_port_on() == com_port_described_) return;
    com_port_described_ = telnet_->com_port_on();
    ++description_changes_;
}

std::string TelnetLine::describe() const {
    if (closed_ || !telnet_->com_port_on()) return name_;
    TermiosFormat tf;
    std::string ignored;
    return termios_format(format_, tf, ignored) ? name_ + " " + tf.summary : name_;
}

// Sends until the protocol's queue is empty or the socket is full. A partial send removes just the
// n bytes taken, and the rest stay in order for the next call.
void TelnetLine::send_pending() {
    if (closed_) return;
    for (;;) {
        std::span<const uint8_t> out = telnet_->output();
        if (out.empty()) return;
        // Output to a peer that has gone is marked as sent to empty the queue; left there, it
        // could hold back received bytes that need answers.
        if (send_failed_) {
            telnet_->output_sent(out.size());
            return;
        }
        ssize_t n = ::send(fd(), out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            telnet_->output_sent(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The peer has gone: nothing more can be sent, and what it sent before
        // it went is still read, up to the end the read side reports.
        send_failed_ = true;
    }
}

bool TelnetLine::output_pending() const { return !closed_ && !send_failed_ && !telnet_->output().empty(); }

// New bytes are wanted only once raw_ is used up, because the next recv writes from its start.
bool TelnetLine::wants_input() const { return !closed_ && raw_pos_ == raw_len_ && !at_end_; }

// Bytes already in raw_ no longer make the socket readable, so a caller waiting on the socket
// alone would miss them.
bool TelnetLine::input_pending() const {
    if (closed_) return false;
    if (at_end_ || telnet_->failed()) return true;  // the end is to be reported
    return raw_pos_ < raw_len_ && telnet_->can_receive();
}

ReadResult TelnetLine::read_some(std::span<uint8_t> buf) {
    if (closed_) return {ReadStatus::Closed, 0};
    if (buf.empty()) return {ReadStatus::Empty, 0};
    send_pending();
    if (raw_pos_ == raw_len_ && !at_end_) {
        size_t want = std::min(buf.size(), raw_.size());
        ssize_t n;
        do {
            n = ::recv(fd(), raw_.data(), want, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            raw_pos_ = 0;
            raw_len_ = static_cast<size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            at_end_ = true;
            // An orderly close (n is 0) leaves 0 here, for which ended() has a text of its own.
            end_error_ = n < 0 ? errno : 0;
        }
    }
    TelnetProtocol::Received r =
        telnet_->receive(std::span<const uint8_t>(raw_.data() + raw_pos_, raw_len_ - raw_pos_), buf);
    // receive() may stop early; what it did not use is offered again on the next call.
    raw_pos_ += r.used;
    note_description();
    send_pending();
    if (telnet_->failed()) {
        closed_ = true;
        close_fd();
        state_ = telnet_->error();
        error_ = name_ + ": " + state_;
        return {ReadStatus::Closed, 0};
    }
    if (r.data > 0) return {ReadStatus::Data, r.data};
    if (at_end_ && raw_pos_ == raw_len_) {
        end(end_error_);
        return {ReadStatus::Closed, 0};
    }
    return {ReadStatus::Empty, 0};
}

// The first send_pending() makes room in the queue, the second pushes out what was just added. The
// result counts bytes the protocol took, which may still be waiting for the socket.
size_t TelnetLine::write_some(std::span<const uint8_t> bytes) {
    if (closed_ || send_failed_ || bytes.empty()) return 0;
    send_pending();
    size_t n = telnet_->send(bytes);
    send_pending();
    return n;
}

// A closed line just keeps the format, which start_protocol() passes on after a reconnection.
bool TelnetLine::apply_format(LineFormat format, std::string&) {
    format_ = format;
    if (closed_) return true;
    telnet_->set_com_format(com_port_format(format));
    send_pending();
    return true;
}

void TelnetLine::apply_modem_control(uint8_t modem_control) {
    modem_control_ = modem_control;
    if (closed_) return;
    telnet_->set_modem_control(modem_control & pc::uart::mcr_dtr, modem_control & pc::uart::mcr_rts);
    send_pending();
}

void TelnetLine::apply_text_area(uint16_t cols, uint16_t rows) {
    cols_ = cols;
    rows_ = rows;
    if (closed_) return;
    telnet_->set_window_size(cols, rows);
    send_pending();
}

}  // namespace host::serterm
