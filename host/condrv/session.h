// A modeled PC booted with the console driver loaded: what the condrv host
// program and the tests drive. Output reaches the driver the way DOS hands it
// over: as console write requests, or one character at a time through the fast
// console output entry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "condrv/driver/instance.h"
#include "pc/machine.h"

namespace host {

struct SessionOptions {
    uint8_t rows = 25;          // rows of the adapter: the rows byte becomes rows - 1
    pc::MachineConfig machine;  // adapter details
};

class Session {
public:
    explicit Session(SessionOptions options = {});

    pc::Machine& machine() { return *machine_; }
    const pc::Machine& machine() const { return *machine_; }
    condrv::PcConsoleDriver& driver() { return *driver_; }
    const condrv::PcConsoleDriver& driver() const { return *driver_; }

    // One console output write holding these bytes.
    void write(std::span<const uint8_t> bytes);
    // One character through the fast console output entry.
    void int29(uint8_t ch);

private:
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<condrv::PcConsoleDriver> driver_;
};

}  // namespace host
