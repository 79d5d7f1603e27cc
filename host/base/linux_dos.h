// The DOS file functions and program exit on Linux: real files in one
// directory (the current one unless another is given), with DOS handles and
// DOS error codes.
//
// - A name is a plain file name: one with a '/' gives "path not found".
// - Only regular files are created and opened. A symbolic link, FIFO, device
//   or directory in the file's place gives "access denied", so a call never
//   reaches a file outside the directory and never waits on a FIFO.
// - Handles 0 to 2 are the process's standard input, output and error;
//   handles 3 and 4 (auxiliary and printer) are not attached; files get
//   handles 5 to 19.
// - A write that runs into a full disk, a disk quota or the file-size limit
//   stores what fit and returns the shorter count, as DOS does on a full disk.
//   The file-size limit signal must be ignored for that (the program's main
//   does so); otherwise it ends the process.
//
// Host errors become DOS error codes by host_error_table below, with these
// exceptions: a create that finds no directory gives "path not found" (the
// file itself need not exist); no room for a new file gives "access denied"
// (the DOS answer when the directory is full); an I/O error gives "write
// fault" on write and close, "read fault" on read, "general failure" otherwise.
#pragma once

#include <fcntl.h>

#include <cerrno>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos.h"

namespace host {

struct HostErrorRow {
    int host_error;              // errno value
    std::string_view host_name;  // its name, for documentation
    uint16_t dos_error;
};

// Any host error not listed gives "general failure" (31).
inline constexpr std::array<HostErrorRow, 17> host_error_table{{
    {ENOENT, "ENOENT", platform::dos_error::file_not_found},
    {ENOTDIR, "ENOTDIR", platform::dos_error::path_not_found},
    {ENAMETOOLONG, "ENAMETOOLONG", platform::dos_error::path_not_found},
    {EMFILE, "EMFILE", platform::dos_error::too_many_open_files},
    {ENFILE, "ENFILE", platform::dos_error::too_many_open_files},
    {EACCES, "EACCES", platform::dos_error::access_denied},
    {EPERM, "EPERM", platform::dos_error::access_denied},
    {EISDIR, "EISDIR", platform::dos_error::access_denied},
    {ELOOP, "ELOOP", platform::dos_error::access_denied},
    {ENXIO, "ENXIO", platform::dos_error::access_denied},
    {ETXTBSY, "ETXTBSY", platform::dos_error::access_denied},
    {EBADF, "EBADF", platform::dos_error::invalid_handle},
    {ENOMEM, "ENOMEM", platform::dos_error::insufficient_memory},
    {EROFS, "EROFS", platform::dos_error::write_protected},
    {EIO, "EIO", platform::dos_error::general_failure},
    {ENOSPC, "ENOSPC", platform::dos_error::access_denied},
    {EDQUOT, "EDQUOT", platform::dos_error::access_denied},
}};

// The DOS error code a host error gives for a call of `function`.
uint16_t dos_error_from_host(int host_error, platform::DosFunction function);

class LinuxDosFiles final : public platform::DosFiles {
public:
    static constexpr size_t handle_count = 20;

    // directory_fd: where names are looked up; the process's current directory by default.
    // The descriptor stays the caller's.
    // A standard handle whose descriptor the process was started without counts
    // as closed, so a file that is given that descriptor number later never
    // receives what is written to the standard handle.
    explicit LinuxDosFiles(int directory_fd = AT_FDCWD);
    ~LinuxDosFiles() override;
    LinuxDosFiles(const LinuxDosFiles&) = delete;
    LinuxDosFiles& operator=(const LinuxDosFiles&) = delete;

    platform::DosResult create_file(std::string_view name) override;
    platform::DosResult open_file(std::string_view name, platform::DosAccess access) override;
    platform::DosResult read_file(platform::DosHandle handle, std::span<uint8_t> buffer) override;
    platform::DosResult write_file(platform::DosHandle handle, std::span<const uint8_t> bytes) override;
    platform::DosResult close_file(platform::DosHandle handle) override;
    platform::DosResult delete_file(std::string_view name) override;

private:
    platform::DosResult open_regular(std::string_view name, int flags, platform::DosFunction function);
    int descriptor(platform::DosHandle handle) const;

    int directory_;
    // Host descriptor of each DOS handle, -1 when the handle is closed.
    std::array<int, handle_count> fds_{};
};

// Function 4Ch: ends the process with the exit code. Open files are closed by the system.
class LinuxDosProcess final : public platform::DosProcess {
public:
    [[noreturn]] void terminate(uint8_t exit_code) override;
};

}  // namespace host
