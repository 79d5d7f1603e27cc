#include "host/condrv/stream/timed_frames.h"

#include <algorithm>
#include <cstring>

#include "host/terminal/machine_frame.h"

namespace host {

namespace {

// Bytes per console write request, as when a stream is fed whole.
constexpr size_t write_chunk = 4096;

bool same_frame(const ScreenFrame& a, const std::vector<uint8_t>& a_cells, const ScreenFrame& b) {
    return a.cols == b.cols && a.rows == b.rows && a.cursor_col == b.cursor_col && a.cursor_row == b.cursor_row &&
           a.cursor_visible == b.cursor_visible && a_cells.size() == b.cells.size() &&
           std::memcmp(a_cells.data(), b.cells.data(), a_cells.size()) == 0;
}

}  // namespace

TimedFrames::TimedFrames(Session& session, unsigned baud, Sink sink)
    : session_(session), baud_(std::clamp(baud, min_baud, max_baud)), sink_(std::move(sink)) {}

bool TimedFrames::frame(uint64_t k) {
    const pc::Machine& m = session_.machine();
    ScreenFrame f = frame_of(m);
    next_ = k + 1;
    if (k > 0 && same_frame(last_, last_cells_, f)) return true;
    last_cells_.assign(f.cells.begin(), f.cells.end());  // keeps its capacity: no allocation once the size is known
    last_ = f;
    last_.cells = last_cells_;
    if (!sink_(TimedFrame{k, fed_, f, m})) stopped_ = true;
    return !stopped_;
}

bool TimedFrames::feed(std::span<const uint8_t> bytes) {
    if (stopped_) return false;
    if (next_ == 0 && !frame(0)) return false;
    while (!bytes.empty()) {
        // Up to the bytes of the next frame, then that frame.
        const uint64_t due = bytes_at_frame(next_, baud_);
        size_t n = static_cast<size_t>(std::min<uint64_t>({bytes.size(), due - fed_, write_chunk}));
        if (n) {
            session_.write(bytes.first(n));
            fed_ += n;
            bytes = bytes.subspan(n);
        }
        if (fed_ == due && !frame(next_)) return false;
    }
    return true;
}

bool TimedFrames::finish() {
    if (stopped_) return false;
    if (next_ == 0) return frame(0);
    // The next frame has all the bytes, and whatever else came on the screen
    // (an image of cells); it is handed on only if it differs.
    return frame(next_);
}

}  // namespace host
