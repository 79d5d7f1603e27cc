/*
 * Stores received files in a folder and reads the files to be sent. A download runs from begin,
 * which picks a free name and opens a ".part" file for it, through write, which gathers bytes in a
 * buffer, to end, which flushes, closes and renames the file to its final name. One that breaks
 * off keeps its partial file, which a later begin can go on with. On the sending side, next opens
 * the paths in order and read takes bytes from the file opened last. Both sides leave the reason
 * for a failure in error_.
 */
#include "host/serterm/transfer/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::serterm::transfer {

namespace {

// The length of the well-formed UTF-8 character at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
    auto b = static_cast<uint8_t>(s[i]);
    // 0xc0, 0xc1 and anything above 0xf4 cannot start a well-formed character, so they get length
    // 0 just as stray continuation bytes do.
    size_t n = b < 0x80 ? 1 : b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<uint8_t>(s[i + k]) & 0xc0) != 0x80) return 0;
    // The fallback to s[i] only keeps the index in range for a one-byte character at the end;
    // longer ones have their second byte by now.
    auto b1 = static_cast<uint8_t>(s[i + 1 < s.size() ? i + 1 : i]);
    if ((b == 0xe0 && b1 < 0xa0) || (b == 0xed && b1 > 0x9f) || (b == 0xf0 && b1 < 0x90) || (b == 0xf4 && b1 > 0x8f))
        return 0;  // overlong forms, surrogates, beyond U+10FFFF
    return n;
}

}  // namespace

std::string safe_file_name(std::string_view offered) {
    // Both separators count, so "../a\b.txt" is reduced to "b.txt"; a name that ends in one
    // becomes empty and ends up as "download".
    size_t cut = offered.find_last_of("/\\");
    if (cut != std::string_view::npos) offered.remove_prefix(cut + 1);
    std::string name;
    for (size_t i = 0; i < offered.size();) {
        size_t n = utf8_length(offered, i);
        auto b = static_cast<uint8_t>(offered[i]);
        if (n == 0 || (n == 1 && (b < 0x20 || b == 0x7f)) ||
            (n == 2 && b == 0xc2 && static_cast<uint8_t>(offered[i + 1]) < 0xa0)) {
            name += '_';  // a control byte (C0, DEL, C1) or a byte outside UTF-8
            i += n ? n : 1;
            continue;
        }
        if (name.size() + n > safe_name_max) break;
        name.append(offered.substr(i, n));
        i += n;
    }
    // Dropping leading dots and spaces means that ".." cannot come out as a name and that a
    // received file is not hidden: ".profile" is stored as "profile".
    size_t start = name.find_first_not_of(". ");
    name.erase(0, start == std::string::npos ? name.size() : start);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.empty() ? "download" : name;
}

// The number goes before the last extension: "a.tar.gz" with 1 gives "a.tar.1.gz". Without a dot,
// or with only a leading one, it goes at the end, as in "README.1".
std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) dot = name.size();
    return std::string(name.substr(0, dot)) + "." + std::to_string(n) + std::string(name.substr(dot));
}

// The folder is held through a duplicate descriptor, so the caller may close its own; if
// duplicating fails, begin reports it.
DownloadFolder::DownloadFolder(int folder_fd) : folder_(fcntl(folder_fd, F_DUPFD_CLOEXEC, 0)) {}

DownloadFolder::~DownloadFolder() {
    // A download still open here is ended as incomplete, which writes out the buffer and keeps the
    // partial file.
    if (file_.valid()) end(false);
}

bool DownloadFolder::exists(const std::string& name) const {
    struct stat st;
    // Only ENOENT makes a name free. Any other error counts as taken, and so does a dangling
    // symbolic link, since links are not followed.
    return fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Always returns false, so that callers can report and return in one statement. The message names
// the partial file once one is chosen, before that the cleaned name.
bool DownloadFolder::fail(std::string_view what, int err) {
    error_ = std::string(what) + " " + (part_name_.empty() ? safe_ : part_name_) + ": ";
    if (err == EFBIG)
        error_ += "the file is larger than the limit on file size";
    else if (err == ENOSPC || err == EDQUOT)
        error_ += "the disk is full";
    else
        error_ += std::strerror(err);
    return false;
}

std::optional<uint64_t> DownloadFolder::begin(const Offer& offer) {
    if (file_.valid()) end(false);
    error_.clear();
    note_.clear();
    part_name_.clear();
    buffered_ = 0;
    safe_ = safe_file_name(offer.name);
    mtime_ = offer.mtime;
    if (!folder_.valid()) {
        fail("cannot open the download folder for", EBADF);
        return std::nullopt;
    }
    // A number is passed over when its final name is taken or its partial file cannot be used, so
    // "a.txt" and "a.txt.part" move on together to "a.1.txt" and "a.1.txt.part".
    for (unsigned n = 0; n < 1000; ++n) {
        std::string name = numbered_name(safe_, n);
        if (exists(name)) continue;
        std::string part = name + ".part";
        struct stat st;
        if (fstatat(folder_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A partial file: gone on with when the sender resumes and it is
            // no longer than the whole; otherwise left alone.
            if (!offer.resume || !S_ISREG(st.st_mode) ||
                (offer.size && static_cast<uint64_t>(st.st_size) > *offer.size))
                continue;
            // With O_APPEND new bytes land after the old ones, so the sender has to start at the
            // size returned below.
            int fd = openat(folder_.get(), part.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                fail("cannot open", errno);
                return std::nullopt;
            }
            file_.reset(fd);
            final_name_ = name;
            part_name_ = part;
            note_ = "resumed from " + std::to_string(st.st_size) + " bytes of " + part;
            return static_cast<uint64_t>(st.st_size);
        } else if (errno != ENOENT) {
            continue;
        }
        // O_EXCL makes the creation fail if the name has appeared since the look above; the next
        // number is then tried.
        int fd = openat(folder_.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            part_name_ = part;
            fail("cannot create", errno);
            return std::nullopt;
        }
        file_.reset(fd);
        final_name_ = name;
        part_name_ = part;
        return 0;
    }
    fail("no free name in the download folder for", EEXIST);
    return std::nullopt;
}

bool DownloadFolder::flush() {
    size_t at = 0;
    while (at < buffered_) {
        ssize_t n = ::write(file_.get(), buffer_.data() + at, buffered_ - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // What did reach the file stays; the rest is dropped with the file's end.
            std::memmove(buffer_.data(), buffer_.data() + at, buffered_ - at);
            buffered_ -= at;
            // A write that takes nothing without giving an error is reported as a full disk, since
            // errno says nothing then.
            return fail("cannot write", n < 0 ? errno : ENOSPC);
        }
        at += static_cast<size_t>(n);
    }
    buffered_ = 0;
    return true;
}

bool DownloadFolder::write(std::span<const uint8_t> bytes) {
    if (!file_.valid()) return fail("no file open for", EBADF);
    while (!bytes.empty()) {
        size_t n = std::min(bytes.size(), buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, bytes.data(), n);
        buffered_ += n;
        bytes = bytes.subspan(n);
        // The file is written only when the buffer is full, so a disk error may show up several
        // calls after the bytes that met it, or not until end.
        if (buffered_ == buffer_.size() && !flush()) return false;
    }
    return true;
}

bool DownloadFolder::end(bool complete) {
    if (!file_.valid()) return true;
    bool ok = flush();
    buffered_ = 0;
    if (!ok) complete = false;
    // The time is set after the flush because a later write would change it again; the access time
    // is left alone.
    if (complete && mtime_ && *mtime_ > 0) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*mtime_), 0}};
        futimens(file_.get(), times);
    }
    // Closing can still report a failed write, which makes the file incomplete; an earlier error
    // keeps its message.
    if (const int e = file_.close(); e != 0 && ok) ok = fail("cannot write", e), complete = false;
    if (!complete) {
        note_ = "partial file kept as " + part_name_;
        final_name_ = part_name_;
        return ok;
    }
    // Renamed without replacing: a file that appeared under the name in the
    // meantime moves this one on to the next number.
    std::string wanted = final_name_;
    // The first try is the name begin chose, then the numbers from 1, without trying the chosen
    // one twice. Any error but a taken name stops the search and leaves the partial file.
    for (unsigned n = 0; n < 1000; ++n) {
        std::string name = n == 0 ? final_name_ : numbered_name(safe_, n);
        if (n > 0 && name == wanted) continue;
        if (renameat2(folder_.get(), part_name_.c_str(), folder_.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            final_name_ = name;
            if (name != safe_) note_ = "saved as " + name + " (" + safe_ + " was there)";
            return true;
        }
        if (errno != EEXIST) break;
    }
    fail("cannot rename", errno);
    note_ = "partial file kept as " + part_name_;
    final_name_ = part_name_;
    return false;
}

UploadFiles::UploadFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}

// False means either that the list is done, with error_ empty, or that this path failed. The path
// is used up either way, so another call goes on to the one after it.
bool UploadFiles::next(File& file) {
    file_.reset();
    error_.clear();
    if (next_ >= paths_.size()) return false;
    const std::string& path = paths_[next_++];
    file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!file_.valid() || fstat(file_.get(), &st) != 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        file_.reset();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = "not a file: " + path;
        file_.reset();
        return false;
    }
    size_t slash = path.find_last_of('/');
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    file.size = size_ = static_cast<uint64_t>(st.st_size);
    file.mtime = st.st_mtim.tv_sec;
    file.mode = st.st_mode & 07777;
    return true;
}

std::optional<size_t> UploadFiles::read(uint64_t offset, std::span<uint8_t> into) {
    for (;;) {
        // pread takes the offset with each call and keeps no position, so a sender can go back to
        // repeat a block; 0 means the end of the file.
        ssize_t n = ::pread(file_.get(), into.data(), into.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        error_ = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
}

uint64_t UploadFiles::bytes_left() const {
    // The open file counts with its whole size, however much of it has been read; paths that
    // cannot be examined or are not regular files add nothing.
    uint64_t total = file_.valid() ? size_ : 0;
    for (size_t i = next_; i < paths_.size(); ++i) {
        struct stat st;
        if (::stat(paths_[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace host::serterm::transfer
