#include "host/serterm/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/cp437.h"
#include "host/serterm/wait.h"

namespace host::serterm {

namespace {

UniqueFd open_for_writing(const std::string& path, int flags, const char* option, std::string& error) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | flags, 0666));
    if (!fd.valid()) error = std::string(option) + " " + path + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

// ---- LineLog ----

std::unique_ptr<LineLog> LineLog::open(const std::string& path, bool append, std::string& error, bool timestamps) {
    UniqueFd fd = open_for_writing(path, append ? O_APPEND : O_TRUNC, "--log", error);
    if (!fd.valid()) return nullptr;
    std::unique_ptr<LineLog> log(new LineLog);
    log->fd_ = std::move(fd);
    log->path_ = path;
    log->timestamps_ = timestamps;
    return log;
}

bool LineLog::write_out(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (!write_fully(fd_.get(), bytes, n)) {
        failed_ = true;
        error_ = "--log " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    written_ += n;
    return true;
}

void LineLog::write(std::span<const uint8_t> bytes) {
    if (failed_ || bytes.empty()) return;
    if (timestamps_) write_stamped(bytes);
    else write_out(bytes.data(), bytes.size());
}

void LineLog::format_stamp(std::chrono::system_clock::time_point t, char (&out)[stamp_size + 1]) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    long long milli = ms % 1000;
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    std::tm local{};
    localtime_r(&secs, &local);
    char date[24];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) != 19) std::memcpy(date, "0000-00-00T00:00:00", 20);
    std::snprintf(out, sizeof out, "%.19s.%03lld ", date, milli);
}

// One clock reading for the whole read: its lines began arriving together.
void LineLog::write_stamped(std::span<const uint8_t> bytes) {
    char stamp[stamp_size + 1];
    format_stamp(std::chrono::system_clock::now(), stamp);
    size_t len = 0;
    for (uint8_t b : bytes) {
        if (stamped_.size() - len < stamp_size + 1) {
            if (!write_out(stamped_.data(), len)) return;
            len = 0;
        }
        if (line_start_) {
            std::memcpy(stamped_.data() + len, stamp, stamp_size);
            len += stamp_size;
            line_start_ = false;
        }
        stamped_[len++] = b;
        if (b == '\n') line_start_ = true;
    }
    write_out(stamped_.data(), len);
}

// ---- Recorder ----

std::unique_ptr<Recorder> Recorder::open(const std::string& path, std::string& error) {
    UniqueFd fd = open_for_writing(path, O_TRUNC, "--record", error);
    if (!fd.valid()) return nullptr;
    std::unique_ptr<Recorder> r(new Recorder);
    r->fd_ = std::move(fd);
    r->path_ = path;
    r->buf_ = std::make_unique<char[]>(buffer_size);
    return r;
}

void Recorder::flush() {
    if (failed_ || len_ == 0) {
        len_ = 0;
        return;
    }
    if (!write_fully(fd_.get(), buf_.get(), len_)) {
        failed_ = true;
        error_ = "--record " + path_ + ": " + std::strerror(errno ? errno : EIO);
    }
    len_ = 0;
}

void Recorder::put(std::string_view s) {
    while (!s.empty()) {
        if (len_ == buffer_size) flush();
        size_t n = std::min(s.size(), buffer_size - len_);
        std::memcpy(buf_.get() + len_, s.data(), n);
        len_ += n;
        s.remove_prefix(n);
    }
}

// A JSON string's contents: quote, backslash and control characters escaped,
// UTF-8 as it is, and any byte that is not part of well-formed UTF-8 as
// U+FFFD, so that the file is always valid JSON.
void Recorder::put_escaped(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    while (!s.empty()) {
        if (buffer_size - len_ < 6) flush();
        auto b = static_cast<unsigned char>(s[0]);
        char* out = buf_.get() + len_;
        size_t take = 1;
        if (b == '"' || b == '\\') {
            out[0] = '\\';
            out[1] = static_cast<char>(b);
            len_ += 2;
        } else if (b < 0x20 || b == 0x7F) {
            std::memcpy(out, "\\u00", 4);
            out[4] = hex[b >> 4];
            out[5] = hex[b & 15];
            len_ += 6;
        } else if (b < 0x80) {
            out[0] = static_cast<char>(b);
            len_ += 1;
        } else if (std::optional<Utf8Char> c = first_utf8_char(s)) {
            std::memcpy(out, s.data(), c->size);
            len_ += c->size;
            take = c->size;
        } else {
            std::memcpy(out, "\\ufffd", 6);
            len_ += 6;
        }
        s.remove_prefix(take);
    }
}

void Recorder::put_time() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    char t[40];
    int n = std::snprintf(t, sizeof t, "[%lld.%06lld, ", static_cast<long long>(us / 1000000),
                          static_cast<long long>(us % 1000000));
    put({t, static_cast<size_t>(n)});
}

void Recorder::begin(uint16_t cols, uint16_t rows) {
    if (begun_) return;
    begun_ = true;
    start_ = std::chrono::steady_clock::now();
    char head[96];
    int n = std::snprintf(head, sizeof head, "{\"version\": 2, \"width\": %u, \"height\": %u, \"timestamp\": %lld, ",
                          unsigned{cols}, unsigned{rows}, static_cast<long long>(std::time(nullptr)));
    put({head, static_cast<size_t>(n)});
    put("\"env\": {");
    bool first = true;
    for (const char* name : {"TERM", "SHELL"}) {
        const char* value = std::getenv(name);
        if (!value) continue;
        if (!first) put(", ");
        first = false;
        put("\"");
        put(name);
        put("\": \"");
        put_escaped(value);
        put("\"");
    }
    put("}}\n");
    flush();
}

void Recorder::output(std::string_view bytes) {
    if (!begun_ || failed_ || bytes.empty()) return;
    put_time();
    put("\"o\", \"");
    put_escaped(bytes);
    put("\"]\n");
    flush();
}

void Recorder::resize(uint16_t cols, uint16_t rows) {
    if (!begun_ || failed_) return;
    put_time();
    char size[32];
    int n = std::snprintf(size, sizeof size, "\"r\", \"%ux%u\"]\n", unsigned{cols}, unsigned{rows});
    put({size, static_cast<size_t>(n)});
    flush();
}

}  // namespace host::serterm
