// The DOS system calls (interrupt 21h) that serterm and sersetup make, as
// small interfaces grouped by what stands behind them:
//
//   DosFiles    3Ch create, 3Dh open, 3Fh read, 40h write, 3Eh close, 41h delete
//   DosConsole  02h display output
//   DosVectors  35h get interrupt vector, 25h set interrupt vector
//   DosProcess  4Ch terminate with exit code
//
// A program takes references to the groups it uses, so each group can come
// from a different place. sersetup runs on real files (host/base/linux_dos.h). serterm
// takes its files from the same Linux implementation while its console output
// and interrupt vectors belong to the modeled PC it runs on: the modeled PC
// provides DosConsole and DosVectors, and a DosFiles of its own that routes
// handle 1 (standard output) to the console and passes every other handle on to
// host::LinuxDosFiles. pc/dos_files.h is an in-memory DosFiles with fault
// injection, for tests that need calls to fail.
//
// These calls sit on no hot path (one per file operation, one per displayed
// byte at most), so plain virtual functions serve.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Function numbers of interrupt 21h (AH), as the programs name them.
enum class DosFunction : uint8_t {
    display_output = 0x02,
    set_interrupt_vector = 0x25,
    get_interrupt_vector = 0x35,
    create_file = 0x3C,
    open_file = 0x3D,
    close_file = 0x3E,
    read_file = 0x3F,
    write_file = 0x40,
    delete_file = 0x41,
    terminate = 0x4C,
};

// DOS error codes, as AX holds them when a call returns with carry set.
namespace dos_error {
inline constexpr uint16_t invalid_function = 1;
inline constexpr uint16_t file_not_found = 2;
inline constexpr uint16_t path_not_found = 3;
inline constexpr uint16_t too_many_open_files = 4;
inline constexpr uint16_t access_denied = 5;
inline constexpr uint16_t invalid_handle = 6;
inline constexpr uint16_t insufficient_memory = 8;
inline constexpr uint16_t invalid_access_code = 12;
inline constexpr uint16_t write_protected = 19;
inline constexpr uint16_t write_fault = 29;
inline constexpr uint16_t read_fault = 30;
inline constexpr uint16_t general_failure = 31;
}  // namespace dos_error

// What the error codes mean, in the words a program reports them with.
constexpr std::string_view dos_error_text(uint16_t code) {
    switch (code) {
    case dos_error::invalid_function: return "invalid function";
    case dos_error::file_not_found: return "file not found";
    case dos_error::path_not_found: return "path not found";
    case dos_error::too_many_open_files: return "too many open files";
    case dos_error::access_denied: return "access denied";
    case dos_error::invalid_handle: return "invalid handle";
    case dos_error::insufficient_memory: return "insufficient memory";
    case dos_error::invalid_access_code: return "invalid access code";
    case dos_error::write_protected: return "disk write-protected";
    case dos_error::write_fault: return "write fault";
    case dos_error::read_fault: return "read fault";
    case dos_error::general_failure: return "general failure";
    default: return "DOS error";
    }
}

using DosHandle = uint16_t;

// The handles every program starts with.
namespace dos_handle {
inline constexpr DosHandle standard_input = 0;
inline constexpr DosHandle standard_output = 1;
inline constexpr DosHandle standard_error = 2;
inline constexpr DosHandle auxiliary = 3;
inline constexpr DosHandle printer = 4;
inline constexpr DosHandle first_file = 5;
}  // namespace dos_handle

// The outcome of a file call: with carry clear AX holds the value (a handle or
// a byte count), with carry set the error code.
struct DosResult {
    uint16_t error = 0;  // 0: success (carry clear)
    uint16_t value = 0;  // AX on success

    constexpr bool ok() const { return error == 0; }
    static constexpr DosResult success(uint16_t v = 0) { return {0, v}; }
    static constexpr DosResult failure(uint16_t code) { return {code, 0}; }
    friend constexpr bool operator==(const DosResult&, const DosResult&) = default;
};

// Access codes of function 3Dh (AL).
enum class DosAccess : uint8_t { read = 0, write = 1, read_write = 2 };

// File and device I/O. Names are plain file names in the current directory.
class DosFiles {
public:
    virtual ~DosFiles() = default;
    // 3Ch: creates the file, or truncates an existing one, and opens it for
    // writing. Success gives the handle.
    virtual DosResult create_file(std::string_view name) = 0;
    // 3Dh: opens an existing file. Success gives the handle.
    virtual DosResult open_file(std::string_view name, DosAccess access) = 0;
    // 3Fh: reads up to buffer.size() bytes. Success gives the count read (0 at end of file).
    virtual DosResult read_file(DosHandle handle, std::span<uint8_t> buffer) = 0;
    // 40h: writes the bytes in order. Success gives the count written; a count
    // below the one asked for means the disk is full (that is not an error to DOS).
    virtual DosResult write_file(DosHandle handle, std::span<const uint8_t> bytes) = 0;
    // 3Eh
    virtual DosResult close_file(DosHandle handle) = 0;
    // 41h
    virtual DosResult delete_file(std::string_view name) = 0;
};

// 02h: one character to the console device. Provided by the modeled PC that
// serterm runs on, where the console is the console driver (pc::DosKernel
// passes the character on to it).
class DosConsole {
public:
    virtual ~DosConsole() = default;
    virtual void display_output(uint8_t ch) = 0;
};

// An interrupt vector as the vector table holds it.
struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend constexpr bool operator==(const FarPointer&, const FarPointer&) = default;
};

// 35h and 25h. Provided by the modeled PC that serterm runs on, whose vector
// table is the one the serial receive handler is hooked into.
class DosVectors {
public:
    virtual ~DosVectors() = default;
    virtual FarPointer get_interrupt_vector(uint8_t vector) = 0;
    virtual void set_interrupt_vector(uint8_t vector, FarPointer handler) = 0;
};

// 4Ch. The program ends with this exit code. An implementation may return
// (a modeled one records the code and closes the program's files, as DOS
// does); the caller then returns straight to its own caller and does nothing more.
class DosProcess {
public:
    virtual ~DosProcess() = default;
    virtual void terminate(uint8_t exit_code) = 0;
};

}  // namespace platform
