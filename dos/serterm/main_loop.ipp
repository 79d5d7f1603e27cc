// The terminal's main loop: start-up framing, received bytes to the console,
// keys to the line, Alt+C and the F10 exit sequence.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/command_codes.h"
#include "common/settings_record.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "dos/serterm/serial.ipp"
#include "dos/serterm/terminal.h"

namespace serterm {

template <platform::TerminalPc Pc>
void Terminal<Pc>::start() {
    write_string(startup_string.data());
    load_settings();
    if (!port_valid_) {
        refuse_port();
        return;
    }
    serial_install();
}

// A port index without a row in the port table: the framing is undone, the
// reason written on standard output, and the program ends without touching the
// machine's serial hardware.
template <platform::TerminalPc Pc>
void Terminal<Pc>::refuse_port() {
    int n = std::snprintf(error_.data(), error_.size(),
                          "serterm: %s holds port index %u; only 0 to 3 (COM1 to COM4) exist",
                          common::settings_file_name, unsigned{settings_.port_index});
    error_length_ = static_cast<uint8_t>(n < 0 ? 0 : std::min<int>(n, static_cast<int>(error_.size()) - 1));
    write_string(exit_string.data());
    std::array<uint8_t, sizeof(error_) + 2> line{};
    for (uint8_t i = 0; i < error_length_; ++i) line[i] = static_cast<uint8_t>(error_[i]);
    line[error_length_] = '\r';
    line[error_length_ + 1] = '\n';
    dos_.files.write_file(platform::dos_handle::standard_output,
                          std::span<const uint8_t>(line.data(), error_length_ + 2u));
    dos_.process.terminate(exit_bad_port);
    ended_ = true;
}

template <platform::TerminalPc Pc>
typename Terminal<Pc>::Pass Terminal<Pc>::main_loop_pass() {
    if (ended_) return Pass::ended;
    if (serial_count() != 0) {
        dos_.console.display_output(serial_take());
        return Pass::received;
    }
    if (!pc_.peek_keystroke()) return Pass::idle;
    KeyCode key = read_key();
    if (key.printable) {
        serial_send(key.code);
        return Pass::key;
    }
    const KeyMapRow* row = key_map.data();
    while (row->code != 0 && row->code != key.code) ++row;
    switch (row->code == 0 ? KeyAction::send_code : row->action) {
    case KeyAction::exit:
        exit_sequence();
        return Pass::ended;
    case KeyAction::cursor:
        key_sequence_[2] = row->letter;
        key_sequence_[3] = 0;
        send_string(key_sequence_.data());
        break;
    case KeyAction::clear_screen:
        key_sequence_[2] = '2';
        key_sequence_[3] = common::text_final::erase_display;
        key_sequence_[4] = 0;
        write_string(key_sequence_.data());
        break;
    case KeyAction::send_code:
        serial_send(key.code);
        break;
    }
    return Pass::key;
}

template <platform::TerminalPc Pc>
KeyCode Terminal<Pc>::read_key() {
    uint16_t keystroke = pc_.read_keystroke();
    uint8_t ch = platform::key_char(keystroke);
    if (ch != 0) return {ch, ch >= 0x20};
    return {static_cast<uint8_t>(platform::key_scan(keystroke) + 0x20), false};
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::send_string(const uint8_t* text) {
    for (; *text != 0; ++text) serial_send(*text);
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::write_string(const uint8_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    dos_.files.write_file(platform::dos_handle::standard_output, std::span<const uint8_t>(text, n));
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::exit_sequence() {
    serial_uninstall();
    write_string(exit_string.data());
    dos_.process.terminate(0);
    ended_ = true;
}

template <platform::TerminalPc Pc>
void Terminal<Pc>::leave(uint8_t exit_status) {
    if (ended_) return;
    if (installed_) serial_uninstall();
    write_string(exit_string.data());
    dos_.process.terminate(exit_status);
    ended_ = true;
}

}  // namespace serterm
