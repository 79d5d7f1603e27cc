/*
 * Carries out DOS file calls as system calls in one directory, with a fixed table that maps each
 * DOS handle to a Linux descriptor. Create and open share one path that checks the name, finds a
 * free slot, opens the file and verifies its kind before the slot is filled. Read, write and close
 * begin with the handle and look its descriptor up. The table is the state they share, and -1 in
 * it means closed. Host failures leave as DOS codes, worked out from errno and the function that
 * was called.
 */
#include "host/base/linux_dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace host {

using platform::DosAccess;
using platform::DosFunction;
using platform::DosHandle;
using platform::DosResult;
namespace dos_error = platform::dos_error;

namespace {

// A full disk, a quota or the file-size limit: the write just stores less.
bool out_of_room(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

// A NUL byte is refused because the name is later passed on as a C string, which would end there
// and name another file.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// The special cases come before the table, since its ENOENT and EIO rows would otherwise answer
// first. ENOENT gives path_not_found on a create, for example, but file_not_found on an open.
uint16_t dos_error_from_host(int host_error, DosFunction function) {
    if (host_error == ENOENT && function == DosFunction::create_file) return dos_error::path_not_found;
    if (host_error == EIO) {
        if (function == DosFunction::write_file || function == DosFunction::close_file) return dos_error::write_fault;
        if (function == DosFunction::read_file) return dos_error::read_fault;
    }
    for (const HostErrorRow& row : host_error_table)
        if (row.host_error == host_error) return row.dos_error;
    return dos_error::general_failure;
}

LinuxDosFiles::LinuxDosFiles(int directory_fd) : directory_(directory_fd) {
    fds_.fill(-1);
    // F_GETFD fails on a descriptor that is not open, so such a handle keeps its -1.
    for (int fd = 0; fd < platform::dos_handle::auxiliary; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) fds_[static_cast<size_t>(fd)] = fd;
}

LinuxDosFiles::~LinuxDosFiles() {
    for (size_t h = platform::dos_handle::first_file; h < fds_.size(); ++h)
        if (fds_[h] >= 0) ::close(fds_[h]);
}

// A handle past the end of the table reads like a closed one, so callers test just for a negative
// result.
int LinuxDosFiles::descriptor(DosHandle handle) const { return handle < fds_.size() ? fds_[handle] : -1; }

DosResult LinuxDosFiles::open_regular(std::string_view name, int flags, DosFunction function) {
    if (!plain_name(name)) return DosResult::failure(dos_error::path_not_found);
    // The lowest free slot is taken, and it is found before the open so that a full table neither
    // creates nor truncates a file.
    auto slot = std::find(fds_.begin() + platform::dos_handle::first_file, fds_.end(), -1);
    if (slot == fds_.end()) return DosResult::failure(dos_error::too_many_open_files);
    std::string path(name);
    // No following of a link out of the directory, and no waiting for a FIFO's other end.
    int fd = ::openat(directory_, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return DosResult::failure(dos_error_from_host(errno, function));
    struct stat st {};
    // The check is made on the open descriptor, so it holds for the very file opened even if the
    // name changes meanwhile.
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return DosResult::failure(dos_error_from_host(e, function));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return DosResult::failure(dos_error::access_denied);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *slot = fd;
    return DosResult::success(static_cast<uint16_t>(slot - fds_.begin()));
}

DosResult LinuxDosFiles::create_file(std::string_view name) {
    return open_regular(name, O_WRONLY | O_CREAT | O_TRUNC, DosFunction::create_file);
}

DosResult LinuxDosFiles::open_file(std::string_view name, DosAccess access) {
    int mode = 0;
    switch (access) {
    case DosAccess::read: mode = O_RDONLY; break;
    case DosAccess::write: mode = O_WRONLY; break;
    case DosAccess::read_write: mode = O_RDWR; break;
    default: return DosResult::failure(dos_error::invalid_access_code);
    }
    return open_regular(name, mode, DosFunction::open_file);
}

DosResult LinuxDosFiles::read_file(DosHandle handle, std::span<uint8_t> buffer) {
    int fd = descriptor(handle);
    if (fd < 0) return DosResult::failure(dos_error::invalid_handle);
    // The count returned is 16 bits wide, so a request for 70000 bytes is cut to 65535.
    size_t asked = std::min<size_t>(buffer.size(), 0xFFFF);
    size_t done = 0;
    while (done < asked) {
        ssize_t n = ::read(fd, buffer.data() + done, asked - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes already read make the call a success with the shorter count, and the error is
            // not reported.
            if (done > 0) break;
            // The handle is open, so a bad descriptor means it was not opened for reading.
            if (errno == EBADF) return DosResult::failure(dos_error::access_denied);
            return DosResult::failure(dos_error_from_host(errno, DosFunction::read_file));
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        if (handle < platform::dos_handle::first_file) break;  // a device gives what it has
    }
    return DosResult::success(static_cast<uint16_t>(done));
}

DosResult LinuxDosFiles::write_file(DosHandle handle, std::span<const uint8_t> bytes) {
    int fd = descriptor(handle);
    if (fd < 0) return DosResult::failure(dos_error::invalid_handle);
    size_t asked = std::min<size_t>(bytes.size(), 0xFFFF);
    size_t done = 0;
    while (done < asked) {
        ssize_t n = ::write(fd, bytes.data() + done, asked - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // No room before the first byte is a success with count 0; other errors are reported
            // only if nothing was stored.
            if (done > 0 || out_of_room(errno)) break;
            // The handle is open, so a bad descriptor means it was not opened for writing.
            if (errno == EBADF) return DosResult::failure(dos_error::access_denied);
            return DosResult::failure(dos_error_from_host(errno, DosFunction::write_file));
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return DosResult::success(static_cast<uint16_t>(done));
}

DosResult LinuxDosFiles::close_file(DosHandle handle) {
    int fd = descriptor(handle);
    if (fd < 0) return DosResult::failure(dos_error::invalid_handle);
    // Cleared before the close, so the handle is free again even when close reports an error.
    fds_[handle] = -1;
    // The standard handles stay open for the process; the program just gives up its handle.
    if (handle < platform::dos_handle::first_file) return DosResult::success();
    // The descriptor is released whatever close reports, so it is not closed again.
    if (::close(fd) != 0) return DosResult::failure(dos_error_from_host(errno, DosFunction::close_file));
    return DosResult::success();
}

DosResult LinuxDosFiles::delete_file(std::string_view name) {
    if (!plain_name(name)) return DosResult::failure(dos_error::path_not_found);
    std::string path(name);
    // With flags 0 a directory is refused, and a symbolic link is removed itself, not its target.
    if (::unlinkat(directory_, path.c_str(), 0) != 0)
        return DosResult::failure(dos_error_from_host(errno, DosFunction::delete_file));
    return DosResult::success();
}

// std::exit flushes the stdio streams but does not unwind the stack, so destructors of the
// callers' local objects do not run.
void LinuxDosProcess::terminate(uint8_t exit_code) { std::exit(exit_code); }

}  // namespace host
