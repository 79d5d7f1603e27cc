/*
 * Plays the kernel's side of the device driver protocol in the machine's memory. Every operation
 * goes through request, which builds the header, calls the driver and returns its status; the
 * other methods move data through the buffer around that call or pick results out of the header,
 * which the next request overwrites.
 */
#include "pc/dos_kernel.h"

#include <algorithm>

namespace pc {

namespace rh = platform::request_header;
namespace cmd = platform::device_command;
using namespace dos_layout;

uint16_t DosKernel::request(uint8_t command, uint16_t count, FarAddress transfer) {
    Memory& mem = m_.memory();
    uint8_t length = rh::static_length;
    if (command == cmd::initialise) length = rh::init_length;
    else if (command == cmd::nondestructive_input) length = rh::peek_length;
    else if (command == cmd::input || command == cmd::output || command == cmd::output_verify)
        length = rh::transfer_length;
    // Clears the longest header whatever the command, so no result of an earlier request can pass
    // for a new one.
    for (uint16_t i = 0; i < rh::init_length; ++i)
        mem.write8(kernel_segment, static_cast<uint16_t>(request_offset + i), 0);
    auto put8 = [&](uint16_t f, uint8_t v) { mem.write8(kernel_segment, static_cast<uint16_t>(request_offset + f), v); };
    auto put16 = [&](uint16_t f, uint16_t v) {
        mem.write16(kernel_segment, static_cast<uint16_t>(request_offset + f), v);
    };
    put8(rh::length, length);
    put8(rh::command, command);
    if (command != cmd::initialise) {
        put16(rh::transfer, transfer.offset);
        put16(rh::transfer + 2, transfer.segment);
        put16(rh::count, count);
    }

    Registers& r = m_.registers();
    r.ss = kernel_segment;
    r.sp = kernel_stack_top;
    r.es = kernel_segment;
    r.bx = request_offset;
    uint16_t strategy = mem.read16(console_, platform::device_header::strategy);
    uint16_t interrupt = mem.read16(console_, platform::device_header::interrupt);
    // Strategy must run first, since it is handed the header's address; if it cannot be called,
    // the interrupt entry is not tried.
    if (!m_.far_call(console_, strategy) || !m_.far_call(console_, interrupt)) return 0;
    return header_word(rh::status);
}

uint16_t DosKernel::initialise(EndAddress& end) {
    uint16_t status = request(cmd::initialise);
    // The driver returns its end address in the transfer field, offset word first.
    end = {header_word(rh::transfer), header_word(rh::transfer + 2)};
    return status;
}

uint16_t DosKernel::write(std::span<const uint8_t> bytes) {
    uint16_t status = 0;
    size_t at = 0;
    // 70000 bytes go out as 65535 and then 4465.
    do {
        size_t n = std::min(buffer_size, bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, m_.memory().data() + linear(buffer_segment, 0));
        status = request(cmd::output, static_cast<uint16_t>(n));
        at += n;
    } while (at < bytes.size());
    return status;
}

uint16_t DosKernel::read(std::span<uint8_t> bytes) {
    size_t n = std::min(buffer_size, bytes.size());
    uint16_t status = request(cmd::input, static_cast<uint16_t>(n));
    // Copies n bytes whatever the status says, so callers must check it; bytes past n stay
    // untouched.
    std::copy_n(m_.memory().data() + linear(buffer_segment, 0), n, bytes.begin());
    return status;
}

DosKernel::PeekResult DosKernel::peek() {
    uint16_t status = request(cmd::nondestructive_input);
    return {status, header_byte(rh::returned_byte)};
}

}  // namespace pc
