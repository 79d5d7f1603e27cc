/*
 * Computes the block checks: the 16-bit CRC byte by byte through a table built at compile time,
 * the 32-bit one through zlib, the sum by plain addition.
 */
#include "host/serterm/transfer/crc.h"

#include <zlib.h>

#include <array>

namespace host::serterm::transfer {

namespace {

// Entry i is what a zero register holds after the eight bits of i have passed through it: for i =
// 1 the set bit reaches the top only at the last shift, which gives 0x1021.
constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc16_table = make_crc16_table();

}  // namespace

uint16_t crc16_byte(uint16_t crc, uint8_t b) {
    return static_cast<uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ b) & 0xff]);
}

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t b : bytes) crc = crc16_byte(crc, b);
    return crc;
}

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // zlib takes at most a uInt at a time; blocks here are far smaller.
    return static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint8_t checksum8(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint8_t>(sum);
}

}  // namespace host::serterm::transfer
