#include "host/art/art_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr size_t read_chunk = 65536;
// DOS end of file: TYPE stops here, and ANSI art keeps its record after it.
constexpr uint8_t dos_eof = 0x1A;

// How many of the bytes come before the first end-of-file byte (all of them when there is none).
// memchr scans a word or a vector at a time, so the search costs next to nothing per byte.
size_t before_eof(std::span<const uint8_t> bytes) {
    const void* stop = std::memchr(bytes.data(), dos_eof, bytes.size());
    return stop ? static_cast<size_t>(static_cast<const uint8_t*>(stop) - bytes.data()) : bytes.size();
}

ssize_t read_some(int fd, uint8_t* p, size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, p, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The size and read position of a regular file; false for anything else.
bool regular_file(int fd, off_t& size, off_t& position) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return false;
    size = std::max(st.st_size, position);
    return true;
}

// A regular file's record, from its last bytes (read where they lie; the read position stays).
bool tail_sauce(int fd, off_t size, SauceInfo& sauce, int& error) {
    const size_t n = static_cast<size_t>(std::min<off_t>(size, sauce_tail_size));
    const off_t at = size - static_cast<off_t>(n);
    std::vector<uint8_t> tail(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, tail.data() + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = errno;
            return false;
        }
        if (r == 0) break;  // the file has shrunk meanwhile
        got += static_cast<size_t>(r);
    }
    tail.resize(got);
    sauce = read_sauce(tail, static_cast<size_t>(at));
    return true;
}

// The last bytes read from a pipe or a device, at most sauce_tail_size of them
// once there are more: read_chunk bytes are read at a time after them.
class Window {
public:
    Window() { bytes_.reserve(read_chunk + sauce_tail_size); }
    // Reads the next bytes onto the end; 0 at the end of the input, -1 on failure.
    ssize_t read_more(int fd) {
        const size_t old = bytes_.size();
        bytes_.resize(old + read_chunk);
        ssize_t n = read_some(fd, bytes_.data() + old, read_chunk);
        bytes_.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        return n;
    }
    std::span<const uint8_t> bytes() const { return bytes_; }
    size_t offset() const { return offset_; }  // where bytes()[0] lies in the input
    // Drops the first n bytes.
    void drop(size_t n) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
        offset_ += n;
    }
    // The bytes in front of the last sauce_tail_size: they cannot be part of a record at the end.
    size_t settled() const { return bytes_.size() > sauce_tail_size ? bytes_.size() - sauce_tail_size : 0; }

private:
    std::vector<uint8_t> bytes_;
    size_t offset_ = 0;
};

}  // namespace

bool read_art(int fd, bool raw, const ByteSink& sink, SauceInfo& sauce, int& error) {
    off_t size = 0, position = 0;
    if (regular_file(fd, size, position)) {
        if (!tail_sauce(fd, size, sauce, error)) return false;
        const size_t end = raw ? SIZE_MAX : sauce.content_end;
        std::vector<uint8_t> chunk(read_chunk);
        for (size_t pos = static_cast<size_t>(position); pos < end;) {
            ssize_t n = read_some(fd, chunk.data(), chunk.size());
            if (n < 0) {
                error = errno;
                return false;
            }
            if (n == 0) break;
            std::span<const uint8_t> got(chunk.data(), std::min<size_t>(static_cast<size_t>(n), end - pos));
            if (!raw) {
                const size_t kept = before_eof(got);
                if (kept != got.size()) {
                    sink(got.first(kept));
                    break;
                }
            }
            sink(got);
            pos += static_cast<size_t>(n);
        }
        return true;
    }

    // A pipe, a terminal or a device: its end is known only when it comes, and
    // nothing after an end-of-file byte is read (the writer may never end), so
    // only a record with no end-of-file byte in front of it can be found here.
    Window w;
    for (;;) {
        const size_t old = w.bytes().size();
        ssize_t n = w.read_more(fd);
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) break;
        if (!raw) {
            const auto fresh = w.bytes().subspan(old);
            const size_t kept = before_eof(fresh);
            if (kept != fresh.size()) {
                sink(w.bytes().first(old + kept));
                sauce = {};
                return true;
            }
        }
        const size_t settled = w.settled();
        sink(w.bytes().first(settled));
        w.drop(settled);
    }
    sauce = read_sauce(w.bytes(), w.offset());
    sink(w.bytes().first(raw ? w.bytes().size() : sauce.content_end - w.offset()));
    return true;
}

bool read_sauce_of(int fd, SauceInfo& sauce, int& error) {
    off_t size = 0, position = 0;
    if (regular_file(fd, size, position)) return tail_sauce(fd, size, sauce, error);
    Window w;
    for (;;) {
        ssize_t n = w.read_more(fd);
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) break;
        w.drop(w.settled());
    }
    sauce = read_sauce(w.bytes(), w.offset());
    return true;
}

}  // namespace host
