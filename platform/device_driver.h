// The DOS installable device-driver interface, as far as a character device
// and the kernel that calls it use it: the device header at the start of the
// driver's image, the request header DOS hands to the strategy entry, the
// command codes and the status word the interrupt entry writes back.
#pragma once

#include <cstdint>

namespace platform {

// Device header, at offset 0 of the driver's segment (18 bytes).
namespace device_header {
inline constexpr uint16_t next_offset = 0;     // word: link to the next driver, offset
inline constexpr uint16_t next_segment = 2;    // word: and segment (FFFF:FFFF until DOS links it)
inline constexpr uint16_t attribute = 4;       // word
inline constexpr uint16_t strategy = 6;        // word: offset of the strategy entry
inline constexpr uint16_t interrupt = 8;       // word: offset of the interrupt entry
inline constexpr uint16_t name = 10;           // 8 bytes, blank-padded
inline constexpr uint16_t size = 18;
inline constexpr uint16_t name_size = 8;
}  // namespace device_header

// Attribute bits of a character device.
namespace device_attribute {
inline constexpr uint16_t character_device = 0x8000;
inline constexpr uint16_t fast_console_output = 0x0010;  // takes INT 29h
inline constexpr uint16_t standard_output = 0x0002;
inline constexpr uint16_t standard_input = 0x0001;
}  // namespace device_attribute

// Request header fields, by offset from its start.
namespace request_header {
inline constexpr uint16_t length = 0;          // byte
inline constexpr uint16_t unit = 1;            // byte
inline constexpr uint16_t command = 2;         // byte
inline constexpr uint16_t status = 3;          // word
inline constexpr uint16_t returned_byte = 13;  // byte: non-destructive input's answer
inline constexpr uint16_t transfer = 14;       // dword, offset then segment; initialisation: end address
inline constexpr uint16_t count = 18;          // word: bytes to transfer
inline constexpr uint16_t init_arguments = 18; // dword: initialisation, the configuration line
// Lengths DOS gives the headers it builds.
inline constexpr uint8_t static_length = 13;   // requests that carry no more than the status
inline constexpr uint8_t peek_length = 14;     // non-destructive input
inline constexpr uint8_t transfer_length = 22; // input and output
inline constexpr uint8_t init_length = 23;
}  // namespace request_header

// Command codes of the requests a character device is sent.
namespace device_command {
inline constexpr uint8_t initialise = 0;
inline constexpr uint8_t media_check = 1;
inline constexpr uint8_t build_bpb = 2;
inline constexpr uint8_t ioctl_input = 3;
inline constexpr uint8_t input = 4;
inline constexpr uint8_t nondestructive_input = 5;
inline constexpr uint8_t input_status = 6;
inline constexpr uint8_t input_flush = 7;
inline constexpr uint8_t output = 8;
inline constexpr uint8_t output_verify = 9;
inline constexpr uint8_t output_status = 10;
inline constexpr uint8_t output_flush = 11;
inline constexpr uint8_t ioctl_output = 12;
inline constexpr uint8_t device_open = 13;
inline constexpr uint8_t device_close = 14;
inline constexpr uint8_t removable_media = 15;
inline constexpr uint8_t output_until_busy = 16;
inline constexpr uint8_t count = 17;  // codes 0 to 16
}  // namespace device_command

// Status word bits.
namespace device_status {
inline constexpr uint16_t error = 0x8000;
inline constexpr uint16_t busy = 0x0200;
inline constexpr uint16_t done = 0x0100;
inline constexpr uint16_t unknown_command = 0x0003;  // error code in the low byte
}  // namespace device_status

// Interrupt vectors the console device takes over.
inline constexpr uint8_t fast_console_vector = 0x29;
inline constexpr uint8_t ctrl_break_vector = 0x1B;

}  // namespace platform
