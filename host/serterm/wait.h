// Waiting for the line and the keyboard (and, from write_fully.h, writing to
// descriptors in full).
//
// An idle terminal must cost next to no processor time: when the line and the
// keyboard have nothing, the main loop sleeps in wait_for_input() until one of
// them has a byte, a descriptor hangs up, a signal arrives or the timeout
// (for a pending ESC, a frame, the transmitter) runs out. The result says
// which of these woke it; several can be true at once.
#pragma once

#include <cstddef>

#include "host/terminal/write_fully.h"

namespace host::serterm {

struct WakeReasons {
    bool line_readable = false;  // the line has bytes (read them with read_some)
    bool line_writable = false;  // asked for with want_line_writable: the line takes bytes
    bool key_readable = false;   // the keyboard has bytes
    bool line_hangup = false;    // the line hung up or failed; bytes may still wait, read until Closed
    bool key_hangup = false;     // the keyboard's terminal is gone
    bool timeout = false;        // nothing happened within timeout_ms
    bool signal = false;         // a signal interrupted the wait (SIGWINCH: see RawTerminal::take_resize)
    int error = 0;               // errno when the wait itself failed (not EINTR)
};

// Waits until the line (line_fd) or the keyboard (key_fd) has input, or, with
// want_line_writable, the line can take output; without want_line_readable
// the line's input is not waited for (a hang-up still wakes). A negative
// descriptor is left out. timeout_ms < 0 waits without limit, 0 only looks. SIGWINCH is let
// through for the time of the wait even when it is blocked (RawTerminal
// blocks it), so a resize wakes the wait without racing it.
WakeReasons wait_for_input(int line_fd, int key_fd, int timeout_ms, bool want_line_writable = false,
                           bool want_line_readable = true);

}  // namespace host::serterm
