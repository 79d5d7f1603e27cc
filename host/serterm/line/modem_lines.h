// A serial device's modem lines: DTR and RTS out, CTS, DSR, RI and DCD in,
// and the break condition, as the kernel gives them (TIOCMGET, TIOCMBIS and
// TIOCMBIC, TIOCSBRK and TIOCCBRK).
//
// The ioctls sit behind ModemPins, so that DeviceModemLines, which decides
// what to do with them, is tested with a fake. DeviceModemLines follows the
// modeled UART: the modem control register's DTR and RTS as they change
// after the line has opened (at open the device keeps the lines the kernel
// gave it, so that merely starting does not hang up a modem), the line
// control register's break bit, and the inputs read back into the modem
// status register's terms (bits 4-7), read no more often than the poll
// interval. A device without modem lines (a pseudo-terminal) says so at the
// first read, and is not asked again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace host::serterm {

// What a line reports of the far end's modem inputs.
struct ModemInputs {
    enum class State : uint8_t {
        unknown,   // the line has no such inputs, or has not said them yet
        reported,  // msr holds them
        none,      // the line is a device without modem lines (a pseudo-terminal)
    };
    State state = State::unknown;
    uint8_t msr = 0;        // the modem status register's bits 4-7 (DCD, RI, DSR, CTS)
    unsigned changes = 0;   // counts the changes of state and msr
};

class ModemPins {
public:
    virtual ~ModemPins() = default;
    // The lines as they stand, TIOCM_* bits; false with errno set when they cannot be read.
    virtual bool get(int& tiocm) = 0;
    // Raises (on) or lowers the lines of the TIOCM_* bits given.
    virtual bool set(int tiocm, bool on) = 0;
    // Starts or ends a break.
    virtual bool set_break(bool on) = 0;
};

// The ioctls on fd (which stays the caller's).
std::unique_ptr<ModemPins> device_modem_pins(int fd);

// The modem status register's input bits (CTS, DSR, RI, DCD) of TIOCM_* bits.
uint8_t msr_inputs_of(int tiocm);
// "DCD DSR CTS": the names of the inputs of msr_bits that are up, in that
// order (RI after them), empty when none is.
std::string modem_input_names(uint8_t msr_bits);

class DeviceModemLines {
public:
    using Clock = std::chrono::steady_clock;
    DeviceModemLines(std::unique_ptr<ModemPins> pins, std::chrono::milliseconds poll_interval);

    // The UART's modem control register: the first call only says how it
    // stands; from then on the DTR and RTS that changed are set.
    void apply_modem_control(uint8_t mcr);
    // The UART's break bit.
    void apply_break(bool on);
    // Reads the inputs once poll_interval has passed since the last read.
    void poll(Clock::time_point now);
    // How long until the next read is due (0: now); -1 when none will be.
    long long poll_due_ms(Clock::time_point now) const;

    // The device has said what its inputs are.
    bool reported() const { return reported_; }
    // The device has no modem lines.
    bool none() const { return none_; }
    // The inputs, modem status register bits 4-7, once reported.
    uint8_t inputs() const { return inputs_; }
    // Counts the changes of inputs(), reported() and none().
    unsigned changes() const { return changes_; }
    ModemInputs report() const {
        return {none_ ? ModemInputs::State::none : reported_ ? ModemInputs::State::reported : ModemInputs::State::unknown,
                inputs_, changes_};
    }

private:
    std::unique_ptr<ModemPins> pins_;
    std::chrono::milliseconds interval_;
    Clock::time_point next_poll_{};
    bool mcr_known_ = false;
    uint8_t mcr_ = 0;
    bool break_on_ = false;
    bool reported_ = false, none_ = false;
    uint8_t inputs_ = 0;
    unsigned changes_ = 0;
};

}  // namespace host::serterm
