/*
 * Carries modem control and break from the modeled UART to a serial device's descriptor, and
 * samples the device's input lines back. The apply calls compare with the value they last stored
 * and touch the pins only on a difference; poll() translates the kernel's bits and bumps a counter
 * when the outcome differs. Once a read shows the device has no modem lines, reads and DTR/RTS
 * writes stop, while break still goes through.
 */
#include "host/serterm/line/modem_lines.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <string>

#include "pc/uart.h"

namespace host::serterm {

namespace {

class IoctlPins : public ModemPins {
public:
    explicit IoctlPins(int fd) : fd_(fd) {}
    bool get(int& tiocm) override { return ioctl(fd_, TIOCMGET, &tiocm) == 0; }
    // Both requests alter just the bits given, so DTR can move without reading or disturbing RTS.
    bool set(int tiocm, bool on) override { return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &tiocm) == 0; }
    bool set_break(bool on) override { return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ModemPins> device_modem_pins(int fd) { return std::make_unique<IoctlPins>(fd); }

uint8_t msr_inputs_of(int tiocm) {
    using namespace pc::uart;
    uint8_t v = 0;
    if (tiocm & TIOCM_CTS) v |= msr_cts;
    if (tiocm & TIOCM_DSR) v |= msr_dsr;
    if (tiocm & TIOCM_RNG) v |= msr_ri;
    if (tiocm & TIOCM_CAR) v |= msr_dcd;
    return v;
}

std::string modem_input_names(uint8_t msr_bits) {
    using namespace pc::uart;
    std::string s;
    for (auto [bit, name] : {std::pair{msr_dcd, "DCD"}, {msr_dsr, "DSR"}, {msr_cts, "CTS"}, {msr_ri, "RI"}}) {
        if (!(msr_bits & bit)) continue;
        if (!s.empty()) s += ' ';
        s += name;
    }
    return s;
}

DeviceModemLines::DeviceModemLines(std::unique_ptr<ModemPins> pins, std::chrono::milliseconds poll_interval)
    : pins_(std::move(pins)), interval_(poll_interval) {}

void DeviceModemLines::apply_modem_control(uint8_t mcr) {
    using namespace pc::uart;
    if (!mcr_known_) {
        mcr_known_ = true;
        mcr_ = mcr;
        return;
    }
    // With DTR and RTS both up, a write that clears RTS alone leaves only mcr_rts here, so DTR is
    // not set again.
    uint8_t changed = static_cast<uint8_t>((mcr ^ mcr_) & (mcr_dtr | mcr_rts));
    mcr_ = mcr;
    if (none_) return;
    for (auto [bit, pin] : {std::pair{mcr_dtr, TIOCM_DTR}, {mcr_rts, TIOCM_RTS}}) {
        if (changed & bit) pins_->set(pin, (mcr & bit) != 0);
    }
}

void DeviceModemLines::apply_break(bool on) {
    if (on == break_on_) return;
    break_on_ = on;
    pins_->set_break(on);
}

void DeviceModemLines::poll(Clock::time_point now) {
    if (none_ || now < next_poll_) return;
    // Moved on before the read, so a failing read also waits out the interval.
    next_poll_ = now + interval_;
    int tiocm = 0;
    if (!pins_->get(tiocm)) {
        // A device that has none (a pseudo-terminal) says so at once; any
        // other failure is the line's to report as it reads.
        if (errno == ENOTTY || errno == EINVAL) {
            none_ = true;
            reported_ = false;
            ++changes_;
        }
        return;
    }
    uint8_t v = msr_inputs_of(tiocm);
    // The first successful read counts as a change even when v is 0, the initial inputs_.
    if (!reported_ || v != inputs_) {
        reported_ = true;
        inputs_ = v;
        ++changes_;
    }
}

long long DeviceModemLines::poll_due_ms(Clock::time_point now) const {
    if (none_) return -1;
    if (now >= next_poll_) return 0;
    // Rounded up: 0.4 ms left gives 1, since 0 would mean a read is due already.
    return std::chrono::ceil<std::chrono::milliseconds>(next_poll_ - now).count();
}

}  // namespace host::serterm
