// The settings record that sersetup hands over to serterm, and the file that
// carries it. The file holds the four bytes of the record and nothing else;
// both programs name it without drive or directory, so it always lives in the
// current directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/uart.h"

namespace common {

inline constexpr char settings_file_name[] = "TEMPFILE.VXO";

// The 8250's baud-rate clock (the UART runs at uart_clock / divisor bits per
// second), signed as the settings writer divides it by the speed it is given.
inline constexpr int32_t uart_clock = static_cast<int32_t>(pc::uart::baud_clock);

// 8250 line control value: 8 data bits, 1 stop bit, no parity, no break, divisor latch off.
inline constexpr uint8_t line_control_8n1 = 3;

struct SettingsRecord {
    uint8_t port_index = 0;    // serial port number minus 1: 0 = COM1 ... 3 = COM4
    uint8_t divisor_low = 0;   // baud-rate divisor, bits 0 to 7
    uint8_t divisor_high = 0;  // baud-rate divisor, bits 8 to 15
    uint8_t line_control = 0;  // 8250 line control register value

    static constexpr size_t size = 4;

    constexpr uint16_t divisor() const { return static_cast<uint16_t>(divisor_low | (divisor_high << 8)); }

    // The record in file order, offset 0 first.
    constexpr std::array<uint8_t, size> bytes() const { return {port_index, divisor_low, divisor_high, line_control}; }

    // What a reader gets from the bytes a file held: the bytes it has, 0 for the rest.
    static constexpr SettingsRecord from_bytes(std::span<const uint8_t> b) {
        auto at = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
        return {at(0), at(1), at(2), at(3)};
    }

    friend bool operator==(const SettingsRecord&, const SettingsRecord&) = default;
};
static_assert(sizeof(SettingsRecord) == SettingsRecord::size);

}  // namespace common
