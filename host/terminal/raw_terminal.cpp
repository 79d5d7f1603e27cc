#include "host/terminal/raw_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/terminal/write_fully.h"

namespace host {

namespace {

// The window title and icon name saved on the terminal's title stack
// (XTWINOPS 22), alternate screen (with the cursor saved), cursor hidden,
// auto-wrap off; and back, the saved title last (XTWINOPS 23).
constexpr char enter_sequence[] = "\x1b[22;0t\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;0t";

// What the signal handlers need to put the terminal back. A handler can reach
// nothing but process-wide state; the terminal is one per process anyway.
struct SavedTerminal {
    volatile sig_atomic_t active = 0;
    int in_fd = -1;
    int out_fd = -1;
    termios saved{};
    termios raw{};
};
SavedTerminal saved_terminal;
// The longest a write to the user's terminal waits for room before it is given up.
constexpr int stall_ms = 1000;
volatile sig_atomic_t resize_seen = 0;
bool atexit_registered = false;

struct sigaction previous_tstp{}, previous_cont{}, previous_winch{};
sigset_t previous_mask;

// Everything below is async-signal-safe: write, poll, tcsetattr, sigaction, raise, sigprocmask.
void write_raw(int fd, const char* s, size_t n) { write_fully(fd, s, n, stall_ms); }

void set_termios(int fd, const termios& t) {
    while (tcsetattr(fd, TCSANOW, &t) != 0 && errno == EINTR) {
    }
}

void put_back() {
    int saved_errno = errno;
    write_raw(saved_terminal.out_fd, leave_sequence, sizeof leave_sequence - 1);
    set_termios(saved_terminal.in_fd, saved_terminal.saved);
    errno = saved_errno;
}

void take_raw() {
    int saved_errno = errno;
    set_termios(saved_terminal.in_fd, saved_terminal.raw);
    write_raw(saved_terminal.out_fd, enter_sequence, sizeof enter_sequence - 1);
    errno = saved_errno;
}

void on_stop_signal(int) {
    if (saved_terminal.active) put_back();
    struct sigaction dfl{}, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t unblock, old;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, &old);  // stops here until SIGCONT
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // In an orphaned process group the stop is discarded and no SIGCONT follows:
    // the program runs on, so it takes the terminal back itself.
    if (saved_terminal.active) take_raw();
}

void on_continue_signal(int) {
    if (saved_terminal.active) take_raw();
    resize_seen = 1;
}

void on_resize_signal(int) { resize_seen = 1; }

void at_exit() { RawTerminal::put_back_now(); }

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, nullptr, previous);
    // A signal the program was started with ignored (nohup) stays ignored.
    if (previous->sa_handler == SIG_IGN && sig != SIGWINCH && sig != SIGCONT) return;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

RawTerminal::RawTerminal(int in_fd, int out_fd) {
    if (saved_terminal.active) {
        error_ = "the terminal is already in raw mode";
        return;
    }
    termios t{};
    if (!isatty(in_fd) || tcgetattr(in_fd, &t) != 0) {
        error_ = in_fd == 0 ? "standard input is not a terminal"
                            : "descriptor " + std::to_string(in_fd) + " is not a terminal";
        return;
    }
    saved_terminal.in_fd = in_fd;
    saved_terminal.out_fd = out_fd;
    saved_terminal.saved = t;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    saved_terminal.raw = t;

    ending_.emplace();
    install(SIGTSTP, on_stop_signal, SA_RESTART, &previous_tstp);
    install(SIGCONT, on_continue_signal, SA_RESTART, &previous_cont);
    install(SIGWINCH, on_resize_signal, SA_RESTART, &previous_winch);
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &previous_mask);
    installed_ = true;
    if (!atexit_registered) {
        std::atexit(at_exit);
        atexit_registered = true;
    }

    saved_terminal.active = 1;
    while (tcsetattr(in_fd, TCSANOW, &saved_terminal.raw) != 0) {
        if (errno == EINTR) continue;
        error_ = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
        saved_terminal.active = 0;
        restore();
        return;
    }
    write_raw(out_fd, enter_sequence, sizeof enter_sequence - 1);
    active_ = true;
    resize_seen = 0;
}

RawTerminal::~RawTerminal() { restore(); }

void RawTerminal::restore() {
    if (active_) {
        // Put back first, mark inactive after: a signal in between puts back again, which is harmless.
        put_back();
        saved_terminal.active = 0;
        active_ = false;
    }
    if (!installed_) return;
    installed_ = false;
    ending_.reset();
    sigaction(SIGTSTP, &previous_tstp, nullptr);
    sigaction(SIGCONT, &previous_cont, nullptr);
    sigaction(SIGWINCH, &previous_winch, nullptr);
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    saved_terminal.in_fd = saved_terminal.out_fd = -1;
}

void RawTerminal::put_back_now() {
    if (!saved_terminal.active) return;
    put_back();
    saved_terminal.active = 0;
}

bool RawTerminal::take_resize(bool look_at_pending) {
    if (resize_seen) {
        resize_seen = 0;
        return true;
    }
    if (!look_at_pending) return false;
    // A SIGWINCH that came while blocked waits as pending: take it here.
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGWINCH)) return false;
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    timespec zero{};
    sigtimedwait(&winch, nullptr, &zero);
    return true;
}

}  // namespace host
