// The text of an asciicast version 2 recording: a header line (the terminal's
// size, the start time, TERM and SHELL), then one event line each, with its
// time in seconds since the start: [seconds, "o", the bytes written to the
// terminal as a JSON string] and [seconds, "r", "COLSxROWS"] for a resize.
//
// The text is built in a buffer taken once, when the writer is made, and
// handed to the sink after each line (an event larger than the buffer goes
// in several pieces), so nothing is allocated per event. Once the sink says
// it could not take a piece, nothing more is given to it.
//
// serterm's --record writes its events at the times they happen; condrv
// --format cast at the times a stream's bytes would arrive at its line speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace host {

class AsciicastWriter {
public:
    // Takes the text in order; false when it could not be written.
    using Sink = std::function<bool(std::string_view)>;
    explicit AsciicastWriter(Sink sink);

    // The header line; timestamp in seconds since 1970, TERM and SHELL from the environment.
    void header(uint16_t cols, uint16_t rows, long long timestamp);
    // Bytes written to the terminal, micros after the start, as an "o" event.
    void output(uint64_t micros, std::string_view bytes);
    // The terminal's new size, as an "r" event.
    void resize(uint64_t micros, uint16_t cols, uint16_t rows);

    bool failed() const { return failed_; }

    // The room for one event's JSON text in one piece.
    static constexpr size_t buffer_size = 64 * 1024;

private:
    void put(std::string_view s);
    void put_escaped(std::string_view s);
    void put_time(uint64_t micros);
    void flush();
    Sink sink_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    bool failed_ = false;
};

}  // namespace host
