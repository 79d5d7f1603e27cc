/*
 * Fits a TelnetProtocol between a line and its TCP transport. Received bytes pass through the
 * protocol, which hands up data and queues answers; transmit sends that queue down together with
 * the encoded typed bytes. The filter keeps its own copy of the line format, modem control and
 * text area, because restart replaces the protocol object and must tell the new one what the old
 * one knew.
 */
#include "host/serterm/line/telnet_filter.h"

#include "host/serterm/line/tcp.h"
#include "pc/uart.h"

namespace host::serterm {

ComPortFormat com_port_format(LineFormat format) {
    ComPortFormat f;
    TermiosFormat tf;
    std::string ignored;
    // When no standard speed can be found, the baud rate keeps the default of ComPortFormat.
    if (termios_format(format, tf, ignored)) f.baud = tf.bps;
    using Parity = pc::uart::DataFormat::Parity;
    pc::uart::DataFormat d = pc::uart::decode_line_control(format.line_control);
    f.data_size = d.data_bits;
    // The long stop bit depends on the data bits: 1.5 with 5 of them, otherwise 2.
    f.stop_size = !d.long_stop ? ComPortFormat::one : d.data_bits == 5 ? ComPortFormat::one_and_a_half : ComPortFormat::two;
    switch (d.parity) {
    case Parity::none: f.parity = ComPortFormat::none; break;
    case Parity::odd: f.parity = ComPortFormat::odd; break;
    case Parity::even: f.parity = ComPortFormat::even; break;
    case Parity::mark: f.parity = ComPortFormat::mark; break;
    case Parity::space: f.parity = ComPortFormat::space; break;
    }
    return f;
}

TelnetFilter::TelnetFilter(LineFormat format, uint16_t cols, uint16_t rows)
    : format_(format), cols_(cols), rows_(rows) {
    restart();
}

void TelnetFilter::restart() {
    telnet_ = std::make_unique<TelnetProtocol>(cols_, rows_);
    telnet_->set_com_format(com_port_format(format_));
    // Skipped until a first apply_modem_control, so that no made-up state of DTR and RTS is taken
    // as the starting point.
    if (modem_control_)
        telnet_->set_modem_control(*modem_control_ & pc::uart::mcr_dtr, *modem_control_ & pc::uart::mcr_rts);
    telnet_->start();
    // A new protocol has not agreed to COM-PORT yet, so a speed shown for the old connection is
    // counted as gone.
    note_description();
}

void TelnetFilter::note_description() {
    // Counts only a switch between agreed and not agreed, so calling it after every receive is
    // cheap and raises no false changes.
    if (telnet_->com_port_on() == com_port_described_) return;
    com_port_described_ = telnet_->com_port_on();
    ++description_changes_;
}

std::string TelnetFilter::description() const {
    if (!telnet_->com_port_on()) return {};
    TermiosFormat tf;
    std::string ignored;
    return termios_format(format_, tf, ignored) ? " " + tf.summary : std::string();
}

size_t TelnetFilter::receive(std::span<const uint8_t> in, DataRoom& up) {
    size_t used = telnet_->receive(in, up);
    note_description();
    return used;
}

size_t TelnetFilter::transmit(std::span<const uint8_t> from_above, DataRoom& down) {
    // Answers first, then what is typed, as it fits behind them.
    auto drain = [&] {
        std::span<const uint8_t> out = telnet_->output();
        // Only what found room below is removed; the rest stays queued, in order, for the next
        // call.
        telnet_->output_sent(down.put(out));
    };
    drain();
    // Draining first makes room in the queue for typed bytes. The count is of bytes taken from
    // above, not of the possibly longer encoded form.
    size_t taken = from_above.empty() ? 0 : telnet_->send(from_above);
    drain();
    return taken;
}

void TelnetFilter::apply_format(LineFormat format) {
    format_ = format;
    telnet_->set_com_format(com_port_format(format));
}

void TelnetFilter::apply_modem_control(uint8_t modem_control) {
    modem_control_ = modem_control;
    telnet_->set_modem_control(modem_control & pc::uart::mcr_dtr, modem_control & pc::uart::mcr_rts);
}

void TelnetFilter::apply_text_area(uint16_t cols, uint16_t rows) {
    cols_ = cols;
    rows_ = rows;
    telnet_->set_window_size(cols, rows);
}

std::unique_ptr<Line> open_telnet_line(const NetAddress& address, LineFormat format, uint16_t cols, uint16_t rows,
                                       std::string& error, std::chrono::milliseconds attempt_timeout) {
    std::unique_ptr<TcpTransport> tcp = TcpTransport::open(address, "telnet", error, attempt_timeout);
    if (!tcp) return nullptr;
    auto line = std::make_unique<Line>(std::move(tcp));
    // The line owns both the transport and the filter from here on.
    line->push_filter(std::make_unique<TelnetFilter>(format, cols, rows));
    return line;
}

}  // namespace host::serterm
