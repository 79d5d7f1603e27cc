// The checks the transfer protocols put on their blocks: the 16-bit CRC of
// CCITT (polynomial 0x1021, starting at 0, sent high byte first) and the
// 32-bit CRC of zlib (sent low byte first), plus the 8-bit sum of the oldest
// block protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host::serterm::transfer {

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);
uint16_t crc16_byte(uint16_t crc, uint8_t b);
// crc32(bytes) continues crc, the value of the bytes before (0 for none).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint8_t checksum8(std::span<const uint8_t> bytes);

}  // namespace host::serterm::transfer
