#include "host/serterm/transfer/xymodem.h"

#include <cstdio>
#include <cstring>

#include "host/serterm/transfer/crc.h"

namespace host::serterm::transfer {

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, SUB = 0x1a;
constexpr uint8_t POLL = 'C';  // the receiver's ask for CRC-16

// How often a receiver asks the sender to begin, and how long the line must
// be quiet after a damaged block before it asks for it again.
constexpr Millis poke_every = 3000;
constexpr Millis quiet_after_damage = 100;
// A block whose bytes stop coming for this long lost some on the way: the
// sender waits for our answer, so it is taken as damaged.
constexpr Millis block_gap = 1000;
// Asks for CRC-16 before an XMODEM receiver falls back to the 8-bit sum.
constexpr unsigned crc_pokes = 3;
// Bytes that are no block before it counts as an error.
constexpr size_t garbage_limit = 4096;
// How long a sender waits after an answer before it acts on it: the
// receiver clears its input meanwhile.
constexpr Millis turnaround = 2;
// How long YMODEM's empty block 0 at the end waits for its answer before
// the batch is taken as done.
constexpr Millis end_wait = 2000;

}  // namespace

// ---------------------------------------------------------------- receiving

BlockReceiver::BlockReceiver(FileSink& sink, BlockProtocol protocol, std::string name, Timing timing, Millis now)
    : Transfer(timing, now), sink_(sink), protocol_(protocol), given_name_(std::move(name)),
      want_header_(protocol == BlockProtocol::ymodem) {
    ask();
}

BlockReceiver::~BlockReceiver() { abandon_file(); }

Progress BlockReceiver::progress() const { return {name_, written_, size_, files_done_}; }

void BlockReceiver::abandon_file() {
    if (!file_open_) return;
    file_open_ = false;
    end_received(sink_, false, name_);
}

std::string BlockReceiver::stop_summary(std::string_view why) const {
    return stopped_receiving(why, file_open_, name_, written_, size_, done_list_);
}

void BlockReceiver::ask() {
    bool first = want_header_ || (!file_open_ && expected_ == 1);
    if (first && protocol_ == BlockProtocol::xmodem && pokes_ >= crc_pokes) crc_ = false;
    answer(first && crc_ ? POLL : NAK);
    if (first) ++pokes_;
    deadline_ = now_ + (first ? std::min(poke_every, timing_.timeout) : timing_.timeout);
}

void BlockReceiver::reject(std::string_view what) {
    if (++errors_ > timing_.retries) {
        finish(Outcome::failed, stop_summary("failed after " + std::to_string(timing_.retries) + " retries (" +
                                             std::string(what) + ")"));
        return;
    }
    state_ = State::purging;
    deadline_ = now_ + quiet_after_damage;
}

size_t BlockReceiver::on_receive(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!running()) return i;
        uint8_t b = bytes[i];
        switch (state_) {
        case State::purging:
            deadline_ = now_ + quiet_after_damage;
            break;
        case State::in_block:
            deadline_ = now_ + std::min(block_gap, timing_.timeout);
            block_[have_++] = b;
            if (have_ == need_) {
                state_ = State::between;
                on_block();
            }
            break;
        case State::between:
            if (b == CAN) {
                if (++cans_ >= 2) {
                    finish(Outcome::cancelled_far, stop_summary("cancelled by the sender"));
                    return i + 1;
                }
                break;
            }
            cans_ = 0;
            if (b == SOH || b == STX) {
                block_[0] = b;
                have_ = 1;
                need_ = 3 + (b == STX ? 1024 : 128) + (crc_ ? 2 : 1);
                state_ = State::in_block;
                deadline_ = now_ + std::min(block_gap, timing_.timeout);
            } else if (b == EOT) {
                on_eot();
            } else if (++garbage_ > garbage_limit) {
                garbage_ = 0;
                reject("bytes that are no block");
            }
            break;
        }
    }
    return bytes.size();
}

void BlockReceiver::on_advance() {
    if (now_ < deadline_) return;
    if (state_ == State::purging) {
        state_ = State::between;
        ask();
        return;
    }
    if (state_ == State::in_block) {
        reject("blocks cut short");
        return;
    }
    bool first = want_header_ || (!file_open_ && expected_ == 1);
    if (first && files_done_ == 0 && pokes_ * poke_every < static_cast<unsigned long>(timing_.start_wait)) {
        ask();  // still waiting for the sender to begin
        return;
    }
    if (++errors_ > timing_.retries) {
        finish(Outcome::failed, stop_summary("failed: no answer from the sender"));
        return;
    }
    state_ = State::between;
    ask();
}

void BlockReceiver::on_block() {
    size_t size = block_[0] == STX ? 1024 : 128;
    std::span<const uint8_t> data(block_.data() + 3, size);
    uint8_t number = block_[1];
    bool good = static_cast<uint8_t>(number ^ block_[2]) == 0xff;
    if (good && crc_)
        good = crc16(data) == (block_[3 + size] << 8 | block_[4 + size]);
    else if (good)
        good = checksum8(data) == block_[3 + size];
    if (!good) return reject("damaged blocks");
    garbage_ = 0;
    if (want_header_) {
        if (number == 0) return on_header_block(data);
        answer(ACK);  // a data block sent again: ours was lost
        return;
    }
    if (number == static_cast<uint8_t>(expected_ - 1)) {
        // The last block again (our ACK was lost), or block 0 again.
        answer(ACK);
        if (number == 0 && protocol_ == BlockProtocol::ymodem) answer(POLL);
        deadline_ = now_ + timing_.timeout;
        return;
    }
    if (number != expected_) {
        finish(Outcome::failed, stop_summary("failed: the sender's blocks are out of order"));
        return;
    }
    if (!file_open_ && !open_file({given_name_, std::nullopt, std::nullopt, false})) return;
    size_t keep = size;
    if (size_) keep = static_cast<size_t>(std::min<uint64_t>(size, *size_ - std::min(*size_, written_)));
    if (keep && !sink_.write(data.first(keep))) {
        finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
        return;
    }
    written_ += keep;
    ++expected_;
    errors_ = 0;
    eots_ = 0;
    answer(ACK);
    deadline_ = now_ + timing_.timeout;
}

bool BlockReceiver::open_file(const FileSink::Offer& offer) {
    std::optional<uint64_t> start = sink_.begin(offer);
    name_ = sink_.shown_name();
    if (!start) {
        finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
        return false;
    }
    file_open_ = true;
    written_ = 0;
    size_ = offer.size;
    return true;
}

void BlockReceiver::on_header_block(std::span<const uint8_t> data) {
    FileSink::Offer offer = read_announcement(data);
    if (offer.name.empty()) {
        answer(ACK);
        finish(Outcome::done, files_done_ ? "received " + done_list_ : "received nothing: the sender had no files");
        return;
    }
    if (!open_file(offer)) return;
    want_header_ = false;
    expected_ = 1;
    eots_ = 0;
    errors_ = 0;
    answer(ACK);
    answer(POLL);
    deadline_ = now_ + timing_.timeout;
}

void BlockReceiver::on_eot() {
    if (want_header_ || (!file_open_ && expected_ == 1 && protocol_ == BlockProtocol::ymodem)) {
        answer(ACK);  // the end of a file already taken, again
        return;
    }
    // The first EOT is answered with NAK: a stray EOT made by noise is not
    // taken for the end of the file.
    if (++eots_ < 2) {
        answer(NAK);
        deadline_ = now_ + timing_.timeout;
        return;
    }
    answer(ACK);
    if (!file_open_ && !open_file({given_name_, std::nullopt, std::nullopt, false})) return;  // an empty file
    bool whole = !size_ || written_ == *size_;
    if (!whole) {
        finish(Outcome::failed, stop_summary("failed: the file ended short"));
        return;
    }
    file_open_ = false;
    if (!end_received(sink_, true, name_)) {
        finish(Outcome::failed, stop_summary(std::string("failed: ") + std::string(sink_.error())));
        return;
    }
    ++files_done_;
    add_to_list(done_list_, name_ + " (" + std::to_string(written_) + " bytes" +
                                (sink_.note().empty() ? "" : ", " + std::string(sink_.note())) + ")");
    if (protocol_ == BlockProtocol::xmodem) {
        finish(Outcome::done, "received " + done_list_);
        return;
    }
    want_header_ = true;
    errors_ = 0;
    pokes_ = 0;
    answer(POLL);
    deadline_ = now_ + std::min(poke_every, timing_.timeout);
}

// ------------------------------------------------------------------ sending

BlockSender::BlockSender(FileSource& source, BlockProtocol protocol, Timing timing, Millis now)
    : Transfer(timing, now), source_(source), protocol_(protocol), started_(now) {
    deadline_ = now + timing_.start_wait;
}

Progress BlockSender::progress() const {
    return {file_.name, file_open_ ? offset_ : 0, file_open_ ? std::optional<uint64_t>(file_.size) : std::nullopt,
            files_done_};
}

std::string BlockSender::stop_summary(std::string_view why) const {
    std::string text(why);
    if (file_open_) text += ": " + file_.name + " at " + std::to_string(offset_) + " of " + std::to_string(file_.size) + " bytes";
    if (files_done_ && protocol_ == BlockProtocol::ymodem) text += "; sent before: " + done_list_;
    return text;
}

void BlockSender::failed(std::string why) { finish(Outcome::failed, stop_summary(why)); }

size_t BlockSender::on_receive(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!running()) return i;
        uint8_t b = bytes[i];
        if (b == CAN) {
            if (++cans_ >= 2) {
                finish(Outcome::cancelled_far, stop_summary("cancelled by the receiver"));
                return i + 1;
            }
            continue;
        }
        cans_ = 0;
        if (b == ACK || b == NAK || b == POLL) {
            // What the answer makes us send waits while the receiver clears its input.
            hold_output(turnaround);
            on_answer(b);
        }
    }
    return bytes.size();
}

void BlockSender::on_advance() {
    if (now_ < deadline_) return;
    if (state_ == State::starting && files_done_ == 0) {
        failed("failed: no receiver answered");
        return;
    }
    if (state_ == State::end_ack) {
        // Some receivers do not answer the empty block at the end.
        finish(Outcome::done, "sent " + done_list_);
        return;
    }
    if (state_ == State::eot_ack && protocol_ == BlockProtocol::xmodem) {
        // Every block was acknowledged, and the receiver has been quiet
        // since the EOT: it is not sent again, as it would reach whatever
        // reads the line after the receiver (a shell takes it for the end of
        // its input). A receiver that missed it asks with NAK.
        file_sent();
        finish(Outcome::done, "sent " + done_list_ + "; the receiver did not confirm the end of the file");
        return;
    }
    if (++errors_ > timing_.retries) {
        failed("failed: no answer from the receiver");
        return;
    }
    restart_clock();
    switch (state_) {
    case State::header_ack: send_header_block(!file_open_); break;
    case State::data_ack: out_.put({block_.data(), block_bytes_}); break;
    case State::eot_ack: send_eot(); break;
    default: break;
    }
}

void BlockSender::file_sent() {
    ++files_done_;
    add_to_list(done_list_, file_.name + " (" + std::to_string(file_.size) + " bytes)");
    file_open_ = false;
}

void BlockSender::begin_file() {
    if (protocol_ == BlockProtocol::xmodem && files_done_ > 0) return;
    file_open_ = !no_more_files_ && source_.next(file_);
    if (!file_open_) {
        no_more_files_ = true;
        if (!source_.error().empty()) return failed(std::string("failed: ") + std::string(source_.error()));
        if (protocol_ == BlockProtocol::xmodem) return failed("failed: no file to send");
    }
    offset_ = 0;
    block_size_ = 0;
    number_ = 1;
    if (protocol_ == BlockProtocol::ymodem) {
        send_header_block(!file_open_);
    } else {
        next_block();
    }
}

void BlockSender::send_header_block(bool empty) {
    std::array<uint8_t, 1024> data{};
    size_t size = 128;
    if (!empty) {
        std::string text = announcement(file_, source_.files_left() + 1, source_.bytes_left());
        if (text.size() > 1024) text.resize(1024);  // a name too long for block 0 is cut
        if (text.size() > 128) size = 1024;
        std::memcpy(data.data(), text.data(), text.size());
    }
    block_[0] = size == 1024 ? STX : SOH;
    block_[1] = 0;
    block_[2] = 0xff;
    std::memcpy(block_.data() + 3, data.data(), size);
    uint16_t crc = crc16({data.data(), size});
    block_[3 + size] = static_cast<uint8_t>(crc >> 8);
    block_[4 + size] = static_cast<uint8_t>(crc);
    block_bytes_ = 5 + size;
    out_.put({block_.data(), block_bytes_});
    state_ = empty ? State::end_ack : State::header_ack;
    restart_clock();
    if (empty) deadline_ = now_ + std::min(end_wait, timing_.timeout);
}

void BlockSender::next_block() {
    offset_ += block_size_;
    block_size_ = 0;
    if (offset_ >= file_.size) return send_eot();
    size_t size = crc_ && long_blocks_ && file_.size - offset_ >= 1024 ? 1024 : 128;
    std::array<uint8_t, 1024> data;
    std::optional<size_t> n = source_.read(offset_, {data.data(), size});
    if (!n) return failed(std::string("failed: ") + std::string(source_.error()));
    if (*n == 0) return send_eot();  // the file got shorter
    std::memset(data.data() + *n, SUB, size - *n);
    block_size_ = *n;
    block_[0] = size == 1024 ? STX : SOH;
    block_[1] = number_;
    block_[2] = static_cast<uint8_t>(~number_);
    std::memcpy(block_.data() + 3, data.data(), size);
    if (crc_) {
        uint16_t crc = crc16({data.data(), size});
        block_[3 + size] = static_cast<uint8_t>(crc >> 8);
        block_[4 + size] = static_cast<uint8_t>(crc);
        block_bytes_ = 5 + size;
    } else {
        block_[3 + size] = checksum8({data.data(), size});
        block_bytes_ = 4 + size;
    }
    out_.put({block_.data(), block_bytes_});
    state_ = State::data_ack;
    naks_ = 0;
    restart_clock();
}

void BlockSender::send_eot() {
    out_.put(EOT);
    state_ = State::eot_ack;
    restart_clock();
}

void BlockSender::on_answer(uint8_t b) {
    switch (state_) {
    case State::starting:
        if (b == ACK) return;
        crc_ = b == POLL;
        errors_ = 0;
        begin_file();
        return;
    case State::header_ack:
        if (b == ACK) {
            state_ = State::data_start;
            errors_ = 0;
            restart_clock();
        } else {
            out_.put({block_.data(), block_bytes_});
            restart_clock();
        }
        return;
    case State::data_start:
        if (b == ACK) return;
        next_block();
        return;
    case State::data_ack:
        if (b == ACK) {
            errors_ = 0;
            ++number_;
            next_block();
            return;
        }
        // A 'C' is the receiver asking to begin again, sent before our first
        // block reached it: answering it with the block once more would have
        // it answer twice, and the second ACK would pass for the next block's.
        // A block that is lost is sent again on the timeout.
        if (b == POLL) return;
        if (++errors_ > timing_.retries) return failed("failed after " + std::to_string(timing_.retries) + " retries");
        // A receiver that cannot take 1024-byte blocks NAKs the first ones.
        if (number_ == 1 && block_bytes_ > 1000 && ++naks_ >= 3) {
            long_blocks_ = false;
            block_size_ = 0;
            return next_block();
        }
        out_.put({block_.data(), block_bytes_});
        restart_clock();
        return;
    case State::eot_ack:
        if (b == ACK) {
            file_sent();
            errors_ = 0;
            if (protocol_ == BlockProtocol::xmodem) {
                finish(Outcome::done, "sent " + done_list_);
                return;
            }
            state_ = State::starting;
            restart_clock();
        } else if (b == NAK) {
            send_eot();
        }
        return;
    case State::end_ack:
        if (b == ACK) {
            finish(Outcome::done, "sent " + done_list_);
        } else {
            out_.put({block_.data(), block_bytes_});
            restart_clock();
        }
        return;
    }
}

}  // namespace host::serterm::transfer
