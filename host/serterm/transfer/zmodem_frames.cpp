/*
 * Writes ZMODEM headers and data subpackets as line bytes and reads them back. The encoder appends
 * to the tail of an OutBuffer and keeps the last byte it sent, as a CR may need escaping because
 * of the byte before it. The decoder is a state machine: push() takes one byte and reports an
 * event when a header or subpacket ends, while take_plain() copies data in bulk and leaves the
 * harder bytes to push(). Both work on the same state, so the stream must reach them in order. A
 * failed check puts the decoder back to looking for ZPAD.
 */
#include "host/serterm/transfer/zmodem_frames.h"

#include "host/serterm/transfer/crc.h"

#include <algorithm>
#include <cstring>

namespace host::serterm::transfer::zmodem {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Takes upper case too, though the encoder writes lower case; -1 makes push() give up the header.
int hex_value(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

constexpr uint8_t XON = 0x11;

}  // namespace

// Fills two tables: escaped_ holds the bytes that go out behind ZDLE whatever precedes them,
// noted_ those that subpacket() must pass to put(). Without all, CR is noted but not escaped,
// since only put() knows whether an '@' came before it; with all, CR is a control and escaped
// anyway, so the '@' rule is off.
void Encoder::escape_controls(bool all) {
    for (unsigned c = 0; c < 256; ++c) {
        unsigned low = c & 0x7f;
        // The eighth bit is ignored: 0x91 has low 0x11 and is escaped like XON. The mask 0x60
        // leaves zero for 0x00-0x1f and 0x80-0x9f.
        escaped_[c] = low == 0x10 || low == 0x11 || low == 0x13 || low == ZDLE || (all && (c & 0x60) == 0);
        noted_[c] = escaped_[c] || (!all && low == '\r');
    }
    escape_cr_after_at_ = !all;
}

// Writes one or two bytes and returns the new end; the caller must have room for both.
uint8_t* Encoder::put(uint8_t* at, uint8_t b) {
    if (escaped_[b] || (escape_cr_after_at_ && (b & 0x7f) == '\r' && (last_ & 0x7f) == '@')) {
        *at++ = ZDLE;
        b ^= 0x40;
    }
    *at++ = b;
    // The byte as sent, not as given: 0x11 goes out as ZDLE 0x51, and 0x51 is kept.
    last_ = b;
    return at;
}

// Writes nothing and returns false when room is short, so the call can be repeated later. The
// longest form takes 21 bytes: 4 to open, 14 hex digits, CR, 0x8a and XON.
bool Encoder::hex_header(OutBuffer& out, const Header& h) {
    if (out.room() < header_room) return false;
    std::array<uint8_t, 5> raw = {h.type, h.p[0], h.p[1], h.p[2], h.p[3]};
    uint16_t crc = crc16(raw);
    uint8_t* at = out.tail();
    uint8_t* start = at;
    *at++ = ZPAD, *at++ = ZPAD, *at++ = ZDLE, *at++ = ZHEX;
    auto hex = [&](uint8_t b) { *at++ = hex_digits[b >> 4], *at++ = hex_digits[b & 15]; };
    for (uint8_t b : raw) hex(b);
    hex(static_cast<uint8_t>(crc >> 8));
    hex(static_cast<uint8_t>(crc));
    *at++ = '\r', *at++ = 0x8a;
    if (h.type != ZACK && h.type != ZFIN) *at++ = XON;
    out.grow(static_cast<size_t>(at - start));
    last_ = 0;
    return true;
}

// Also 21 bytes at most: 3 to open, then 5 header and 4 CRC bytes, each of which may double.
bool Encoder::binary_header(OutBuffer& out, const Header& h, bool crc32_check) {
    if (out.room() < header_room) return false;
    std::array<uint8_t, 5> raw = {h.type, h.p[0], h.p[1], h.p[2], h.p[3]};
    uint8_t* at = out.tail();
    uint8_t* start = at;
    *at++ = ZPAD, *at++ = ZDLE, *at++ = crc32_check ? ZBIN32 : ZBIN;
    last_ = 0;
    for (uint8_t b : raw) at = put(at, b);
    if (crc32_check) {
        uint32_t crc = crc32(raw);
        // CRC-32 goes lowest byte first, CRC-16 highest first; end_header() and end_data() put
        // them together in the same orders.
        for (int i = 0; i < 4; ++i) at = put(at, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = crc16(raw);
        at = put(at, static_cast<uint8_t>(crc >> 8));
        at = put(at, static_cast<uint8_t>(crc));
    }
    out.grow(static_cast<size_t>(at - start));
    return true;
}

// Room is the caller's duty, as nothing is checked here: n data bytes can take 2n + 11, with each
// one escaped, ZDLE and the end byte, four escaped CRC bytes and an XON.
void Encoder::subpacket(OutBuffer& out, std::span<const uint8_t> data, End end, bool crc32_check) {
    uint8_t* at = out.tail();
    uint8_t* start = at;
    // Bytes that need no thought are copied as they are; put() decides the
    // rest (those escaped, and CR, escaped after '@' on some lines).
    const uint8_t* in = data.data();
    const uint8_t* const in_end = in + data.size();
    while (in < in_end) {
        const uint8_t* run = in;
        while (in < in_end && !noted_[*in]) ++in;
        if (in != run) {
            std::memcpy(at, run, static_cast<size_t>(in - run));
            at += in - run;
            // A run may end in '@' with a CR next: for "a@" and CR, the run leaves '@' here and
            // put() then sends ZDLE 0x4d.
            last_ = in[-1];
        }
        if (in < in_end) at = put(at, *in++);
    }
    *at++ = ZDLE, *at++ = end;
    last_ = end;
    uint8_t end_byte = end;
    if (crc32_check) {
        // The check covers the unescaped data and then the end byte, but not the ZDLE between
        // them.
        uint32_t crc = crc32({&end_byte, 1}, crc32(data));
        for (int i = 0; i < 4; ++i) at = put(at, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = crc16_byte(crc16(data), end_byte);
        at = put(at, static_cast<uint8_t>(crc >> 8));
        at = put(at, static_cast<uint8_t>(crc));
    }
    if (end == ZCRCW) *at++ = XON;
    out.grow(static_cast<size_t>(at - start));
}

// Undoes the escaping for one byte. Got::none means the byte was used up with nothing to show yet;
// escape_ carries a ZDLE over to the next call, so a pair may be split between reads.
Decoder::Got Decoder::unescape(uint8_t b, uint8_t& out) {
    if (escape_) {
        if (b == ZDLE) return Got::none;  // a run of CANs: counted in push()
        escape_ = false;
        switch (b) {
        case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW: out = b; return Got::end;
        case ZRUB0: out = 0x7f; return Got::byte;
        case ZRUB1: out = 0xff; return Got::byte;
        default: break;
        }
        // Only 0x40-0x5f and 0xc0-0xdf can follow ZDLE as an escaped byte: 0x51 gives 0x11, 0xd1
        // gives 0x91.
        if ((b & 0x60) != 0x40) return Got::bad;
        out = b ^ 0x40;
        return Got::byte;
    }
    if (b == ZDLE) {
        escape_ = true;
        return Got::none;
    }
    if ((b & 0x7f) == 0x11 || (b & 0x7f) == 0x13) return Got::none;  // flow control from the line
    out = b;
    return Got::byte;
}

namespace {

// Bytes of a subpacket that are not plain data: ZDLE, and the flow control
// the line may put in (XON, XOFF, with or without the eighth bit).
constexpr bool is_special(uint8_t b) { return b == ZDLE || (b & 0x7f) == 0x11 || (b & 0x7f) == 0x13; }

// How many of the 16 bytes at p are plain before the first special one (16: none).
size_t plain_run16(const uint8_t* p) {
    using V = uint8_t __attribute__((vector_size(16)));
    V v;
    std::memcpy(&v, p, sizeof v);
    V low = v & 0x7f;
    // Each comparison yields 0xff in the bytes that match and 0 elsewhere.
    V hit = (v == ZDLE) | (low == 0x11) | (low == 0x13);
    uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    // The lowest set bit divided by 8 is the index of the first match, given little-endian order:
    // a special byte at index 5 sets bit 40 first, and 40 / 8 = 5.
    if (words[0]) return static_cast<size_t>(__builtin_ctzll(words[0])) / 8;
    if (words[1]) return 8 + static_cast<size_t>(__builtin_ctzll(words[1])) / 8;
    return 16;
}

}  // namespace

// Returns how many bytes it used; the next one must go to push(). It takes none outside a
// subpacket's data or while an escape is open, since unescape() has to finish that.
size_t Decoder::take_plain(std::span<const uint8_t> bytes) {
    if (state_ != State::data || escape_) return 0;
    if (restart_) data_size_ = 0, restart_ = false;
    const uint8_t* in = bytes.data();
    const uint8_t* const end = in + bytes.size();
    uint8_t* out = data_.data() + data_size_;
    uint8_t* const out_end = data_.data() + data_.size();
    // Runs of plain bytes are copied 16 at a time; an escaped data byte
    // (ZDLE and its partner, both here) and flow control are taken in
    // passing. What is left for push(): a subpacket's end, a run of CANs,
    // a bad escape, a ZDLE whose partner is yet to come, a full subpacket.
    while (in < end) {
        // Both sides need 16 bytes, as the copy is always that long, even when only a few count.
        while (end - in >= 16 && out_end - out >= 16) {
            size_t n = plain_run16(in);
            std::memcpy(out, in, 16);  // what follows a special byte is written again after it
            in += n, out += n;
            if (n < 16) break;
        }
        // With data_ full, push() decides: an end is still fine, one more data byte is bad_data.
        if (in == end || out == out_end) break;
        uint8_t b = *in;
        if (!is_special(b)) {
            *out++ = b, ++in;
            continue;
        }
        if (b != ZDLE) {
            ++in;  // flow control from the line
            continue;
        }
        if (end - in < 2) break;
        uint8_t e = in[1];
        if ((e & 0x60) == 0x40)
            *out++ = e ^ 0x40;
        else if (e == ZRUB0)
            *out++ = 0x7f;
        else if (e == ZRUB1)
            *out++ = 0xff;
        else
            break;
        in += 2;
    }
    size_t taken = static_cast<size_t>(in - bytes.data());
    data_size_ = static_cast<size_t>(out - data_.data());
    // Bytes taken here break a run of CANs; if none were, the count stays, so a run fed through
    // push() still adds up to five.
    if (taken) cans_ = 0;
    return taken;
}

Decoder::Event Decoder::push(uint8_t b) {
    // Counted ahead of the state machine, so five in a row cancel in whatever state it is.
    if (b == ZDLE) {
        if (++cans_ >= 5) {
            cans_ = 0;
            seek();
            return Event::cancel;
        }
    } else {
        cans_ = 0;
    }
    uint8_t v = 0;
    switch (state_) {
    case State::seek:
        if (b == ZPAD)
            state_ = State::pad;
        else
            ++garbage_;
        return Event::none;
    case State::pad:
        if (b == ZPAD) return Event::none;
        if (b == ZDLE) {
            state_ = State::pad_dle;
            return Event::none;
        }
        ++garbage_;
        state_ = State::seek;
        return Event::none;
    case State::pad_dle:
        raw_size_ = 0;
        escape_ = false;
        if (b == ZHEX) {
            state_ = State::hex, raw_want_ = 7, hex_high_ = true, crc32_ = false;
        } else if (b == ZBIN || b == ZBIN32) {
            // Five header bytes plus the CRC: 7 with CRC-16, 9 with CRC-32.
            state_ = State::binary, crc32_ = b == ZBIN32, raw_want_ = crc32_ ? 9 : 7;
        } else if (b != ZDLE) {
            ++garbage_;
            state_ = b == ZPAD ? State::pad : State::seek;
        }
        return Event::none;
    case State::hex: {
        int d = hex_value(b);
        if (d < 0) {
            seek();
            return Event::bad_header;
        }
        if (hex_high_) {
            // The high digit overwrites what an earlier header left, the low one is ORed in and
            // moves on: '1' then '8' gives 0x10, then 0x18.
            raw_[raw_size_] = static_cast<uint8_t>(d << 4);
        } else {
            raw_[raw_size_++] |= static_cast<uint8_t>(d);
        }
        hex_high_ = !hex_high_;
        return raw_size_ == raw_want_ ? end_header() : Event::none;
    }
    case State::binary:
        switch (unescape(b, v)) {
        case Got::none: return Event::none;
        case Got::byte:
            raw_[raw_size_++] = v;
            return raw_size_ == raw_want_ ? end_header() : Event::none;
        default: seek(); return Event::bad_header;
        }
    case State::data:
        if (restart_) data_size_ = 0, restart_ = false;
        switch (unescape(b, v)) {
        case Got::none: return Event::none;
        case Got::byte:
            if (data_size_ == data_.size()) {
                seek();
                return Event::bad_data;
            }
            data_[data_size_++] = v;
            return Event::none;
        case Got::end:
            end_ = static_cast<End>(v);
            crc_size_ = 0;
            state_ = State::data_crc;
            return Event::none;
        default: seek(); return Event::bad_data;
        }
    case State::data_crc:
        // CRC bytes are escaped like data; an end code among them is an error.
        switch (unescape(b, v)) {
        case Got::none: return Event::none;
        case Got::byte:
            crc_[crc_size_++] = v;
            return crc_size_ == (crc32_ ? 4u : 2u) ? end_data() : Event::none;
        default: seek(); return Event::bad_data;
        }
    }
    return Event::none;
}

Decoder::Event Decoder::end_header() {
    state_ = State::seek;
    std::span<const uint8_t> body(raw_.data(), 5);
    // The top byte is widened before its shift, as 0x80 or more shifted by 24 would overflow an
    // int.
    bool good = crc32_ ? crc32(body) == static_cast<uint32_t>(raw_[5] | raw_[6] << 8 | raw_[7] << 16 |
                                                                static_cast<uint32_t>(raw_[8]) << 24)
                       : crc16(body) == (raw_[5] << 8 | raw_[6]);
    // header_ still holds the previous good header then.
    if (!good) return Event::bad_header;
    header_.type = raw_[0];
    header_.p = {raw_[1], raw_[2], raw_[3], raw_[4]};
    garbage_ = 0;
    return Event::header;
}

Decoder::Event Decoder::end_data() {
    uint8_t end_byte = end_;
    std::span<const uint8_t> body(data_.data(), data_size_);
    bool good = crc32_ ? crc32({&end_byte, 1}, crc32(body)) ==
                             static_cast<uint32_t>(crc_[0] | crc_[1] << 8 | crc_[2] << 16 |
                                                   static_cast<uint32_t>(crc_[3]) << 24)
                       : crc16_byte(crc16(body), end_byte) == (crc_[0] << 8 | crc_[1]);
    // A subpacket that wants no answer is followed by the next one.
    if (good && (end_ == ZCRCG || end_ == ZCRCQ)) {
        state_ = State::data;
        // Emptying data_ waits for the next push() or take_plain(), so the finished subpacket can
        // be read until then.
        restart_ = true;
    } else {
        state_ = State::seek;
    }
    return good ? Event::data : Event::bad_data;
}

}  // namespace host::serterm::transfer::zmodem
