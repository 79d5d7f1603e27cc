// Standard streams over file descriptors that remember why they failed, so a
// program can say "cannot write out.txt: No space left on device" instead of
// losing output without a word. Both buffer a fixed amount and nothing more.
#pragma once

#include <array>
#include <streambuf>

namespace host {

// Writes what it is given to a descriptor as its buffer fills. After the first
// failed write every further write fails too; error() is that write's errno.
class FdWriter : public std::streambuf {
public:
    explicit FdWriter(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    int error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain();
    bool write_all(const char* p, size_t n);

    int fd_;
    int error_ = 0;
    std::array<char, 65536> buffer_;
};

// Reads a descriptor as a stream; a read that fails ends the stream, and
// error() says why (0 at a plain end of input).
class FdReader : public std::streambuf {
public:
    explicit FdReader(int fd) : fd_(fd) { setg(buffer_.data(), buffer_.data(), buffer_.data()); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;

    int error() const { return error_; }

protected:
    int_type underflow() override;

private:
    int fd_;
    int error_ = 0;
    std::array<char, 65536> buffer_;
};

}  // namespace host
