// condrv --play: a stream drawn in the user's terminal as it would have
// arrived over a line of the given speed, through the screen drawing serterm
// uses (host_screen.h: a window of any size shows the screen or a view of it
// that follows the cursor), the terminal raw for the time of the play and put
// back on every way out (raw_terminal.h), signals included.
//
// Each frame (timed_frames.h) is drawn when the play's clock reaches its
// time. Keys: Space pauses and goes on, + doubles the speed and - halves it
// (1/8 to 64 times the line's), q, Esc or Ctrl-C ends. The final screen stays
// until one of those ends the play.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/condrv/stream/timed_frames.h"
#include "host/terminal/host_screen.h"
#include "host/terminal/raw_terminal.h"

namespace host {

class TerminalPlayer {
public:
    // The keys come from in_fd, the screen goes to out_fd.
    TerminalPlayer(int in_fd, int out_fd);

    // Takes the terminal over; false with the reason when it cannot be.
    bool start(std::string& error);
    // Waits for the frame's time (reading keys meanwhile), then draws it.
    // False when the user ended the play or the terminal failed.
    bool frame(const TimedFrame& f);
    // After the last frame: waits for the user to end the play.
    void wait_for_end();
    // Puts the terminal back; what went wrong with it, if anything.
    std::string finish();

private:
    using Clock = std::chrono::steady_clock;
    // The stream's time now, in microseconds, at the speed chosen.
    uint64_t stream_now() const;
    // Reads and acts on the keys waiting, or waits for one at most timeout_ms; false: the user ends the play.
    bool take_keys(int timeout_ms);
    bool redraw();

    int in_fd_, out_fd_;
    std::optional<RawTerminal> raw_;
    HostScreen screen_;
    // The frame on the terminal, kept to draw it again after a resize.
    std::vector<uint8_t> cells_;
    ScreenFrame shown_{};
    bool drawn_ = false;
    // The play's clock: at `since`, the stream was at `at` microseconds.
    Clock::time_point since_{};
    uint64_t at_ = 0;
    int speed_shift_ = 0;  // the speed is the line's times 2^speed_shift_
    bool paused_ = false;
    std::string error_;
};

}  // namespace host
