#include "host/serterm/transfer/zmodem_send.h"


namespace host::serterm::transfer {

using namespace zmodem;

ZmodemSender::ZmodemSender(FileSource& source, Timing timing, Millis now)
    : Transfer(timing, now), source_(source), started_(now) {
    encoder_.escape_controls(false);
    encoder_.hex_header(out_, Header::at(ZRQINIT, 0));
    restart_clock();
}

Progress ZmodemSender::progress() const {
    return {file_.name, file_open_ ? offset_ : 0, file_open_ ? std::optional<uint64_t>(file_.size) : std::nullopt,
            files_done_};
}

std::string ZmodemSender::stop_summary(std::string_view why) const {
    std::string text(why);
    if (file_open_) text += ": " + file_.name + " at " + std::to_string(acked_) + " of " + std::to_string(file_.size) + " bytes";
    if (files_done_) text += "; sent before: " + done_list_;
    return text;
}

size_t ZmodemSender::on_receive(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!running()) return i;
        switch (decoder_.push(bytes[i])) {
        case Decoder::Event::header: on_header(); break;
        case Decoder::Event::cancel:
            finish(Outcome::cancelled_far, stop_summary("cancelled by the receiver"));
            return i + 1;
        default: break;  // damaged answers are asked for again by the timeout
        }
    }
    if (running()) produce();
    return bytes.size();
}

void ZmodemSender::on_advance() {
    if (now_ >= deadline_) resend();
    if (running()) produce();
}

void ZmodemSender::resend() {
    if (phase_ == Phase::starting ? now_ - started_ >= timing_.start_wait : ++errors_ > timing_.retries) {
        finish(Outcome::failed, stop_summary(phase_ == Phase::starting ? "failed: no receiver answered"
                                                                       : "failed: no answer from the receiver"));
        return;
    }
    restart_clock();
    switch (phase_) {
    case Phase::starting: encoder_.hex_header(out_, Header::at(ZRQINIT, 0)); break;
    case Phase::offering: offer_file(); break;
    case Phase::sending:
    case Phase::waiting_ack:
        // The answer to a ZCRCW or a ZCRCQ was lost: ask once more where the
        // receiver is, with an empty subpacket that wants an answer.
        out_.clear();
        header(Header::at(ZDATA, offset_));
        encoder_.subpacket(out_, {}, ZCRCW, crc32_);
        phase_ = Phase::waiting_ack;
        break;
    case Phase::ending_file:
        // A receiver that lost the data before ZEOF passes over a ZEOF from
        // the wrong place and waits: send again from the last place it is
        // known to hold.
        go_to(std::max(acked_, last_position_asked_));
        break;
    case Phase::ending:
        // Every file was taken (each answered with ZRINIT): a receiver that
        // has gone without answering ZFIN loses nothing.
        if (errors_ > 2) return finish(Outcome::done, "sent " + done_list_);
        encoder_.hex_header(out_, Header::at(ZFIN, 0));
        break;
    }
}

void ZmodemSender::fail_source() {
    finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(source_.error())));
}

void ZmodemSender::next_file() {
    file_open_ = false;
    if (!source_.next(file_)) {
        if (!source_.error().empty()) return fail_source();
        phase_ = Phase::ending;
        encoder_.hex_header(out_, Header::at(ZFIN, 0));
        return;
    }
    file_open_ = true;
    eof_sent_ = false;
    ahead_at_ = ahead_len_ = 0;
    offset_ = acked_ = last_position_asked_ = 0;
    offer_file();
}

void ZmodemSender::offer_file() {
    phase_ = Phase::offering;
    std::string packet = announcement(file_, source_.files_left() + 1, source_.bytes_left());
    if (out_.room() < Encoder::header_room + Encoder::subpacket_room(packet.size())) out_.clear();
    header(Header::flags(ZFILE, ZCBIN));
    encoder_.subpacket(out_, {reinterpret_cast<const uint8_t*>(packet.data()), packet.size()}, ZCRCW, crc32_);
}

void ZmodemSender::go_to(uint64_t position) {
    // What is not yet written is of no use now; the receiver looks for a header.
    out_.clear();
    offset_ = acked_ = last_ack_asked_ = position;
    phase_ = Phase::sending;
    header(Header::at(ZDATA, offset_));
}

void ZmodemSender::on_header() {
    const Header& h = decoder_.header();
    switch (h.type) {
    case ZRINIT:
        // A receiver sends ZRINIT as it starts and again for our ZRQINIT:
        // the second is passed over while a file is offered (the offer is
        // repeated on the timeout), or it would bring a second ZRPOS.
        if (phase_ == Phase::starting) {
            restart_clock();
            uint8_t flags = h.zf0();
            crc32_ = flags & CANFC32;
            streaming_ = (flags & CANFDX) && (flags & CANOVIO);
            receive_buffer_ = h.p[0] | h.p[1] << 8;
            encoder_.escape_controls(flags & ESCCTL);
            next_file();
        } else if (phase_ == Phase::ending_file || (eof_sent_ && phase_ != Phase::offering && phase_ != Phase::ending)) {
            // The receiver has the whole file (a ZEOF still on its way when
            // we went back for a ZRPOS may have brought it there).
            restart_clock();
            ++files_done_;
            bytes_done_ += offset_;
            add_to_list(done_list_, file_.name + " (" + std::to_string(file_.size) + " bytes)");
            errors_ = 0;
            next_file();
        }
        return;
    case ZRPOS:
        if (!file_open_ || phase_ == Phase::starting || phase_ == Phase::ending) return;
        restart_clock();
        // Errors count in a row: a ZRPOS further on than the last means
        // the data between got through.
        if (h.position() > last_position_asked_) errors_ = 0;
        last_position_asked_ = h.position();
        if (phase_ != Phase::offering && ++errors_ > timing_.retries) {
            finish(Outcome::failed, stop_summary("failed after " + std::to_string(timing_.retries) +
                                                 " retries (the receiver kept asking again)"));
            return;
        }
        go_to(h.position());
        return;
    case ZACK:
        if (phase_ != Phase::sending && phase_ != Phase::waiting_ack) return;
        restart_clock();
        if (h.position() > acked_ && h.position() <= offset_) acked_ = h.position(), errors_ = 0;
        if (phase_ == Phase::waiting_ack && h.position() == offset_) {
            // The frame ended with ZCRCW: the next begins with its header.
            phase_ = Phase::sending;
            header(Header::at(ZDATA, offset_));
        }
        return;
    case ZSKIP:
        if (phase_ == Phase::offering || phase_ == Phase::sending || phase_ == Phase::waiting_ack) {
            restart_clock();
            out_.clear();
            next_file();
        }
        return;
    case ZFIN:
        if (phase_ != Phase::ending) return;
        out_.put({reinterpret_cast<const uint8_t*>("OO"), 2});
        finish(Outcome::done, "sent " + done_list_);
        return;
    case ZNAK:
        resend();
        return;
    case ZCHALLENGE:
        encoder_.hex_header(out_, Header{ZACK, h.p});
        return;
    case ZABORT:
    case ZFERR:
    case ZCAN:
        finish(Outcome::cancelled_far, stop_summary("cancelled by the receiver"));
        return;
    default:
        return;
    }
}

std::span<const uint8_t> ZmodemSender::data_at(uint64_t offset) {
    // A whole subpacket from what was read ahead, or a new read from offset
    // (a short one only at the file's end).
    if (offset < ahead_at_ || offset - ahead_at_ + block > ahead_len_) {
        ahead_at_ = offset, ahead_len_ = 0;
        std::optional<size_t> n = source_.read(offset, ahead_);
        read_failed_ = !n;
        if (!n) return {};
        ahead_len_ = *n;
    }
    size_t from = static_cast<size_t>(offset - ahead_at_);
    return std::span<const uint8_t>(ahead_).subspan(from, std::min(block, ahead_len_ - from));
}

void ZmodemSender::produce() {
    while (phase_ == Phase::sending && out_.size() < queued) {
        if (offset_ - acked_ >= window) return;  // a ZACK is awaited
        // The encoder writes at the tail, which a line that took only part of
        // what waited has moved on.
        if (!out_.make_room(Encoder::subpacket_room(block) + Encoder::header_room)) return;
        std::span<const uint8_t> data = data_at(offset_);
        if (read_failed_) return fail_source();
        offset_ += data.size();
        bool last = data.size() < block || offset_ >= file_.size;
        End end = ZCRCG;
        if (last)
            end = ZCRCE;
        else if (!streaming_ || (receive_buffer_ && offset_ - acked_ + block > receive_buffer_))
            end = ZCRCW;
        else if (offset_ - last_ack_asked_ >= ack_every)
            end = ZCRCQ, last_ack_asked_ = offset_;
        encoder_.subpacket(out_, data, end, crc32_);
        restart_clock();
        if (last) {
            header(Header::at(ZEOF, offset_));
            eof_sent_ = true;
            phase_ = Phase::ending_file;
            restart_clock();
        } else if (end == ZCRCW) {
            phase_ = Phase::waiting_ack;
            restart_clock();
        }
    }
}

}  // namespace host::serterm::transfer
