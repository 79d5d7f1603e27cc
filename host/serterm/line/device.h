// A serial device (or any terminal device) as a line's transport: opened for
// this program alone, raw, at the settings' speed and data format, and
// opened again as it was once it comes back (--reconnect).
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/serterm/line/transport.h"

namespace host::serterm {

// The settings DeviceTransport gives a device that had `original`: raw,
// VMIN 1, VTIME 0, receiver on, modem control lines ignored, no hardware flow
// control, and the format's speed, data bits, stop bits and parity.
termios device_termios(const termios& original, const TermiosFormat& format);

class DeviceTransport : public Transport {
public:
    // Opens path (O_NOCTTY, non-blocking), takes it for this program alone
    // (an exclusive flock, which also holds against other programs running as
    // root, and TIOCEXCL), and sets it raw with the record's speed and format,
    // receiver on, modem control lines ignored (CLOCAL). nullptr and an error
    // text on failure; the device is left as it was.
    static std::unique_ptr<DeviceTransport> open(const std::string& path, LineFormat format, std::string& error);
    ~DeviceTransport() override;  // puts the device's settings back and releases it

    const TermiosFormat& format() const { return format_; }
    // "/dev/ttyUSB0 9600 8N1", with the speed and format in force now.
    std::string describe() const override { return name_ + ' ' + format_.summary; }
    // Applies another speed and format (the UART's divisor or line control
    // reprogrammed), at once, as a UART changes speed. False with error()
    // unchanged and a text in `error` when the format is refused or the
    // device rejects it; the old one stays. A device that has gone takes the
    // format when it is opened again.
    bool apply_format(LineFormat format, std::string& error) override;

    // A device that has gone (unplugged, its far end closed) can be opened
    // again at the same path, with the speed and format it had last.
    bool can_reopen() const override { return true; }
    bool reopen(std::string& why) override;

private:
    DeviceTransport() = default;
    // Opens and takes the device at path (as open() describes).
    bool take(const std::string& path, LineFormat format, std::string& error);
    // Puts the device's settings back and releases it.
    void give_back();
    termios original_{};
    TermiosFormat format_;
    LineFormat line_format_;
};

}  // namespace host::serterm
