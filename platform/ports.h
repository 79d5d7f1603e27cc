// I/O port access (IN and OUT of one byte), through which the terminal drives
// the 8250-family UART of its serial port and the master 8259 interrupt
// controller.
#pragma once

#include <concepts>
#include <cstdint>

namespace platform {

template <class T>
concept PortServices = requires(T& p, uint16_t port, uint8_t v) {
    { p.in8(port) } -> std::same_as<uint8_t>;
    { p.out8(port, v) } -> std::same_as<void>;
};

// The master 8259's ports and the command the receive handler sends it.
inline constexpr uint16_t pic_command_port = 0x20;
inline constexpr uint16_t pic_mask_port = 0x21;
inline constexpr uint8_t pic_end_of_interrupt = 0x20;  // non-specific

}  // namespace platform
