#include "host/condrv/stream/stream_player.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr int slowest_shift = -3, fastest_shift = 6;  // 1/8 to 64 times the line's speed
// The longest wait between looks at the terminal's size.
constexpr int longest_wait_ms = 250;

}  // namespace

TerminalPlayer::TerminalPlayer(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

bool TerminalPlayer::start(std::string& error) {
    raw_.emplace(in_fd_, out_fd_);
    if (!raw_->ok()) {
        error = raw_->error();
        raw_.reset();
        return false;
    }
    uint16_t cols = 80, rows = 25;
    terminal_size(out_fd_, cols, rows);
    screen_.set_host_size(cols, rows);
    since_ = Clock::now();
    return true;
}

uint64_t TerminalPlayer::stream_now() const {
    if (paused_) return at_;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since_).count();
    double scaled = speed_shift_ >= 0 ? double(us) * (1 << speed_shift_) : double(us) / (1 << -speed_shift_);
    return at_ + static_cast<uint64_t>(scaled);
}

bool TerminalPlayer::redraw() {
    if (!drawn_) return true;
    if (screen_.render_to(out_fd_, shown_)) return true;
    error_ = std::string("cannot write to the terminal: ") + std::strerror(errno ? errno : EIO);
    return false;
}

bool TerminalPlayer::take_keys(int timeout_ms) {
    if (RawTerminal::take_resize()) {
        uint16_t cols = screen_.host_cols(), rows = screen_.host_rows();
        terminal_size(out_fd_, cols, rows);
        screen_.set_host_size(cols, rows);
        if (!redraw()) return false;
    }
    // SIGWINCH is blocked while the terminal is raw: let it through for the wait.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    sigdelset(&mask, SIGWINCH);
    pollfd p{in_fd_, POLLIN, 0};
    timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int n = ppoll(&p, 1, &ts, &mask);
    if (n <= 0) return true;  // the time is up, or a signal (a resize, seen at the next look)
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        error_ = "the terminal has gone away";
        return false;
    }
    char keys[64];
    ssize_t got = ::read(in_fd_, keys, sizeof keys);
    if (got <= 0) return got < 0 && errno == EINTR;
    for (ssize_t i = 0; i < got; ++i) {
        switch (keys[i]) {
        case 'q': case 'Q': case 0x03: return false;
        case 0x1b:
            if (got == 1) return false;  // Esc alone; with more bytes it starts a key's sequence
            i = got;
            break;
        case ' ':
            at_ = stream_now();
            since_ = Clock::now();
            paused_ = !paused_;
            break;
        case '+': case '=': case '-': case '_':
            at_ = stream_now();
            since_ = Clock::now();
            speed_shift_ = std::clamp(speed_shift_ + (keys[i] == '+' || keys[i] == '=' ? 1 : -1), slowest_shift,
                                      fastest_shift);
            break;
        default: break;
        }
    }
    return true;
}

bool TerminalPlayer::frame(const TimedFrame& f) {
    const uint64_t due = frame_micros(f.index);
    for (;;) {
        uint64_t now = stream_now();
        if (now >= due) break;
        // Microseconds of the stream to milliseconds of the clock, at the speed chosen.
        uint64_t wait_us = due - now;
        wait_us = speed_shift_ >= 0 ? wait_us >> speed_shift_ : wait_us << -speed_shift_;
        int wait_ms = paused_ ? longest_wait_ms : static_cast<int>(std::min<uint64_t>(longest_wait_ms, (wait_us + 999) / 1000));
        if (!take_keys(wait_ms)) return false;
    }
    cells_.assign(f.screen.cells.begin(), f.screen.cells.end());
    shown_ = f.screen;
    shown_.cells = cells_;
    drawn_ = true;
    if (!redraw()) return false;
    // Keys typed while frames come quickly are taken too.
    return take_keys(0);
}

void TerminalPlayer::wait_for_end() {
    while (take_keys(longest_wait_ms)) {
    }
}

std::string TerminalPlayer::finish() {
    if (raw_) raw_->restore();
    raw_.reset();
    return error_;
}

}  // namespace host
