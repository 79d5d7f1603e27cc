// The part of the DOS kernel that talks to the console device driver: it
// builds a request header in its own memory, far-calls the driver's strategy
// entry with the header's address in ES:BX and then its interrupt entry, and
// reads back the status word. Console output of a single character goes
// through INT 29h instead, as DOS does for a device with the fast-output bit.
//
// Transfers use one buffer of the kernel's: a write is copied there before the
// request, a read copied out after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/machine.h"
#include "platform/device_driver.h"

namespace pc {

// Where the kernel keeps its request header, its stack and its transfer buffer,
// and where it loads the console driver. None of these overlap, and none touch
// the vector table, the BIOS data area or the text buffer.
namespace dos_layout {
inline constexpr uint16_t kernel_segment = 0x0100;      // request header at 0100:0000
inline constexpr uint16_t request_offset = 0x0000;
inline constexpr uint16_t kernel_stack_top = 0x0400;    // SS:SP = 0100:0400 when a driver is called
inline constexpr uint16_t console_driver_segment = 0x0C00;
inline constexpr uint16_t buffer_segment = 0x2000;      // 2000:0000, one whole segment
inline constexpr size_t buffer_size = 0xFFFF;           // the largest byte count of a request
}  // namespace dos_layout

class DosKernel {
public:
    explicit DosKernel(Machine& m) : m_(m) {}

    // The console device: the driver whose device header stands at segment:0000.
    void set_console(uint16_t segment) { console_ = segment; }
    uint16_t console() const { return console_; }

    // One request with this command code and byte count, the transfer address
    // pointing at the buffer. Returns the status word the driver wrote (0 when no
    // driver routine stands at the header's entry offsets).
    uint16_t request(uint8_t command, uint16_t count = 0) { return request(command, count, buffer_address()); }
    // The same with the transfer address at segment:offset, as DOS hands a
    // driver a program's own buffer.
    struct FarAddress {
        uint16_t segment = 0;
        uint16_t offset = 0;
    };
    uint16_t request(uint8_t command, uint16_t count, FarAddress transfer);
    static constexpr FarAddress buffer_address() { return {dos_layout::buffer_segment, 0}; }

    // Initialisation (code 0); end receives the end address the driver returned.
    struct EndAddress {
        uint16_t offset = 0;
        uint16_t segment = 0;
    };
    uint16_t initialise(EndAddress& end);
    // Output (code 8), one request per buffer_size bytes; an empty span still sends
    // one request with a byte count of 0. Returns the last status.
    uint16_t write(std::span<const uint8_t> bytes);
    // Output (code 8) of count bytes that already lie at segment:offset (going on
    // at offset 0 past the end of the segment), wherever that is.
    uint16_t write_from(FarAddress at, uint16_t count) { return request(platform::device_command::output, count, at); }
    // Input (code 4) of bytes.size() bytes (at most buffer_size), delivered into bytes.
    uint16_t read(std::span<uint8_t> bytes);
    // Non-destructive input (code 5): the status, and the returned byte when done.
    struct PeekResult {
        uint16_t status = 0;
        uint8_t byte = 0;
    };
    PeekResult peek();
    // One character through INT 29h, AL = ch; false when nothing hooks the vector.
    bool fast_output(uint8_t ch) {
        m_.registers().set_al(ch);
        return m_.raise_interrupt(platform::fast_console_vector);
    }

    // The request header as the driver left it.
    uint8_t header_byte(uint16_t field) const {
        return m_.memory().read8(dos_layout::kernel_segment, static_cast<uint16_t>(dos_layout::request_offset + field));
    }
    uint16_t header_word(uint16_t field) const {
        return m_.memory().read16(dos_layout::kernel_segment,
                                  static_cast<uint16_t>(dos_layout::request_offset + field));
    }

private:
    Machine& m_;
    uint16_t console_ = dos_layout::console_driver_segment;
};

}  // namespace pc
