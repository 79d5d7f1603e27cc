#include "host/serterm/transfer/transfer.h"

#include <cstring>

namespace host::serterm::transfer {

void OutBuffer::drop(size_t n) {
    begin_ += n < size() ? n : size();
    if (begin_ == end_) begin_ = end_ = 0;
}

void OutBuffer::compact() {
    if (begin_ == 0) return;
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
}

bool OutBuffer::put(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity - end_) {
        compact();
        if (bytes.size() > capacity - end_) return false;
    }
    std::memcpy(bytes_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    return true;
}

void Transfer::queue_cancel() {
    static constexpr uint8_t cancel_sequence[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                                  0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
    if (out_.room() < sizeof cancel_sequence) out_.clear();
    out_.put(cancel_sequence);
}

void Transfer::finish(Outcome outcome, std::string why) {
    if (!running()) return;
    abandon_file();
    if (outcome == Outcome::failed || outcome == Outcome::cancelled_here) {
        queue_cancel();
        draining_ = true;
        last_byte_ = finished_at_ = now_;
    }
    outcome_ = outcome;
    summary_ = std::move(why);
}

void Transfer::cancel(Millis now) {
    now_ = now;
    finish(Outcome::cancelled_here, stop_summary("cancelled"));
}

size_t Transfer::receive(std::span<const uint8_t> bytes, Millis now) {
    now_ = now;
    if (draining_) {
        if (!bytes.empty()) last_byte_ = now;
        return bytes.size();
    }
    if (!running()) return 0;
    return on_receive(bytes);
}

void Transfer::advance(Millis now) {
    now_ = now;
    if (draining_) {
        if (now >= drain_deadline()) draining_ = false;
        return;
    }
    if (running()) on_advance();
}

}  // namespace host::serterm::transfer
