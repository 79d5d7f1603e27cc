/*
 * Sleeps in one ppoll() on the line and the keyboard and sorts the outcome into WakeReasons: a
 * failed or interrupted wait, a timeout, or descriptor events, never mixed.
 */
#include "host/serterm/wait.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace host::serterm {

WakeReasons wait_for_input(int line_fd, int key_fd, int timeout_ms, bool want_line_writable,
                           bool want_line_readable) {
    WakeReasons w;
    short line_events = static_cast<short>((want_line_readable ? POLLIN : 0) | (want_line_writable ? POLLOUT : 0));
    pollfd fds[2] = {{line_fd, line_events, 0},
                     {key_fd, POLLIN, 0}};
    timespec ts{}, *tsp = nullptr;
    // Below 0, tsp stays null and ppoll() has no limit; 1500 ms becomes 1 s and 500000000 ns.
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = (timeout_ms % 1000) * 1000000L;
        tsp = &ts;
    }
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    // Changed in this copy only: ppoll() swaps it in atomically, so a SIGWINCH already pending
    // interrupts the wait.
    sigdelset(&mask, SIGWINCH);
    int n = ppoll(fds, 2, tsp, &mask);
    if (n < 0) {
        if (errno == EINTR)
            w.signal = true;
        else
            w.error = errno;
        return w;
    }
    if (n == 0) {
        w.timeout = true;
        return w;
    }
    // poll reports these unasked, so a line with line_events 0 still wakes the wait.
    constexpr short broken = POLLHUP | POLLERR | POLLNVAL;
    w.line_readable = fds[0].revents & POLLIN;
    w.line_writable = fds[0].revents & POLLOUT;
    w.line_hangup = fds[0].revents & broken;
    w.key_readable = fds[1].revents & POLLIN;
    w.key_hangup = fds[1].revents & broken;
    return w;
}

}  // namespace host::serterm
