// The serial receive channel: the settings, the hook on the UART's receive
// interrupt, the receive ring, and polled sending.
#pragma once

#include <array>
#include <cstdint>

#include "common/settings_record.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "dos/serterm/terminal.h"

namespace serterm {

template <platform::TerminalPc Pc>
Terminal<Pc>::Terminal(Pc& pc, DosServices dos, ProgramImage image) : pc_(pc), dos_(dos), image_(image) {
    // The handler's entry in the program image ends in IRET, as the real one would.
    pc_.memory().write8(image_.segment, image_.rx_interrupt_offset, 0xCF);
    pc_.install_native(image_.segment, image_.rx_interrupt_offset,
                       [](void* t) { static_cast<Terminal*>(t)->rx_interrupt(); }, this);
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::load_settings() {
    std::array<uint8_t, common::SettingsRecord::size> buffer{};
    platform::DosResult open = dos_.files.open_file(common::settings_file_name, platform::DosAccess::read);
    // Without an open file there is nothing to read or close: the record stays
    // all 0, which chooses COM1. (Reading the error code as a handle would read
    // from a standard handle, the keyboard, and close it.)
    if (open.ok()) {
        platform::DosHandle handle = open.value;
        dos_.files.read_file(handle, buffer);
        dos_.files.close_file(handle);
    }
    dos_.files.delete_file(common::settings_file_name);
    settings_ = common::SettingsRecord::from_bytes(buffer);

    uint8_t index = settings_.port_index;
    port_valid_ = index < port_table.size();
    if (!port_valid_) return;
    const PortRow& row = port_table[index];
    port_.port_index = index;
    port_.base = row.base;
    port_.vector = row.vector;
    port_.enable_mask = row.enable_mask;
    port_.disable_mask = row.disable_mask;
    port_.rbr_thr = row.base;
    port_.ier = static_cast<uint16_t>(row.base + 1);
    port_.iir = static_cast<uint16_t>(row.base + 2);
    port_.lcr = static_cast<uint16_t>(row.base + 3);
    port_.mcr = static_cast<uint16_t>(row.base + 4);
    port_.lsr = static_cast<uint16_t>(row.base + 5);
    port_.msr = static_cast<uint16_t>(row.base + 6);
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::ring_reset() {
    pc_.disable_interrupts();
    ring_.rx_in = 0;
    ring_.rx_out = 0;
    pc_.enable_interrupts();
}

// The record's speed and data format go into the UART with the divisor latch
// open; the next step of the installation closes the latch. A record without
// a divisor or line control value (a short file, or none) leaves the UART's
// speed and format as they were. The break bit is never taken from the file.
template <platform::TerminalPc Pc>
void Terminal<Pc>::load_line_format() {
    uint8_t lc = static_cast<uint8_t>(settings_.line_control & ~(lcr_divisor_latch | lcr_break));
    if (settings_.divisor() == 0 || lc == 0) return;
    pc_.out8(port_.lcr, static_cast<uint8_t>(lc | lcr_divisor_latch));
    pc_.out8(port_.rbr_thr, settings_.divisor_low);
    pc_.out8(port_.ier, settings_.divisor_high);
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::serial_install() {
    ring_reset();
    port_.saved_vector = dos_.vectors.get_interrupt_vector(port_.vector);
    dos_.vectors.set_interrupt_vector(port_.vector, rx_interrupt_address());
    pc_.out8(platform::pic_mask_port, static_cast<uint8_t>(pc_.in8(platform::pic_mask_port) & port_.enable_mask));
    load_line_format();
    pc_.out8(port_.lcr, static_cast<uint8_t>(pc_.in8(port_.lcr) & ~lcr_divisor_latch));
    pc_.out8(port_.ier, ier_received_data);
    for (;;) {
        pc_.in8(port_.rbr_thr);
        pc_.in8(port_.lsr);
        pc_.in8(port_.msr);
        if (pc_.in8(port_.iir) & iir_no_interrupt) break;
    }
    pc_.out8(port_.mcr, static_cast<uint8_t>(pc_.in8(port_.mcr) | mcr_out2));
    ring_reset();
    installed_ = true;
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::serial_uninstall() {
    pc_.out8(platform::pic_mask_port, static_cast<uint8_t>(pc_.in8(platform::pic_mask_port) | port_.disable_mask));
    pc_.out8(port_.lcr, static_cast<uint8_t>(pc_.in8(port_.lcr) & ~lcr_divisor_latch));
    pc_.out8(port_.ier, 0x00);
    pc_.out8(port_.mcr, static_cast<uint8_t>(pc_.in8(port_.mcr) & ~mcr_out2));
    dos_.vectors.set_interrupt_vector(port_.vector, port_.saved_vector);
    installed_ = false;
}

// Entered with interrupts disabled; never enables them, never loops.
template <platform::TerminalPc Pc>
void Terminal<Pc>::rx_interrupt() {
    uint8_t byte = pc_.in8(port_.rbr_thr);
    ring_.storage[ring_.rx_in] = byte;
    uint16_t next = static_cast<uint16_t>((ring_.rx_in + 1) & (rx_ring_size - 1));
    if (next != ring_.rx_out) ring_.rx_in = next;  // full: the byte just stored is the one lost
    pc_.out8(platform::pic_command_port, platform::pic_end_of_interrupt);
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::serial_send(uint8_t byte) {
    while (!(pc_.in8(port_.lsr) & lsr_thr_empty)) {
    }
    pc_.out8(port_.rbr_thr, byte);
}

template <platform::TerminalPc Pc>
uint16_t Terminal<Pc>::serial_count() const {
    int n = int{ring_.rx_in} - int{ring_.rx_out};
    if (n < 0) n += rx_ring_size;
    return static_cast<uint16_t>(n);
}

template <platform::TerminalPc Pc>
uint8_t Terminal<Pc>::serial_take() {
    if (ring_.rx_out == ring_.rx_in) return 0;
    uint8_t byte = ring_.storage[ring_.rx_out];
    ring_.rx_out = static_cast<uint16_t>((ring_.rx_out + 1) & (rx_ring_size - 1));
    return byte;
}

}  // namespace serterm
