// The serial terminal: one object holding everything the program keeps while
// it runs (the chosen port, the receive ring, the key sequence buffer, its
// strings) and the routines of its serial channel and main loop.
//
// The terminal knows the PC through platform::TerminalPc (keyboard BIOS, I/O
// ports, interrupt flag, a place for its receive handler) and DOS through the
// groups of platform/dos.h. Member functions are defined in serial.ipp and
// main_loop.ipp and instantiated per machine type in instance.cpp.
//
// Two flows share the receive ring: rx_interrupt, entered through the hooked
// interrupt vector for each received byte, writes rx_in; the main loop writes
// rx_out. Nothing here allocates; all state is fixed-size and inside the object.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/binary_commands.h"
#include "common/command_codes.h"
#include "common/settings_record.h"
#include "platform/dos.h"
#include "platform/terminal.h"

namespace serterm {

// ---- serial channel ----

struct PortRow {
    uint16_t base;
    uint8_t vector;
    uint8_t irq;
    uint8_t enable_mask;   // ANDed into the 8259's mask register
    uint8_t disable_mask;  // ORed into it
};

// Indexed by the settings record's port index. COM3 shares vector and masks
// with COM1, COM4 with COM2.
inline constexpr std::array<PortRow, 4> port_table{{
    {0x3F8, 0x0C, 4, 0xEF, 0x10},  // COM1
    {0x2F8, 0x0B, 3, 0xF7, 0x08},  // COM2
    {0x3E8, 0x0C, 4, 0xEF, 0x10},  // COM3
    {0x2E8, 0x0B, 3, 0xF7, 0x08},  // COM4
}};

struct SerialPort {
    uint8_t port_index = 0;
    uint16_t base = 0;
    uint8_t vector = 0;
    uint8_t enable_mask = 0;
    uint8_t disable_mask = 0;
    // UART register addresses.
    uint16_t rbr_thr = 0;  // receive buffer / transmit holding
    uint16_t ier = 0;      // interrupt enable
    uint16_t iir = 0;      // interrupt identification
    uint16_t lcr = 0;      // line control
    uint16_t mcr = 0;      // modem control
    uint16_t lsr = 0;      // line status
    uint16_t msr = 0;      // modem status
    platform::FarPointer saved_vector{};
};

inline constexpr uint16_t rx_ring_size = 2048;

struct RxRing {
    std::array<uint8_t, rx_ring_size> storage{};
    uint16_t rx_in = 0;   // written by rx_interrupt only
    uint16_t rx_out = 0;  // written by serial_take only
};

// UART register values and bits the channel uses.
inline constexpr uint8_t ier_received_data = 0x01;
inline constexpr uint8_t iir_no_interrupt = 0x01;
inline constexpr uint8_t lcr_divisor_latch = 0x80;
inline constexpr uint8_t lcr_break = 0x40;
inline constexpr uint8_t mcr_out2 = 0x08;
inline constexpr uint8_t lsr_thr_empty = 0x20;

// ---- main loop ----

using common::esc;

// Written once at start, up to (not with) its 0 terminator: the status line on
// the bottom row, then that row reserved.
inline constexpr std::array<uint8_t, 120> startup_string = [] {
    namespace binary = common::binary;
    std::array<uint8_t, 120> s{};
    size_t n = 0;
    auto put = [&](const binary::Encoded& command) {
        for (uint8_t b : command) s[n++] = b;
    };
    for (const auto& c : binary::enter_binary_mode) put(c);
    put(binary::binary(binary::set_cursor, 0, 0));
    put(binary::binary(binary::set_attr, 1, 7));   // blue on light grey
    put(binary::binary(binary::step_down, 53));    // 53 rows down: stops on the bottom row
    for (char c : std::string_view("[F10] to exit.")) s[n++] = static_cast<uint8_t>(c);
    for (int i = 0; i < 65; ++i) s[n++] = ' ';
    put(binary::binary(binary::set_attr, 7, 0));   // light grey on black
    put(binary::binary(binary::set_cursor, 0, 0));
    put(binary::binary(binary::release_bottom_line));
    put(binary::binary(binary::reserve_bottom_line));
    put(binary::binary(binary::restore_param_mode));
    s[n] = 0;
    return s;
}();
inline constexpr size_t startup_length = 119;

// Written by the exit sequence: releases the bottom line, leaving the status text.
inline constexpr std::array<uint8_t, 14> exit_string = [] {
    namespace binary = common::binary;
    std::array<uint8_t, 14> s{};
    size_t n = 0;
    for (const binary::Encoded& command : {binary::enter_binary_mode[0], binary::enter_binary_mode[1],
                                           binary::binary(binary::release_bottom_line),
                                           binary::binary(binary::restore_param_mode)})
        for (uint8_t b : command) s[n++] = b;
    s[n] = 0;
    return s;
}();
inline constexpr size_t exit_length = 13;

// What a translated key code without the printable mark does.
enum class KeyAction : uint8_t {
    send_code,    // the code itself, one byte, to the line
    exit,         // the exit sequence
    cursor,       // ESC [ letter to the line
    clear_screen, // ESC [ 2 J to standard output
};

struct KeyMapRow {
    uint8_t code;  // scan code + 20h; 0 ends the table
    KeyAction action;
    uint8_t letter;
};

inline constexpr std::array<KeyMapRow, 7> key_map{{
    {0x64, KeyAction::exit, 0},           // F10
    {0x68, KeyAction::cursor, 'A'},       // Up
    {0x70, KeyAction::cursor, 'B'},       // Down
    {0x6B, KeyAction::cursor, 'D'},       // Left
    {0x6D, KeyAction::cursor, 'C'},       // Right
    {0x4E, KeyAction::clear_screen, 0},   // Alt+C
    {0, KeyAction::send_code, 0},
}};

struct KeyCode {
    uint8_t code = 0;
    bool printable = false;
};

// The DOS services the terminal calls, each group from wherever the host provides it.
struct DosServices {
    platform::DosFiles& files;        // 3Dh, 3Fh, 3Eh, 41h; 40h on handle 1
    platform::DosConsole& console;    // 02h
    platform::DosVectors& vectors;    // 35h, 25h
    platform::DosProcess& process;    // 4Ch
};

// Where the program's image lies in the PC's memory, and its receive handler in it.
struct ProgramImage {
    uint16_t segment = 0x3000;
    uint16_t rx_interrupt_offset = 0x0100;
};

// Exit status when the settings name a port that does not exist.
inline constexpr uint8_t exit_bad_port = 1;

template <platform::TerminalPc Pc>
class Terminal {
public:
    // Loads the program: its receive handler is placed at image.segment:rx_interrupt_offset.
    Terminal(Pc& pc, DosServices dos, ProgramImage image = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // ---- the program ----
    // Start: the start-up string, the settings, the serial hook. A port index
    // above 3 ends the program here (see error()).
    void start();
    enum class Pass : uint8_t {
        received,  // a received byte went to the console
        key,       // a key was read and acted on
        idle,      // nothing waited
        ended,     // the program has ended
    };
    // One pass of the main loop.
    Pass main_loop_pass();
    // Ends the program from outside its main loop (the host gives up: a
    // failed line, a signal): the serial hook is undone if it is in place, the
    // exit string written, and the program terminates with this status.
    void leave(uint8_t exit_status);
    bool ended() const { return ended_; }
    bool installed() const { return installed_; }
    // Why the program refused to run, in one line; empty otherwise.
    std::string_view error() const { return {error_.data(), error_length_}; }

    // ---- serial channel ----
    void load_settings();
    void serial_install();
    void serial_uninstall();
    void serial_send(uint8_t byte);
    uint16_t serial_count() const;
    uint8_t serial_take();
    void rx_interrupt();

    // ---- main loop routines ----
    KeyCode read_key();
    void send_string(const uint8_t* text);
    void write_string(const uint8_t* text);
    void exit_sequence();

    // ---- looking in ----
    const SerialPort& serial_port() const { return port_; }
    const RxRing& rx_ring() const { return ring_; }
    const common::SettingsRecord& settings() const { return settings_; }
    const std::array<uint8_t, 5>& key_sequence() const { return key_sequence_; }
    platform::FarPointer rx_interrupt_address() const { return {image_.rx_interrupt_offset, image_.segment}; }
    Pc& pc() { return pc_; }

private:
    void ring_reset();
    void load_line_format();
    void refuse_port();

    Pc& pc_;
    DosServices dos_;
    ProgramImage image_;
    SerialPort port_;
    RxRing ring_;
    common::SettingsRecord settings_{};
    bool port_valid_ = false;
    bool installed_ = false;
    bool ended_ = false;
    std::array<uint8_t, 5> key_sequence_{esc, '[', 0, 0, 0};
    std::array<char, 96> error_{};
    uint8_t error_length_ = 0;
};

}  // namespace serterm
