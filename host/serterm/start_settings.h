// The settings serterm is started with: a speed, a data format and a port on
// its command line (or in a hosts file entry) become the settings record that
// sersetup would write, put into TEMPFILE.VXO through the modeled PC's DOS
// files before the terminal program starts, so that the program reads and
// deletes it as it always does.
//
// A speed is any number of bits per second from 1 up: the record holds the
// 8250 divisor nearest to it (pc::uart::nearest_divisor), and a device line
// runs at the speed itself while the UART keeps that divisor (LineFormat::bps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings_record.h"

namespace host::serterm {

// "8N1", "7E1", "8N2", ...: 5 to 8 data bits, parity N(one), O(dd), E(ven),
// M(ark) or S(pace), 1 or 2 stop bits (1.5 with 5 data bits, as the 8250
// has it), letters in either case. Gives the line control register value.
bool parse_data_format(std::string_view text, uint8_t& line_control, std::string& error);
// A speed in bits per second: decimal digits, 1 up to 4294967295.
bool parse_speed(std::string_view text, uint32_t& bps, std::string& error);

// What the command line asks the record to hold.
struct StartSettings {
    uint32_t bps = 9600;
    uint8_t line_control = common::line_control_8n1;
    uint8_t port_index = 0;  // 0 = COM1
    common::SettingsRecord record() const;
};

// Writes the record into TEMPFILE.VXO in the folder directory_fd names, as
// sersetup does: created or truncated, one byte per write, each checked.
// False with a one-line text naming the file and the DOS error.
bool write_settings_file(int directory_fd, const StartSettings& settings, std::string& error);

// The record TEMPFILE.VXO holds now, read without deleting it, with the
// number of bytes it had; nothing when there is no such file to read.
struct PeekedSettings {
    common::SettingsRecord record;
    size_t length = 0;
};
std::optional<PeekedSettings> peek_settings_file(int directory_fd);

// The one line to print when the settings file the program read gives no
// speed (divisor 0, which sersetup stores for speeds above 115200, or a file
// cut short before its divisor): which speed the port runs at instead.
// Empty when the file gave a divisor, or there was none.
std::string divisor_zero_notice(const std::optional<PeekedSettings>& read, unsigned port_index, uint16_t divisor_used);

}  // namespace host::serterm
