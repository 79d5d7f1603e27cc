// ZMODEM's frames: headers (hex, binary with a 16-bit CRC, binary with a
// 32-bit CRC) and data subpackets, with ZDLE escaping, written into an
// OutBuffer and read back one byte at a time by a decoder with fixed buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/serterm/transfer/transfer.h"

namespace host::serterm::transfer::zmodem {

inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;  // also CAN: five of them in a row cancel
inline constexpr uint8_t ZBIN = 'A';
inline constexpr uint8_t ZHEX = 'B';
inline constexpr uint8_t ZBIN32 = 'C';

// Frame types.
enum Type : uint8_t {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS,
    ZDATA, ZEOF, ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};

// How a data subpacket ends (the byte after its ZDLE).
enum End : uint8_t {
    ZCRCE = 'h',  // end of frame, a header follows
    ZCRCG = 'i',  // more follows, no answer wanted
    ZCRCQ = 'j',  // more follows, ZACK wanted
    ZCRCW = 'k',  // end of frame, ZACK wanted
};
inline constexpr uint8_t ZRUB0 = 'l';  // escaped 0x7f
inline constexpr uint8_t ZRUB1 = 'm';  // escaped 0xff

// ZRINIT flags (ZF0, the header's byte 3).
inline constexpr uint8_t CANFDX = 0x01;   // full duplex
inline constexpr uint8_t CANOVIO = 0x02;  // receives while writing to disk
inline constexpr uint8_t CANFC32 = 0x20;  // 32-bit CRC
inline constexpr uint8_t ESCCTL = 0x40;   // every control byte escaped
inline constexpr uint8_t ESC8 = 0x80;     // the eighth bit escaped
// ZFILE conversion option (ZF0): go on from the receiver's partial file.
inline constexpr uint8_t ZCBIN = 1;
inline constexpr uint8_t ZCRESUM = 3;

// The longest data subpacket taken.
inline constexpr size_t max_subpacket = 8192;

struct Header {
    uint8_t type = 0;
    std::array<uint8_t, 4> p{};  // p[0] is ZP0 (low byte of a position) and ZF3
    uint32_t position() const { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
    uint8_t zf0() const { return p[3]; }
    uint8_t zf1() const { return p[2]; }
    static Header at(uint8_t type, uint64_t position) {
        return {type, {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                       static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)}};
    }
    static Header flags(uint8_t type, uint8_t zf0, uint8_t zf1 = 0, uint8_t zf2 = 0, uint8_t zf3 = 0) {
        return {type, {zf3, zf2, zf1, zf0}};
    }
};

// Writes frames. Control bytes that would upset a line (DLE, XON, XOFF, with
// or without the eighth bit, CR after '@') are always escaped, every control
// byte when the receiver asks.
class Encoder {
public:
    void escape_controls(bool all);
    // The room a subpacket of n bytes may take at most.
    static constexpr size_t subpacket_room(size_t n) { return 2 * n + 16; }
    static constexpr size_t header_room = 32;

    bool hex_header(OutBuffer& out, const Header& h);
    bool binary_header(OutBuffer& out, const Header& h, bool crc32);
    // The caller checks room() >= subpacket_room(data.size()).
    void subpacket(OutBuffer& out, std::span<const uint8_t> data, End end, bool crc32);

private:
    uint8_t* put(uint8_t* at, uint8_t b);
    std::array<bool, 256> escaped_{};
    std::array<bool, 256> noted_{};  // escaped, or a CR that may be
    bool escape_cr_after_at_ = true;
    uint8_t last_ = 0;
};

// Reads frames one byte at a time. Between frames it looks for a header;
// after the caller says a subpacket follows (expect_data) it gathers the
// subpacket and checks it.
class Decoder {
public:
    enum class Event { none, header, bad_header, data, bad_data, cancel };

    Event push(uint8_t b);
    // The bytes at the start of bytes that are a subpacket's data (plain,
    // escaped data bytes, flow control), taken at once; their count. push()
    // takes the rest; together they do what push() alone would.
    size_t take_plain(std::span<const uint8_t> bytes);
    // The header just decoded, and whether it came with a 32-bit CRC.
    const Header& header() const { return header_; }
    // The subpacket just decoded.
    std::span<const uint8_t> data() const { return {data_.data(), data_size_}; }
    End data_end() const { return end_; }
    // A subpacket follows the header just read; its CRC is as the header's was.
    void expect_data() { state_ = State::data, data_size_ = 0, escape_ = false, restart_ = false; }
    // Forget any frame half read and look for a header.
    void seek() { state_ = State::seek, escape_ = false; }
    bool in_data() const { return state_ == State::data || state_ == State::data_crc; }
    // Bytes passed over while looking for a header, since the last frame.
    size_t garbage() const { return garbage_; }
    void clear_garbage() { garbage_ = 0; }

private:
    enum class State { seek, pad, pad_dle, hex, binary, data, data_crc };
    enum class Got { byte, end, bad, none };
    Got unescape(uint8_t b, uint8_t& out);
    Event end_header();
    Event end_data();

    State state_ = State::seek;
    bool escape_ = false;
    bool crc32_ = false;
    unsigned cans_ = 0;
    size_t garbage_ = 0;
    // A header being read: type, four bytes, CRC (up to 4 bytes).
    std::array<uint8_t, 9> raw_{};
    size_t raw_size_ = 0, raw_want_ = 0;
    bool hex_high_ = true;
    Header header_;
    std::array<uint8_t, max_subpacket> data_{};
    size_t data_size_ = 0;
    bool restart_ = false;  // the next byte begins a new subpacket
    End end_ = ZCRCE;
    std::array<uint8_t, 4> crc_{};
    size_t crc_size_ = 0;
};

}  // namespace host::serterm::transfer::zmodem
