/*
 * Turns the decoder's events into sink writes and answers to the sender. on_receive feeds the
 * bytes in, on_header acts on each header and on_data on each subpacket, with phase_ telling
 * on_data what the subpacket is, since the decoder reports them alike. Within a file, offset_
 * moves on only once the sink has taken the data; it is the position ZRPOS asks for and the one
 * ZDATA and ZEOF must match. file_open_ is true between a successful begin on the sink and the one
 * end_received that closes it. errors_, starts_ and chatter_ bound a sender that gets nowhere and
 * are cleared by progress.
 */
#include "host/serterm/transfer/zmodem_receive.h"


namespace host::serterm::transfer {

using namespace zmodem;

namespace {

// The ZRQINIT a sender begins with is answered at once; a receiver started
// by hand speaks first after this long.
constexpr Millis first_wait = 1000;
// After ZFIN, how long the sender's "OO" is waited for.
constexpr Millis over_wait = 1000;

}  // namespace

ZmodemReceiver::ZmodemReceiver(FileSink& sink, Timing timing, Millis now) : Transfer(timing, now), sink_(sink) {
    encoder_.escape_controls(false);
    deadline_ = now + first_wait;
}

// The base destructor could no longer reach this override, so a file still open is ended here.
ZmodemReceiver::~ZmodemReceiver() { abandon_file(); }

Progress ZmodemReceiver::progress() const { return {name_, offset_, size_, files_done_}; }

void ZmodemReceiver::abandon_file() {
    if (!file_open_) return;
    // Cleared before the sink is called, so a second call finds nothing to end.
    file_open_ = false;
    end_received(sink_, false, name_);
}

std::string ZmodemReceiver::done_summary() const {
    return files_done_ ? "received " + done_list_ : "received nothing: the sender had no files";
}

std::string ZmodemReceiver::stop_summary(std::string_view why) const {
    return stopped_receiving(why, file_open_, name_, offset_, size_, done_list_);
}

void ZmodemReceiver::send(const Header& h) { encoder_.hex_header(out_, h); }

void ZmodemReceiver::send_zrinit() {
    // The two low bytes stay 0, which ZmodemSender reads as no buffer limit; CANFDX and CANOVIO
    // together let it stream without waiting for a ZACK.
    send(Header::flags(ZRINIT, CANFDX | CANOVIO | CANFC32));
}

// Returns how many bytes the transfer used. When it finishes midway the count is short, and the
// rest are not the transfer's.
size_t ZmodemReceiver::on_receive(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!running()) return i;
        uint8_t b = bytes[i];
        if (phase_ == Phase::closing) {
            // The end of the sender's ZFIN header (CR, LF with its eighth
            // bit, XON) is still its own, as is its "OO".
            uint8_t low = b & 0x7f;
            // For example 0x8a masks to 0x0a and is skipped, but only before the first 'O'; after
            // it, the same byte ends the transfer.
            if (overs_ == 0 && (low == '\r' || low == '\n' || low == 0x11 || low == 0x13)) continue;
            if (b != 'O') {
                finish(Outcome::done, done_summary());
                // This byte is not part of the closing, so it is left uncounted: for "O$" the
                // result is 1.
                return i;
            }
            if (++overs_ == 2) {
                finish(Outcome::done, done_summary());
                return i + 1;
            }
            continue;
        }
        if (size_t plain = decoder_.take_plain(bytes.subspan(i))) {
            // The loop's own increment adds the last byte: at i = 10 with 5 taken, i becomes 14
            // here and 15 next.
            i += plain - 1;
            continue;
        }
        switch (decoder_.push(b)) {
        case Decoder::Event::none:
            if (decoder_.garbage() > garbage_limit) {
                decoder_.clear_garbage();
                error("no frame in a megabyte of bytes");
            }
            break;
        case Decoder::Event::header: on_header(); break;
        case Decoder::Event::data: on_data(); break;
        case Decoder::Event::bad_header: error("damaged headers"); break;
        case Decoder::Event::bad_data: error("damaged data"); break;
        case Decoder::Event::cancel:
            finish(Outcome::cancelled_far, stop_summary("cancelled by the sender"));
            return i + 1;
        }
    }
    return bytes.size();
}

void ZmodemReceiver::on_advance() {
    if (now_ < deadline_) return;
    if (phase_ == Phase::closing) {
        finish(Outcome::done, done_summary());
        return;
    }
    if (phase_ == Phase::waiting && starts_ == 0 && files_done_ == 0 && errors_ == 0) {
        // Started by hand: speak first.
        ++starts_;
        send_zrinit();
        restart_clock();
        return;
    }
    error("no answer from the sender");
}

// Counts errors in a row: with 10 retries, the eleventh ends the transfer. Otherwise the half-read
// frame is dropped and the sender is told where to go on, by ZRPOS within a file and by ZRINIT
// before one.
void ZmodemReceiver::error(std::string_view what) {
    if (++errors_ > timing_.retries) {
        finish(Outcome::failed, stop_summary(std::string("failed after ") + std::to_string(timing_.retries) +
                                             " retries (" + std::string(what) + ")"));
        return;
    }
    decoder_.seek();
    if (phase_ == Phase::file)
        send_position();
    else
        send_zrinit();
    restart_clock();
}

bool ZmodemReceiver::chatter() {
    if (++chatter_ <= chatter_limit) return true;
    finish(Outcome::failed, stop_summary("failed: the sender sends frames that lead nowhere"));
    return false;
}

void ZmodemReceiver::on_header() {
    const Header& h = decoder_.header();
    Millis deadline_before = deadline_;
    restart_clock();
    switch (h.type) {
    case ZRQINIT:
        if (file_open_) {
            error("a new start in the middle of a file");
            return;
        }
        if (++starts_ > timing_.retries) {
            finish(Outcome::failed, stop_summary("failed: the sender keeps starting over without sending a file"));
            return;
        }
        phase_ = Phase::waiting;
        send_zrinit();
        return;
    case ZSINIT:
        if (!chatter()) return;
        phase_ = Phase::session_info;
        decoder_.expect_data();
        return;
    case ZFILE:
        if (!chatter()) return;
        if (file_open_) {
            // Our ZRPOS was lost: the sender offers the same file again.
            send_position();
            // Without expect_data the decoder keeps looking for a header, so the repeated
            // announcement is passed over and the sink is not begun twice.
            return;
        }
        phase_ = Phase::file_info;
        decoder_.expect_data();
        return;
    case ZDATA:
        if (!file_open_) {
            if (chatter()) send_zrinit();
            return;
        }
        // Headers carry only the low 32 bits of a position, so offset_ is cut the same way: at
        // 5368709120 the header must say 1073741824.
        if (h.position() != static_cast<uint32_t>(offset_)) {
            error("data from the wrong place");
            return;
        }
        phase_ = Phase::file;
        decoder_.expect_data();
        return;
    case ZEOF:
        if (!file_open_) {
            // The file is in; our ZRINIT was lost.
            if (chatter()) send_zrinit();
            return;
        }
        // An end from before our ZRPOS arrived is passed over: the sender
        // goes back to where we asked, and a timeout asks again.
        // Nor does it put the timeout off, so a sender repeating it is
        // asked again all the same.
        if (h.position() != static_cast<uint32_t>(offset_)) {
            deadline_ = deadline_before;
            return;
        }
        file_open_ = false;
        if (!end_received(sink_, true, name_)) {
            finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
            return;
        }
        ++files_done_;
        bytes_done_ += offset_;
        // A file resumed at 600 and ending at 1000 is listed as "(1000 bytes, 400 this time)"; a
        // "resumed" note is left out because that figure already tells it.
        add_to_list(done_list_, name_ + " (" + std::to_string(offset_) + " bytes" +
                                    (start_offset_ ? ", " + std::to_string(offset_ - start_offset_) + " this time" : "") +
                                    (sink_.note().empty() || sink_.note().starts_with("resumed")
                                         ? ""
                                         : ", " + std::string(sink_.note())) +
                                    ")");
        errors_ = chatter_ = starts_ = 0;
        phase_ = Phase::waiting;
        send_zrinit();
        return;
    case ZFIN:
        abandon_file();
        send(Header::at(ZFIN, 0));
        // From here on_receive no longer feeds the decoder, and the shorter deadline below
        // replaces the one restarted above.
        phase_ = Phase::closing;
        deadline_ = now_ + over_wait;
        return;
    case ZABORT:
    case ZFERR:
    case ZCAN:
        send(Header::at(ZFIN, 0));
        finish(Outcome::cancelled_far, stop_summary("cancelled by the sender"));
        return;
    case ZCOMMAND:
        // Ends before expect_data is called, so the command's text is never gathered.
        finish(Outcome::failed, stop_summary("refused: the sender asked to run a command"));
        return;
    default:
        if (chatter()) error("frames out of place");
        return;
    }
}

void ZmodemReceiver::on_data() {
    std::span<const uint8_t> data = decoder_.data();
    switch (phase_) {
    case Phase::session_info:
        phase_ = Phase::waiting;
        send(Header::at(ZACK, 1));
        return;
    case Phase::file_info:
        on_file_info();
        return;
    case Phase::file:
        break;
    default:
        return;
    }
    if (!file_open_) return;
    // Must come before offset_ moves, or a later ZRPOS would skip bytes the sink never took.
    if (!sink_.write(data)) {
        finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
        return;
    }
    offset_ += data.size();
    errors_ = chatter_ = 0;
    restart_clock();
    End end = decoder_.data_end();
    // The position sent already includes this subpacket: 1024 bytes written at 0 are answered with
    // 1024. The other two endings want no answer.
    if (end == ZCRCQ || end == ZCRCW) send(Header::at(ZACK, offset_));
}

void ZmodemReceiver::on_file_info() {
    FileSink::Offer offer = read_announcement(decoder_.data());
    // The decoder still holds the ZFILE header that this subpacket followed.
    offer.resume = decoder_.header().zf0() == ZCRESUM;
    std::optional<uint64_t> start = sink_.begin(offer);
    name_ = sink_.shown_name();
    if (!start) {
        finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
        return;
    }
    file_open_ = true;
    size_ = offer.size;
    // The sink chooses the start. If it gives 600, the ZRPOS below asks for 600 and the first
    // ZDATA must carry it.
    offset_ = start_offset_ = *start;
    // chatter_ is left alone: only written data or a finished file clears it, so offers alone
    // cannot go on forever.
    starts_ = 0;
    phase_ = Phase::file;
    send_position();
}

}  // namespace host::serterm::transfer
