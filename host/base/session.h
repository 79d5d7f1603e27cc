// A modeled PC booted with the console driver loaded: what the condrv host
// program and the tests drive. The driver's image is loaded into the PC's
// memory and initialised through the initialisation request, as DOS does at
// start-up. Output then reaches the driver the way DOS hands it over: as
// console write requests, or one character at a time through INT 29h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dos/condrv/driver/instance.h"
#include "pc/dos_kernel.h"
#include "pc/machine.h"

namespace host {

inline constexpr size_t default_history_rows = 10000;

struct SessionOptions {
    uint8_t rows = 25;          // rows of the adapter: the rows byte becomes rows - 1
    pc::MachineConfig machine;  // adapter details
    size_t history_rows = default_history_rows;  // rows kept as they scroll off the top (0: none)
};

class Session {
public:
    explicit Session(SessionOptions options = {});

    pc::Machine& machine() { return *machine_; }
    const pc::Machine& machine() const { return *machine_; }
    condrv::PcConsoleDriver& driver() { return *driver_; }
    const condrv::PcConsoleDriver& driver() const { return *driver_; }
    // The DOS side that sends the driver its requests.
    pc::DosKernel& dos() { return *dos_; }
    // The rows that scrolled off the top since the boot.
    const pc::ScrollHistory& history() const { return *history_; }
    // What the initialisation request returned as the end of the resident part.
    pc::DosKernel::EndAddress end_address() const { return end_; }

    // One console output write request holding these bytes.
    void write(std::span<const uint8_t> bytes);
    // One character through the fast console output entry (INT 29h).
    void int29(uint8_t ch);

private:
    std::unique_ptr<pc::ScrollHistory> history_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<condrv::PcConsoleDriver> driver_;
    std::unique_ptr<pc::DosKernel> dos_;
    pc::DosKernel::EndAddress end_;
};

}  // namespace host
