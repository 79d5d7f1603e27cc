// The user's terminal in raw mode for as long as the terminal program runs,
// and put back the way it was on every way out.
//
// RawTerminal saves the terminal's settings, switches it to raw mode
// (cfmakeraw, VMIN 1, VTIME 0), saves the window title on the terminal's
// title stack (the program sets titles of its own), enters the alternate
// screen, hides the cursor and turns auto-wrap off. It puts everything back when it is destroyed or
// restore() is called, and also when the program ends by exit() (atexit) or by
// any signal whose default action ends it (ending_signals.h): the handler
// restores the saved settings and leaves the alternate screen with
// async-signal-safe calls only (put_back_now), then lets the signal end the
// program as it would have. SIGTSTP puts the terminal back before stopping;
// SIGCONT takes it raw again and asks for a redraw through take_resize().
//
// A signal handler can reach only process-wide state, and the terminal is a
// process-wide thing; so one RawTerminal can be active at a time (a second one
// fails with an error until the first is restored).
//
// SIGWINCH is blocked while the guard is active and is let through inside
// wait_for_input(); take_resize() tells whether one came (or a SIGCONT) since
// the last call, so a resize is never missed whether the loop was waiting or busy.
#pragma once

#include <optional>
#include <string>

#include "host/terminal/ending_signals.h"

namespace host {

class RawTerminal {
public:
    // in_fd: the terminal the keys come from; out_fd: where the screen goes
    // (the same terminal as a rule: standard input and output).
    explicit RawTerminal(int in_fd = 0, int out_fd = 1);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // False when the terminal could not be taken over; error() says why
    // ("standard input is not a terminal", ...). Nothing was changed then.
    bool ok() const { return active_; }
    const std::string& error() const { return error_; }

    // Puts the terminal back now; later calls and the destructor do nothing.
    void restore();

    // True once after each SIGWINCH or SIGCONT: the caller should ask for the
    // terminal's size again and redraw in full. With look_at_pending false
    // only what the handlers have noted is looked at, with no system call:
    // enough right after wait_for_input, which lets a pending SIGWINCH in.
    static bool take_resize(bool look_at_pending = true);

    // Puts back the terminal of the guard that is active, if one is, with
    // async-signal-safe calls only; the guard then finds nothing to undo.
    static void put_back_now();

private:
    bool active_ = false;     // the terminal is raw under this guard
    bool installed_ = false;  // this guard's signal handlers are in place
    std::optional<EndingSignals> ending_;
    std::string error_;
};

}  // namespace host
