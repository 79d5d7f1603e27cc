/*
 * Carries bytes between a transport and the UART through a chain of filters. Each stage keeps two
 * buffers: bytes waiting to go up into its filter, and bytes its filter has put out downwards.
 * Reading fills the bottom stage and runs pass_up(), then pass_down(), since receiving can produce
 * answers; writing enters at the top and leaves by pass_down(). With no filters, reads and writes
 * go straight to the transport. A line with filters counts as closed only once tell_end() has run,
 * which lets bytes still in the chain come up first.
 */
#include "host/serterm/line/line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/serterm/line/line_kinds.h"

namespace host::serterm {

size_t DataRoom::put(std::span<const uint8_t> bytes) {
    size_t n = std::min(bytes.size(), left());
    std::copy_n(bytes.data(), n, room_.data() + len_);
    len_ += n;
    return n;
}

DataRoom Line::Buffer::room() {
    // Unread bytes slide to the front so that the free space is one piece: with pos 3 and len 5,
    // two bytes move, len becomes 2 and capacity - 2 bytes are free. A span taken from waiting()
    // before this may no longer cover the same bytes.
    if (pos > 0) {
        std::memmove(bytes.data(), bytes.data() + pos, len - pos);
        len -= pos;
        pos = 0;
    }
    return DataRoom(std::span<uint8_t>(bytes.data() + len, capacity - len));
}

Line::Line(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

Line::~Line() = default;

void Line::push_filter(std::unique_ptr<LineFilter> filter) {
    auto stage = std::make_unique<Stage>();
    stage->filter = std::move(filter);
    stages_.push_back(std::move(stage));
    pass_down();  // what it has to say at once (telnet's opening offers)
}

LineFilter* Line::claimant() const {
    if (closed()) return nullptr;
    for (auto s = stages_.rbegin(); s != stages_.rend(); ++s)
        if ((*s)->filter->claimed()) return (*s)->filter.get();
    return nullptr;
}

bool Line::closed() const { return transport_->closed() && (stages_.empty() || end_told_); }

bool Line::drained() const {
    for (const auto& s : stages_)
        if (!s->from_below.empty() || s->filter->holding()) return false;
    return true;
}

// Asks from the transport up, and the first text found ends the line. The buffers of all stages
// are emptied, not just the failing one's, so nothing left in them is passed on afterwards.
bool Line::failed() {
    for (const auto& s : stages_) {
        std::string why = s->filter->failure();
        if (why.empty()) continue;
        if (!transport_->closed()) transport_->fail(why);
        for (const auto& t : stages_) {
            t->from_below.clear();
            t->to_below.clear();
        }
        return true;
    }
    return false;
}

// Runs from the bottom up, so a byte can climb the whole chain in one call. What a filter does not
// take, perhaps because the room above is full, stays in its from_below for the next call.
size_t Line::pass_up(std::span<uint8_t> buf) {
    size_t delivered = 0;
    for (size_t i = 0; i < stages_.size(); ++i) {
        Stage& s = *stages_[i];
        bool top = i + 1 == stages_.size();
        DataRoom up = top ? DataRoom(buf) : stages_[i + 1]->from_below.room();
        std::span<const uint8_t> in = s.from_below.waiting();
        if ((!in.empty() && s.filter->can_receive()) || s.filter->holding()) {
            // A filter never takes more than it was offered, whatever it says.
            s.from_below.take(std::min(s.filter->receive(in, up), in.size()));
        }
        if (top) delivered = up.size();
        else stages_[i + 1]->from_below.added(up);
    }
    return delivered;
}

ReadResult Line::read_some(std::span<uint8_t> buf) {
    if (stages_.empty()) {
        ReadResult r = transport_->read_some(buf);
        if (r.status == ReadStatus::Data) received_ += r.count;
        return r;
    }
    if (closed()) return {ReadStatus::Closed, 0};
    if (buf.empty()) return {ReadStatus::Empty, 0};
    pass_down();
    Buffer& bottom = stages_.front()->from_below;
    size_t n = 0;
    for (int reads = 1;; ++reads) {
        bool more = false;
        // The transport is read only into an empty bottom buffer. room() then starts it at its
        // first byte, which is why len can be set below instead of added to.
        if (bottom.empty() && !transport_->closed()) {
            // No more from the transport than the caller has room for: the rest
            // stays with the kernel, which holds the sender up.
            DataRoom room = bottom.room();
            std::span<uint8_t> into(bottom.bytes.data(), std::min(buf.size(), room.left()));
            ReadResult r = transport_->read_some(into);
            if (r.status == ReadStatus::Data) {
                bottom.len = std::min(r.count, into.size());
                received_ += bottom.len;
                more = true;
            }
        }
        n = pass_up(buf);
        pass_down();  // the answers receiving made
        if (failed()) return tell_end();
        // Under a claim what is received goes to the claimant and nothing
        // comes up: while the transport gives bytes it is read again here,
        // so that a transfer costs the host one wait per claimed_reads reads
        // and not one per read.
        if (n > 0 || !more || reads == claimed_reads || !claimant()) break;
    }
    if (n > 0) return {ReadStatus::Data, n};
    // A closed transport is not yet the end while bytes wait or are held. Empty is returned then,
    // and input_pending() stays true so that the caller reads again.
    if (transport_->closed() && drained()) return tell_end();
    return {ReadStatus::Empty, 0};
}

// With the transport closed, the flag makes closed() true, so later reads return early and the
// filters are not told again until reopen() clears it.
ReadResult Line::tell_end() {
    end_told_ = true;
    for (const auto& s : stages_) s->filter->ended();
    return {ReadStatus::Closed, 0};
}

void Line::pass_down() {
    if (stages_.empty()) return;
    // Each filter's own bytes and what came from above go into the buffer
    // below it, from the top down; the bottom buffer goes to the transport.
    for (size_t i = stages_.size(); i-- > 0;) {
        Stage& s = *stages_[i];
        // With two filters, the upper one's own bytes can pass through the lower one's transmit()
        // and reach the transport in this same call.
        if (s.filter->output_waiting()) {
            DataRoom room = s.to_below.room();
            s.filter->transmit({}, room);
            s.to_below.added(room);
        }
        if (i == 0) break;
        Stage& below = *stages_[i - 1];
        if (s.to_below.empty()) continue;
        DataRoom room = below.to_below.room();
        std::span<const uint8_t> from_above = s.to_below.waiting();
        s.to_below.take(std::min(below.filter->transmit(from_above, room), from_above.size()));
        below.to_below.added(room);
    }
    Buffer& bottom = stages_.front()->to_below;
    if (transport_->closed() || transport_->write_failed()) {
        // Nothing can be sent any more: what the filters have to send is given up.
        for (const auto& s : stages_) s->to_below.clear();
        return;
    }
    if (!bottom.empty()) bottom.take(transport_->write_some(bottom.waiting()));
}

// Returns how many of the caller's bytes were taken, not how many were sent: three bytes, one of
// them doubled by a filter, make four below yet count as three. The first pass_down() makes room,
// the second moves on what was just added.
size_t Line::write_some(std::span<const uint8_t> bytes) {
    if (stages_.empty()) return transport_->write_some(bytes);
    if (transport_->closed() || transport_->write_failed() || bytes.empty()) return 0;
    pass_down();
    Stage& top = *stages_.back();
    DataRoom room = top.to_below.room();
    size_t taken = std::min(top.filter->transmit(bytes, room), bytes.size());
    top.to_below.added(room);
    pass_down();
    return taken;
}

bool Line::write_all(std::span<const uint8_t> bytes, int timeout_ms) {
    if (stages_.empty()) return transport_->write_all(bytes, timeout_ms);
    // Each round offers what is left, then empties the bottom buffer: if the top filter takes six
    // of ten bytes, the next round offers four. Success needs both the caller's bytes and the
    // chain's own output gone. A round that moves nothing ends the loop, which could otherwise
    // spin.
    for (;;) {
        if (transport_->closed()) return false;
        size_t n = bytes.empty() ? 0 : write_some(bytes);
        bytes = bytes.subspan(n);
        pass_down();
        // What has come down the chain goes the transport's own way of
        // waiting for room (a socket's, an ssh window's).
        Buffer& bottom = stages_.front()->to_below;
        bool moved = n > 0;
        if (!bottom.empty()) {
            if (!transport_->write_all(bottom.waiting(), timeout_ms)) return false;
            bottom.clear();
            moved = true;
        }
        if (bytes.empty() && !output_pending()) return true;
        if (!moved) return false;  // a filter takes none of them now (it has claimed the stream)
    }
}

bool Line::output_pending() const {
    if (transport_->closed()) return false;
    if (transport_->output_pending()) return true;
    if (transport_->write_failed()) return false;
    for (const auto& s : stages_)
        if (!s->to_below.empty() || s->filter->output_waiting()) return true;
    return false;
}

void Line::send_pending() {
    transport_->send_pending();
    pass_down();
}

bool Line::wants_input() const {
    if (transport_->closed()) return false;
    // read_some() leaves the transport alone until the bottom buffer is empty, so waiting for
    // input sooner would wake the host for bytes it would not read.
    return stages_.empty() || stages_.front()->from_below.empty();
}

bool Line::input_pending() const {
    if (closed()) return false;
    if (stages_.empty()) return transport_->input_pending();
    if (transport_->closed()) return true;  // what is left, then the end, are to be read
    if (transport_->input_pending() && stages_.front()->from_below.empty()) return true;
    // A failure counts as input too, because it is read_some() that turns it into the end of the
    // line.
    for (const auto& s : stages_) {
        if (s->filter->holding()) return true;
        if (!s->from_below.empty() && s->filter->can_receive()) return true;
        if (!s->filter->failure().empty()) return true;
    }
    return false;
}

std::optional<LineClock::time_point> Line::deadline() const {
    std::optional<LineClock::time_point> first;
    for (const auto& s : stages_) {
        std::optional<LineClock::time_point> d = s->filter->deadline();
        if (d && (!first || *d < *first)) first = d;
    }
    return first;
}

void Line::on_time(LineClock::time_point now) {
    for (const auto& s : stages_) {
        std::optional<LineClock::time_point> d = s->filter->deadline();
        if (d && *d <= now) s->filter->on_deadline(now);
    }
    pass_down();
}

std::string Line::describe() const {
    std::string d = transport_->describe();
    if (transport_->closed()) return d;
    for (const auto& s : stages_) d += s->filter->description();
    return d;
}

unsigned Line::description_changes() const {
    unsigned n = transport_->description_changes();
    for (const auto& s : stages_) n += s->filter->description_changes();
    return n;
}

bool Line::apply_format(LineFormat format, std::string& error) {
    // The transport decides first; if it refuses, no filter hears of a format that is not in
    // force.
    if (!transport_->apply_format(format, error)) return false;
    for (const auto& s : stages_) s->filter->apply_format(format);
    pass_down();
    return true;
}

void Line::apply_modem_control(uint8_t modem_control) {
    transport_->apply_modem_control(modem_control);
    for (const auto& s : stages_) s->filter->apply_modem_control(modem_control);
    pass_down();
}

void Line::apply_break(bool on) {
    // Filters are told even while the transport is closed, so that they know the break state when
    // restart() is called.
    if (!transport_->closed()) transport_->apply_break(on);
    for (const auto& s : stages_) s->filter->apply_break(on);
    pass_down();
}

ModemInputs Line::modem_inputs() const {
    ModemInputs r = transport_->modem_inputs();
    unsigned changes = r.changes;
    bool from_filter = false;
    // The topmost filter that knows its state overrides the transport and the filters below.
    // Changes are summed over all of them: 2 from the transport and 3 and 1 from filters give 6,
    // whichever state is used.
    for (auto it = stages_.rbegin(); it != stages_.rend(); ++it) {
        ModemInputs f = (*it)->filter->modem_inputs();
        changes += f.changes;
        if (!from_filter && f.state != ModemInputs::State::unknown) {
            r = f;
            from_filter = true;
        }
    }
    if (closed()) r.state = ModemInputs::State::unknown;
    r.changes = changes;
    return r;
}

uint8_t Line::take_line_errors() {
    uint8_t e = 0;
    for (const auto& s : stages_) e |= s->filter->take_line_errors();
    return e;
}

void Line::apply_text_area(uint16_t cols, uint16_t rows) {
    transport_->apply_text_area(cols, rows);
    for (const auto& s : stages_) s->filter->apply_text_area(cols, rows);
    pass_down();
}

bool Line::reopen(std::string& why) {
    if (!transport_->closed()) return true;
    if (!transport_->reopen(why)) return false;
    end_told_ = false;
    // Bytes left from the old connection are dropped so that none reach the new one; pass_down()
    // then sends what the restarted filters have to say.
    for (const auto& s : stages_) {
        s->from_below.clear();
        s->to_below.clear();
        s->filter->restart();
    }
    pass_down();
    return true;
}

}  // namespace host::serterm
