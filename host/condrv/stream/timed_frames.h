// A stream played at the speed of a serial line: its bytes arrive one every
// ten bit times (a start bit, eight data bits and a stop bit), and the screen
// is looked at 30 times a second of the stream's own time. Frame k is at
// k/30 seconds and shows exactly the screen of the stream's first
// bytes_at_frame(k) bytes; the last frame is the first one all the bytes have
// reached. Only frames that differ from the one before (in a cell, the
// cursor or the screen's size) are handed on, each as soon as it is made, so
// a stream of any length takes the same memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/base/session.h"
#include "host/terminal/host_screen.h"

namespace host {

inline constexpr unsigned min_baud = 300, max_baud = 115200;
inline constexpr unsigned bits_per_byte = 10;
inline constexpr unsigned frames_per_second = 30;

// The bytes that have arrived by frame k.
constexpr uint64_t bytes_at_frame(uint64_t k, unsigned baud) {
    return k * baud / (bits_per_byte * frames_per_second);
}
// The first frame that `bytes` bytes have all reached.
constexpr uint64_t frame_reaching(uint64_t bytes, unsigned baud) {
    return (bytes * bits_per_byte * frames_per_second + baud - 1) / baud;
}
// When frame k is, in microseconds of the stream's time.
constexpr uint64_t frame_micros(uint64_t k) { return k * 1000000 / frames_per_second; }

struct TimedFrame {
    uint64_t index = 0;  // the frame's k: it is at k/30 seconds
    uint64_t bytes = 0;  // the stream's bytes it shows
    const ScreenFrame& screen;    // the displayed page and the cursor
    const pc::Machine& machine;  // the machine, for whatever else a picture needs
};

class TimedFrames {
public:
    // Takes each frame that differs from the one before; false stops the play
    // (the bytes after are not fed).
    using Sink = std::function<bool(const TimedFrame&)>;
    TimedFrames(Session& session, unsigned baud, Sink sink);

    // The stream's next bytes, as they are read; false once the play is stopped.
    bool feed(std::span<const uint8_t> bytes);
    // The stream has ended: its last frame, if it differs from the one before.
    bool finish();

    uint64_t bytes_fed() const { return fed_; }
    bool stopped() const { return stopped_; }

private:
    bool frame(uint64_t k);
    Session& session_;
    unsigned baud_;
    Sink sink_;
    uint64_t fed_ = 0;
    uint64_t next_ = 0;  // the next frame to look at
    bool stopped_ = false;
    // The last frame handed on, to tell whether the next one differs.
    std::vector<uint8_t> last_cells_;
    ScreenFrame last_{};
};

}  // namespace host
