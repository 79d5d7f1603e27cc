/*
 * Moves bytes between a descriptor and a fixed buffer, keeping the errno of a failure. Small
 * writes collect until overflow, sync or an oversized xsputn drains them through write_all, where
 * a set error_ refuses further output. Reading refills the whole buffer once its bytes are used
 * up.
 */
#include "host/condrv/fd_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

bool FdWriter::write_all(const char* p, size_t n) {
    if (error_) return false;
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is recorded as EIO; retrying it could loop
        // for ever.
        if (w <= 0) {
            error_ = w < 0 ? errno : EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool FdWriter::drain() {
    bool ok = write_all(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

FdWriter::int_type FdWriter::overflow(int_type ch) {
    if (!drain()) return traits_type::eof();
    // An eof argument asks for a flush only, and not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FdWriter::xsputn(const char* s, std::streamsize n) {
    const auto room = epptr() - pptr();
    if (n <= room) {
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    // Too much for the buffer: send what it holds, then the rest straight through.
    if (!drain() || !write_all(s, static_cast<size_t>(n))) return 0;
    return n;
}

FdReader::int_type FdReader::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // A failed read is not retried, while a plain end leaves error_ at 0.
    if (error_) return traits_type::eof();
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        if (n <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace host
