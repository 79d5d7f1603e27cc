// DOS as a program running on the modeled PC sees it (interrupt 21h):
//
// - 02h display output goes to the console device through INT 29h, as DOS does
//   for a console driver with the fast-output bit (a write request when
//   nothing hooks INT 29h);
// - the standard handles 0 to 2 are the console device: 40h on them becomes a
//   console write request, 3Fh gives end of file, 3Eh is accepted and changes
//   nothing; every other handle, and every name, goes to the file functions
//   behind (real files on the host, or a modeled disk in tests);
// - 35h and 25h read and write the modeled interrupt vector table;
// - 4Ch records the exit code; the program then returns to its caller.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/dos_kernel.h"
#include "pc/machine.h"
#include "platform/dos.h"

namespace pc {

class ProgramDos final : public platform::DosFiles,
                         public platform::DosConsole,
                         public platform::DosVectors,
                         public platform::DosProcess {
public:
    ProgramDos(Machine& m, DosKernel& kernel, platform::DosFiles& files) : m_(m), kernel_(kernel), files_(files) {}

    // ---- 02h ----
    void display_output(uint8_t ch) override {
        ++display_outputs_;
        if (!kernel_.fast_output(ch)) kernel_.write(std::span<const uint8_t>(&ch, 1));
    }

    // ---- files and devices ----
    platform::DosResult create_file(std::string_view name) override { return files_.create_file(name); }
    platform::DosResult open_file(std::string_view name, platform::DosAccess access) override {
        return files_.open_file(name, access);
    }
    platform::DosResult read_file(platform::DosHandle handle, std::span<uint8_t> buffer) override {
        if (is_console(handle)) return platform::DosResult::success(0);
        return files_.read_file(handle, buffer);
    }
    platform::DosResult write_file(platform::DosHandle handle, std::span<const uint8_t> bytes) override {
        if (is_console(handle)) {
            if (!bytes.empty()) kernel_.write(bytes);
            return platform::DosResult::success(static_cast<uint16_t>(bytes.size()));
        }
        return files_.write_file(handle, bytes);
    }
    platform::DosResult close_file(platform::DosHandle handle) override {
        if (is_console(handle)) return platform::DosResult::success();
        return files_.close_file(handle);
    }
    platform::DosResult delete_file(std::string_view name) override { return files_.delete_file(name); }

    // ---- 35h, 25h ----
    platform::FarPointer get_interrupt_vector(uint8_t vector) override {
        uint32_t v = m_.interrupt_vector(vector);
        return {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)};
    }
    void set_interrupt_vector(uint8_t vector, platform::FarPointer handler) override {
        m_.set_interrupt_vector(vector, handler.segment, handler.offset);
    }

    // ---- 4Ch ----
    void terminate(uint8_t exit_code) override {
        terminated_ = true;
        exit_code_ = exit_code;
    }
    bool terminated() const { return terminated_; }
    uint8_t exit_code() const { return exit_code_; }
    // Characters the program has displayed with function 02h.
    uint64_t display_outputs() const { return display_outputs_; }

private:
    static bool is_console(platform::DosHandle h) { return h <= platform::dos_handle::standard_error; }

    Machine& m_;
    DosKernel& kernel_;
    platform::DosFiles& files_;
    bool terminated_ = false;
    uint8_t exit_code_ = 0;
    uint64_t display_outputs_ = 0;
};

}  // namespace pc
