// What a line is opened with besides its address: the UART's speed and data
// format (for a device, and a serial-port server), and the text area and
// terminal description (for the pseudo-terminal lines and telnet).
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace host::serterm {

// The speed and data format of a settings record: the 8250 divisor
// (pc::uart::bits_per_second) and line control register value.
struct LineFormat {
    uint16_t divisor = 12;
    uint8_t line_control = 0x03;
    // The speed the line was asked to run at (serterm --speed), in bits per
    // second, or 0. It holds while the divisor is the one nearest to it
    // (pc::uart::nearest_divisor): a device then runs at exactly this speed, 921600 and
    // 1500000 included, which no divisor gives.
    uint32_t bps = 0;
};

// A LineFormat in termios terms.
struct TermiosFormat {
    speed_t speed = B9600;   // the standard speed nearest to what the divisor gives, or LineFormat::bps's code
    unsigned bps = 9600;     // that speed in bits per second
    bool custom = false;     // bps has no termios code: the device is set to it with BOTHER (set_device_speed)
    tcflag_t cflag = CS8;    // CSIZE, CSTOPB, PARENB, PARODD and CMSPAR bits
    std::string summary;     // "9600 8N1"
};

// Translates the record's divisor and line control byte. Divisor 0 gives no
// speed and is refused with an error text. A LineFormat::bps whose nearest
// divisor is the format's divisor is the speed, exactly. Bits 6 (break) and 7 (divisor
// latch access) of the line control byte do not describe the data format and
// are not applied.
bool termios_format(LineFormat f, TermiosFormat& out, std::string& error);

// Our terminal description's name, and the one used where it is not installed.
inline constexpr std::string_view terminfo_name = "serterm";
inline constexpr std::string_view fallback_term = "ansi.sys";

struct ExecOptions {
    // Where the compiled description lies (find_terminfo_dir()); when it does
    // not hold the entry, TERM is ansi.sys and TERMINFO is not set.
    std::string terminfo_dir;
    // The text area's size, which the command is told (TIOCSWINSZ) and a
    // telnet server that asks (NAWS): the bottom row belongs to the status line.
    uint16_t cols = 80;
    uint16_t rows = 24;
    // LC_ALL=C for the command: the screen shows CP437, so a UTF-8 locale would
    // send multi-byte glyphs (curses line drawing among them) it cannot show.
    bool c_locale = true;
};

}  // namespace host::serterm
