// The modeled PC's DOS file functions: a small in-memory disk with DOS's
// handle rules, and faults that tests can arm to make any call fail.
//
// - Names are plain 8.3 names, compared without regard to case; a name with a
//   drive or directory, or longer than 12 characters, gives "path not found".
// - Handles 0 to 2 are the console: what is written to them is kept in
//   console_output(), reads give end of file. Handles 3 and 4 (auxiliary and
//   printer) are not attached. Files get handles 5 to 19.
// - The disk holds at most max_files files of at most max_file_size bytes and
//   has free_space() bytes left; a write that does not fit stores what fits and
//   returns the shorter count, as DOS does on a full disk.
// - A file that is open cannot be deleted (access denied).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos.h"

namespace pc {

class ModeledDosFiles final : public platform::DosFiles {
public:
    static constexpr size_t max_files = 8;
    static constexpr size_t max_file_size = 4096;
    static constexpr size_t max_name = 12;
    static constexpr size_t handle_count = 20;
    static constexpr size_t console_capacity = 4096;

    platform::DosResult create_file(std::string_view name) override;
    platform::DosResult open_file(std::string_view name, platform::DosAccess access) override;
    platform::DosResult read_file(platform::DosHandle handle, std::span<uint8_t> buffer) override;
    platform::DosResult write_file(platform::DosHandle handle, std::span<const uint8_t> bytes) override;
    platform::DosResult close_file(platform::DosHandle handle) override;
    platform::DosResult delete_file(std::string_view name) override;

    // ---- faults ----
    // The call of `function` made after `calls_before` more calls of it fails
    // with `error` and changes nothing; the fault is then spent. Functions
    // other than the six file functions are ignored.
    void fail_call(platform::DosFunction function, uint16_t error, unsigned calls_before = 0);
    void set_free_space(size_t bytes) { free_space_ = bytes; }
    size_t free_space() const { return free_space_; }

    // ---- looking in from outside ----
    // Puts a file on the disk as another program would have left it; false when it does not fit.
    bool put_file(std::string_view name, std::span<const uint8_t> bytes);
    // The file's bytes, or nothing when there is no such file.
    std::optional<std::span<const uint8_t>> file(std::string_view name) const;
    size_t file_count() const;
    std::string_view console_output() const {
        return {reinterpret_cast<const char*>(console_.data()), console_used_};
    }
    // Calls made of a file function, failed ones included.
    unsigned calls(platform::DosFunction function) const;
    size_t open_file_handles() const;
    // What program exit does: every file handle is closed.
    void close_all();

private:
    struct File {
        bool used = false;
        uint8_t name_length = 0;
        std::array<char, max_name> name{};
        uint16_t size = 0;
        std::array<uint8_t, max_file_size> data{};
        std::string_view name_view() const { return {name.data(), name_length}; }
    };
    enum class HandleKind : uint8_t { closed, console, file };
    struct Handle {
        HandleKind kind = HandleKind::closed;
        uint8_t file = 0;
        platform::DosAccess access = platform::DosAccess::read;
        uint16_t position = 0;
    };
    struct Fault {
        bool armed = false;
        platform::DosFunction function{};
        unsigned calls_before = 0;
        uint16_t error = 0;
    };
    static constexpr size_t fault_slots = 8;
    static constexpr size_t counted_functions = 6;

    std::optional<uint16_t> take_call(platform::DosFunction function);
    int find_file(std::string_view name) const;
    int free_file_slot() const;
    int free_handle() const;
    Handle* file_handle(platform::DosHandle handle);
    bool is_open(int file) const;
    static bool valid_name(std::string_view name);
    static int counter_index(platform::DosFunction function);

    std::array<File, max_files> files_{};
    std::array<Handle, handle_count> handles_ = initial_handles();
    std::array<Fault, fault_slots> faults_{};
    std::array<unsigned, counted_functions> calls_{};
    std::array<uint8_t, console_capacity> console_{};
    size_t console_used_ = 0;
    size_t free_space_ = max_files * max_file_size;

    static constexpr std::array<Handle, handle_count> initial_handles() {
        std::array<Handle, handle_count> h{};
        for (size_t i = 0; i < 3; ++i) h[i].kind = HandleKind::console;
        return h;
    }
};

// Function 4Ch on the modeled PC: records the exit code and closes the
// program's files, as DOS does when a program ends.
class ModeledDosProcess final : public platform::DosProcess {
public:
    explicit ModeledDosProcess(ModeledDosFiles* files = nullptr) : files_(files) {}
    void terminate(uint8_t exit_code) override {
        ++terminations_;
        exit_code_ = exit_code;
        if (files_) files_->close_all();
    }
    bool terminated() const { return terminations_ > 0; }
    unsigned terminations() const { return terminations_; }
    uint8_t exit_code() const { return exit_code_; }

private:
    ModeledDosFiles* files_;
    unsigned terminations_ = 0;
    uint8_t exit_code_ = 0;
};

}  // namespace pc
