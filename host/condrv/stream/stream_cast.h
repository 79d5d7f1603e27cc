// condrv --format cast: the frames of a stream played at a line speed
// (timed_frames.h) as an asciicast version 2 recording, each frame one event
// at its time in the stream, drawn the way serterm draws the screen into the
// user's terminal (host_screen.h: only what changed, glyphs in Unicode,
// colours as ANSI SGR), in a terminal of the screen's size.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "host/text/asciicast.h"
#include "host/condrv/stream/timed_frames.h"
#include "host/terminal/host_screen.h"

namespace host {

class StreamCast {
public:
    // timestamp: the recording's start, in seconds since 1970.
    StreamCast(std::ostream& out, long long timestamp);

    // One frame, as an event (the header first); false when the output has failed.
    bool frame(const TimedFrame& f);

private:
    std::ostream& out_;
    long long timestamp_;
    AsciicastWriter cast_;
    std::optional<HostScreen> screen_;
};

}  // namespace host
