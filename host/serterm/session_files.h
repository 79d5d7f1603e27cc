// What serterm keeps of a session in files: the line's bytes (--log) and a
// recording of the user's screen (--record).
//
// LineLog writes every byte received from the line, unchanged, as it is read:
// one write to the file for each read of the line, before the bytes go on to
// the modeled UART, so that whatever the screen has shown is already with the
// system when the program ends, however it ends (F10, a signal, a crash).
// Fed to `condrv --raw` with the rows of the text area (--rows 24 on the
// usual screen), the log draws the text area serterm showed.
//
// With timestamps (--log-timestamps) the local time with milliseconds,
// "2026-12-31T23:59:59.123 ", goes in front of the first byte received and
// of the first byte after every LF, so that each line of the log says when
// it began to arrive; the bytes between the stamps are the received bytes,
// unchanged. The stamped text is built in a buffer of the object's own,
// still one write for each read of the line that fits it.
//
// Recorder writes an asciicast version 2 file (host/text/asciicast.h): a header
// line (the user's terminal size, the start time, TERM and SHELL), then one
// event line per write to the user's terminal and one per resize, each
// written when it happens. The JSON text is built in a buffer taken once
// when the file is opened; an event larger than the buffer goes out in
// several writes. Nothing is allocated per event.
//
// A write that fails (a full disk, a file-size limit) ends the file there:
// nothing more is written to it, and failed() and error() say so.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/text/asciicast.h"
#include "host/base/unique_fd.h"

namespace host::serterm {

class LineLog {
public:
    // Creates path (or empties it; with append, adds to its end). nullptr
    // and a one-line error when it cannot be opened for writing.
    // With timestamps, each line is stamped with the time it began (see the top).
    static std::unique_ptr<LineLog> open(const std::string& path, bool append, std::string& error,
                                         bool timestamps = false);

    void write(std::span<const uint8_t> bytes);
    // "2026-12-31T23:59:59.123 ": the local time of t, with milliseconds.
    static constexpr size_t stamp_size = 24;
    static void format_stamp(std::chrono::system_clock::time_point t, char (&out)[stamp_size + 1]);
    bool failed() const { return failed_; }
    // "--log FILE: No space left on device", once failed.
    const std::string& error() const { return error_; }
    uint64_t bytes_written() const { return written_; }

private:
    LineLog() = default;
    bool write_out(const uint8_t* bytes, size_t n);
    void write_stamped(std::span<const uint8_t> bytes);
    UniqueFd fd_;
    bool timestamps_ = false;
    bool line_start_ = true;  // the next byte begins a line of the log: a stamp goes first
    std::array<uint8_t, 8192> stamped_{};
    std::string path_;
    bool failed_ = false;
    std::string error_;
    uint64_t written_ = 0;
};

class Recorder {
public:
    // Creates (or replaces) path; nothing is written until begin().
    static std::unique_ptr<Recorder> open(const std::string& path, std::string& error);

    // The header: the user's terminal size, the time now, TERM and SHELL of
    // the environment. Event times count from here.
    void begin(uint16_t cols, uint16_t rows);
    // Bytes written to the user's terminal, as an "o" event.
    void output(std::string_view bytes);
    // The user's terminal changed its size, as an "r" event.
    void resize(uint16_t cols, uint16_t rows);

    bool failed() const { return cast_->failed(); }
    // "--record FILE: No space left on device", once failed.
    const std::string& error() const { return error_; }

    // The room for one event's JSON text in one write.
    static constexpr size_t buffer_size = AsciicastWriter::buffer_size;

private:
    Recorder() = default;
    uint64_t micros_since_start() const;
    UniqueFd fd_;
    std::string path_;
    std::optional<AsciicastWriter> cast_;
    std::chrono::steady_clock::time_point start_{};
    bool begun_ = false;
    std::string error_;
};

}  // namespace host::serterm
