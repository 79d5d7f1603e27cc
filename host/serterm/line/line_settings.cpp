#include "host/serterm/line/line_settings.h"

#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "pc/uart.h"

namespace host::serterm {

namespace {

struct StandardSpeed {
    unsigned bps;
    speed_t code;
};
// The termios speeds up to the fastest a divisor can ask for (115200 / 1).
constexpr std::array<StandardSpeed, 17> standard_speeds = {{
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};
// The faster speeds termios has codes for, which a LineFormat::bps can ask for.
constexpr std::array<StandardSpeed, 13> fast_speeds = {{
    {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// The termios code of exactly bps, if it has one.
std::optional<speed_t> speed_code(uint32_t bps) {
    for (std::span<const StandardSpeed> table : {std::span<const StandardSpeed>(standard_speeds),
                                                 std::span<const StandardSpeed>(fast_speeds)})
        for (const StandardSpeed& s : table)
            if (s.bps == bps) return s.code;
    return std::nullopt;
}

}  // namespace

bool termios_format(LineFormat f, TermiosFormat& out, std::string& error) {
    if (f.divisor == 0) {
        error = "divisor 0 gives no line speed";
        return false;
    }
    // The nearest standard speed, measured as a ratio, so 115200/5 = 23040 goes
    // to 19200 rather than to 38400.
    double want = pc::uart::bits_per_second(f.divisor);
    const StandardSpeed* best = &standard_speeds[0];
    for (const StandardSpeed& s : standard_speeds)
        if (std::fabs(std::log(s.bps / want)) < std::fabs(std::log(best->bps / want))) best = &s;
    out.speed = best->code;
    out.bps = best->bps;
    out.custom = false;
    if (f.bps != 0 && pc::uart::nearest_divisor(f.bps) == f.divisor) {
        std::optional<speed_t> code = speed_code(f.bps);
        out.bps = f.bps;
        out.custom = !code;
        if (code) out.speed = *code;  // else the nearest standard one stands in until BOTHER sets it
    }

    using Parity = pc::uart::DataFormat::Parity;
    pc::uart::DataFormat d = pc::uart::decode_line_control(f.line_control);
    static constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
    out.cflag = sizes[d.data_bits - 5];
    if (d.long_stop) out.cflag |= CSTOPB;  // 2 stop bits (1.5 with 5 data bits: 2 is the nearest termios has)
    if (d.parity != Parity::none) out.cflag |= PARENB;
    // Linux's PARODD with CMSPAR means mark parity, without it odd.
    if (d.parity == Parity::odd || d.parity == Parity::mark) out.cflag |= PARODD;
    if (d.parity == Parity::mark || d.parity == Parity::space) out.cflag |= CMSPAR;
    out.summary = std::to_string(out.bps) + ' ' + std::to_string(d.data_bits) + d.parity_letter() + (d.long_stop ? '2' : '1');
    return true;
}

}  // namespace host::serterm
