/*
 * Puts the received bytes and the screen recording into their files through write_fully(). Log
 * bytes go from write() to write_out(), by way of write_stamped() when timestamps are on; no log
 * byte is held back between calls, and the first failed write sets failed_, after which write()
 * drops what comes. Recorded events pass through the AsciicastWriter in cast_, whose callback
 * writes to the Recorder's descriptor and fills error_. begin() has to run before output() and
 * resize(), which do nothing until then.
 */
#include "host/serterm/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/text/cp437.h"
#include "host/serterm/wait.h"

namespace host::serterm {

namespace {

UniqueFd open_for_writing(const std::string& path, int flags, const char* option, std::string& error) {
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a path that
    // names a terminal from becoming the controlling one.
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
        // An errno of 0 would read as "Success" in the message, so EIO stands in for it.
        error_ = "--log " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // Counts what went to the file, stamps included; a write that failed part way adds nothing.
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
    // Division rounds towards zero, so a time before 1970 needs a borrow: -1 ms gives secs 0 and
    // milli -1, which become -1 and 999.
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    std::tm local{};
    localtime_r(&secs, &local);
    char date[24];
    // A year of five digits makes 20 characters, not 19; the placeholder keeps the stamp at its
    // fixed 24 (19 + point + 3 digits + space), which write_stamped() copies blindly.
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) != 19) std::memcpy(date, "0000-00-00T00:00:00", 20);
    std::snprintf(out, sizeof out, "%.19s.%03lld ", date, milli);
}

// One clock reading for the whole read: its lines began arriving together.
void LineLog::write_stamped(std::span<const uint8_t> bytes) {
    char stamp[stamp_size + 1];
    format_stamp(std::chrono::system_clock::now(), stamp);
    size_t len = 0;
    for (uint8_t b : bytes) {
        // Room for a stamp and its byte (25) is ensured before either is stored, so a flush comes
        // once len passes 8167.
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
        // Only noted here: the stamp waits for the next byte, which may come in a later read and
        // then carries that read's time.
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
    // The callback keeps a plain pointer; it stays good because the Recorder lives on the heap and
    // only its unique_ptr moves.
    Recorder* self = r.get();
    r->cast_.emplace([self](std::string_view text) {
        if (write_fully(self->fd_.get(), text.data(), text.size())) return true;
        self->error_ = "--record " + self->path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    });
    return r;
}

uint64_t Recorder::micros_since_start() const {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<uint64_t>(us);
}

void Recorder::begin(uint16_t cols, uint16_t rows) {
    if (begun_) return;
    begun_ = true;
    // Event times use the steady clock, so setting the system clock during a session can't bend
    // them; only the header has the calendar time.
    start_ = std::chrono::steady_clock::now();
    cast_->header(cols, rows, static_cast<long long>(std::time(nullptr)));
}

void Recorder::output(std::string_view bytes) {
    if (begun_) cast_->output(micros_since_start(), bytes);
}

void Recorder::resize(uint16_t cols, uint16_t rows) {
    if (begun_) cast_->resize(micros_since_start(), cols, rows);
}

}  // namespace host::serterm
