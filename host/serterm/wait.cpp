/*
 * Sleeps in one ppoll on both descriptors and turns its outcome into flags, and writes whole
 * buffers with write and poll. The two functions share no state.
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
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
        ts.tv_nsec = (timeout_ms % 1000) * 1000000L;
        tsp = &ts;
    }
    sigset_t mask;
    // The null set makes this only read the current mask. ppoll swaps in the copy without SIGWINCH
    // and puts the old mask back atomically, so a resize signal already pending ends the wait with
    // EINTR.
    sigprocmask(SIG_BLOCK, nullptr, &mask);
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
    constexpr short broken = POLLHUP | POLLERR | POLLNVAL;
    w.line_readable = fds[0].revents & POLLIN;
    w.line_writable = fds[0].revents & POLLOUT;
    w.line_hangup = fds[0].revents & broken;
    w.key_readable = fds[1].revents & POLLIN;
    w.key_hangup = fds[1].revents & broken;
    return w;
}

bool write_fully(int fd, const void* data, size_t n, int timeout_ms) {
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t k = write(fd, p, n);
        if (k > 0) {
            p += k;
            n -= static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd, POLLOUT, 0};
            // The full timeout starts again after a signal or a partial write, so the whole call
            // can last longer than timeout_ms.
            int r = poll(&pfd, 1, timeout_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace host::serterm
