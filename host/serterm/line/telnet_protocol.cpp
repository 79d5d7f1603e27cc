#include "host/serterm/line/telnet_protocol.h"

#include <libtelnet.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace host::serterm {

namespace {

// What we do and what we let the server do; libtelnet refuses the rest.
constexpr telnet_telopt_t option_table[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {telopt_com_port, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// Received bytes go to libtelnet in pieces no longer than this, each only
// when the output buffer has room for the most it can make us answer: every
// sequence that asks for an answer is at least 3 bytes long, and the longest
// answer (WILL COM-PORT and the whole port state behind it) is under 64 bytes.
constexpr size_t piece_bytes = 64;
constexpr size_t max_answer_bytes = 64;
constexpr size_t worst_answer(size_t piece) { return (piece / 3 + 1) * max_answer_bytes; }
static_assert(worst_answer(piece_bytes) <= TelnetProtocol::reply_reserve,
              "a piece's answers fit in the room typed data leaves");

// Whether an option is one of the table's, whose subnegotiations go to libtelnet as they are.
bool taken(uint8_t option) {
    for (const telnet_telopt_t& row : option_table)
        if (row.telopt == option) return true;
    return false;
}

}  // namespace

TelnetProtocol::TelnetProtocol(uint16_t cols, uint16_t rows) : cols_(cols), rows_(rows) {
    telnet_ = telnet_init(option_table, &TelnetProtocol::on_event, 0, this);
    if (!telnet_) throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol() { telnet_free(telnet_); }

void TelnetProtocol::start() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_WILL, telopt_com_port);
}

TelnetProtocol::Received TelnetProtocol::receive(std::span<const uint8_t> in, std::span<uint8_t> data) {
    DataRoom room(data);
    size_t used = receive(in, room);
    return {used, room.size()};
}

size_t TelnetProtocol::receive(std::span<const uint8_t> in, DataRoom& data) {
    size_t used = 0;
    while (used < in.size() && !failed()) {
        // Data bytes are never more than the bytes that carry them.
        size_t piece = std::min({in.size() - used, piece_bytes, data.left()});
        if (piece == 0 || output_room() < worst_answer(piece)) break;
        std::array<uint8_t, piece_bytes> screened;
        screen_subnegotiations(in.subspan(used, piece), screened.data());
        data_ = &data;
        telnet_recv(telnet_, reinterpret_cast<const char*>(screened.data()), piece);
        data_ = nullptr;
        used += piece;
    }
    return used;
}

void TelnetProtocol::screen_subnegotiations(std::span<const uint8_t> in, uint8_t* out) {
    for (size_t i = 0; i < in.size(); ++i) {
        uint8_t b = in[i];
        switch (wire_) {
        case Wire::other: wire_ = b == TELNET_IAC ? Wire::command : Wire::other; break;
        case Wire::command:
            if (b == TELNET_SB) wire_ = Wire::subnegotiated_option;
            else if (b >= TELNET_WILL && b <= TELNET_DONT) wire_ = Wire::negotiated_option;
            else wire_ = Wire::other;  // another command, or IAC IAC: a data byte
            break;
        case Wire::negotiated_option: wire_ = Wire::other; break;
        case Wire::subnegotiated_option:
            if (!taken(b)) b = TELNET_TELOPT_EXOPL;
            wire_ = Wire::other;
            break;
        }
        out[i] = b;
    }
}

bool TelnetProtocol::can_receive() const { return !failed() && output_room() >= worst_answer(piece_bytes); }

size_t TelnetProtocol::send(std::span<const uint8_t> bytes) {
    // How many fit below the reserve, each as the one or two bytes it becomes.
    size_t limit = out_.size() - reply_reserve, len = out_len_, n = 0;
    for (; n < bytes.size(); ++n) {
        uint8_t b = bytes[n];
        size_t need = (b == TELNET_IAC || (b == '\r' && !binary_out_)) ? 2 : 1;
        if (len + need > limit) break;
        len += need;
    }
    const char* p = reinterpret_cast<const char*>(bytes.data());
    if (binary_out_) {
        telnet_send(telnet_, p, n);
        return n;
    }
    // The network virtual terminal's bare carriage return is CR NUL.
    size_t at = 0;
    while (at < n) {
        const void* cr = std::memchr(p + at, '\r', n - at);
        size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) + 1 : n;
        telnet_send(telnet_, p + at, end - at);
        if (cr) telnet_send(telnet_, "", 1);
        at = end;
    }
    return n;
}

void TelnetProtocol::output_sent(size_t n) {
    n = std::min(n, out_len_);
    std::memmove(out_.data(), out_.data() + n, out_len_ - n);
    out_len_ -= n;
}

void TelnetProtocol::set_window_size(uint16_t cols, uint16_t rows) {
    cols_ = cols;
    rows_ = rows;
    send_window_size();
}

void TelnetProtocol::set_com_format(const ComPortFormat& format) {
    format_ = format;
    send_com_format();
}

void TelnetProtocol::set_modem_control(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    if (!dtr_sent_) dtr_sent_ = dtr;  // how they stand: not a change
    if (!rts_sent_) rts_sent_ = rts;
    send_modem_control();
}

void TelnetProtocol::on_event(telnet_t*, telnet_event_t* ev, void* self) {
    static_cast<TelnetProtocol*>(self)->event(*ev);
}

void TelnetProtocol::event(telnet_event_t& ev) {
    switch (ev.type) {
    case TELNET_EV_DATA:
        deliver(reinterpret_cast<const uint8_t*>(ev.data.buffer), ev.data.size);
        break;
    case TELNET_EV_SEND:
        queue(ev.data.buffer, ev.data.size);
        break;
    // The server will (or will no longer) do something: only what the table
    // lets it do is ever reported here.
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
        bool on = ev.type == TELNET_EV_WILL;
        if (ev.neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = on;
        if (ev.neg.telopt == TELNET_TELOPT_SGA) sga_in_ = on;
        if (ev.neg.telopt == TELNET_TELOPT_ECHO) echo_ = on;
        break;
    }
    // The server asks us to do something, or to stop.
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
        bool on = ev.type == TELNET_EV_DO;
        switch (ev.neg.telopt) {
        case TELNET_TELOPT_BINARY: binary_out_ = on; break;
        case TELNET_TELOPT_TTYPE:
            ttype_ = on;
            ttype_next_ = 0;
            break;
        case TELNET_TELOPT_NAWS:
            naws_ = on;
            size_sent_.reset();
            send_window_size();
            break;
        case telopt_com_port:
            com_port_ = on;
            format_sent_.reset();
            send_com_format();
            send_modem_control();
            break;
        default: break;
        }
        break;
    }
    case TELNET_EV_TTYPE:
        if (ev.ttype.cmd == TELNET_TTYPE_SEND && ttype_) {
            // The next name, the last one a second time to mark the end of
            // the list, then from the top again.
            bool repeat = ttype_next_ >= terminal_types.size();
            telnet_ttype_is(telnet_, terminal_types[repeat ? terminal_types.size() - 1 : ttype_next_]);
            ttype_next_ = repeat ? 0 : ttype_next_ + 1;
        }
        break;
    case TELNET_EV_COMPRESS:
        // Never with the markers screened out; should the library start
        // inflating all the same, the connection ends rather than take it.
        if (ev.compress.state && error_.empty()) error_ = "the telnet server compresses its stream, which was refused";
        break;
    case TELNET_EV_ERROR:
        if (error_.empty()) error_ = std::string("telnet protocol error: ") + (ev.error.msg ? ev.error.msg : "");
        break;
    default:
        // Go-aheads and other commands, the server's answers and reports on
        // the COM port, and warnings about sequences libtelnet could not make
        // sense of: nothing to do.
        break;
    }
}

void TelnetProtocol::deliver(const uint8_t* bytes, size_t n) {
    if (!data_) return;  // data only ever comes from receive()
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (after_cr_ && b == 0 && !binary_in_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = b == '\r';
        if (!data_->put(b)) {
            if (error_.empty()) error_ = "telnet protocol error: more data than the bytes that carried it";
            return;
        }
    }
}

void TelnetProtocol::queue(const char* bytes, size_t n) {
    if (failed()) return;
    if (n > output_room()) {
        // Only a server that never reads while it keeps asking gets here.
        error_ = "the telnet server does not read the replies it asks for";
        return;
    }
    std::memcpy(out_.data() + out_len_, bytes, n);
    out_len_ += n;
}

void TelnetProtocol::send_window_size() {
    if (!naws_) return;
    std::pair<uint16_t, uint16_t> size{cols_, rows_};
    if (size_sent_ == size) return;
    const char value[4] = {static_cast<char>(cols_ >> 8), static_cast<char>(cols_ & 0xFF),
                           static_cast<char>(rows_ >> 8), static_cast<char>(rows_ & 0xFF)};
    telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, value, sizeof value);
    size_sent_ = size;
}

void TelnetProtocol::com_port_command(uint8_t command, std::span<const uint8_t> value) {
    char buf[8] = {static_cast<char>(command)};
    std::memcpy(buf + 1, value.data(), std::min(value.size(), sizeof buf - 1));
    telnet_subnegotiation(telnet_, telopt_com_port, buf, 1 + std::min(value.size(), sizeof buf - 1));
}

void TelnetProtocol::send_com_format() {
    if (!com_port_ || !format_) return;
    const ComPortFormat& f = *format_;
    const ComPortFormat* sent = format_sent_ ? &*format_sent_ : nullptr;
    if (!sent || sent->baud != f.baud) {
        const uint8_t baud[4] = {static_cast<uint8_t>(f.baud >> 24), static_cast<uint8_t>(f.baud >> 16),
                                 static_cast<uint8_t>(f.baud >> 8), static_cast<uint8_t>(f.baud)};
        com_port_command(com_port::set_baudrate, baud);
    }
    if (!sent || sent->data_size != f.data_size) com_port_command(com_port::set_datasize, {&f.data_size, 1});
    if (!sent || sent->parity != f.parity) com_port_command(com_port::set_parity, {&f.parity, 1});
    if (!sent || sent->stop_size != f.stop_size) com_port_command(com_port::set_stopsize, {&f.stop_size, 1});
    format_sent_ = f;
}

void TelnetProtocol::send_modem_control() {
    if (!com_port_) return;
    if (dtr_ && dtr_ != dtr_sent_) {
        uint8_t v = *dtr_ ? com_port::dtr_on : com_port::dtr_off;
        com_port_command(com_port::set_control, {&v, 1});
        dtr_sent_ = dtr_;
    }
    if (rts_ && rts_ != rts_sent_) {
        uint8_t v = *rts_ ? com_port::rts_on : com_port::rts_off;
        com_port_command(com_port::set_control, {&v, 1});
        rts_sent_ = rts_;
    }
}

}  // namespace host::serterm
