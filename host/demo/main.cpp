// serdemo: the kit's demo host. It runs at the far end of a serial line (as a
// rule on the pseudo-terminal of `serterm --com1 exec:serdemo`), draws its
// screen in the console driver's command language and answers the keys the
// terminal sends, until the line hangs up.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/base/command_line.h"
#include "host/demo/demo_host.h"
#include "host/text/printable.h"

#ifndef SERKIT_VERSION
#define SERKIT_VERSION "unknown"
#endif

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;  // the line failed other than by hanging up
using host::exit_usage;

// The signal that ends the program, set by its handler; 0 while it runs.
volatile sig_atomic_t ending_signal = 0;
// Only stores the number, which is all a handler may do with ordinary state; the loops below look
// at it between system calls.
void on_signal(int sig) { ending_signal = sig; }

host::demo::ClockTime local_time(const timespec& now) {
    tm t{};
    localtime_r(&now.tv_sec, &t);
    return {static_cast<uint8_t>(t.tm_hour), static_cast<uint8_t>(t.tm_min), static_cast<uint8_t>(t.tm_sec)};
}

// "HH:MM:SS" for a fixed clock.
bool parse_clock(const std::string& s, host::demo::ClockTime& out) {
    unsigned h = 0, m = 0, sec = 0;
    char tail = 0;
    // The trailing %c catches text after a short field: "1:2:3abc" is eight characters long but
    // gives four conversions, so it is refused.
    if (s.size() != 8 || std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &tail) != 3) return false;
    if (h > 23 || m > 59 || sec > 59) return false;
    out = {static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(sec)};
    return true;
}

// The keys of --keys: the text as it stands, with \t, \r, \n, \e, \\ and \xNN
// for the bytes a shell argument does not hold easily.
bool parse_keys(const std::string& s, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        // Steps onto the letter after the backslash; at the end of the text there is none to read.
        if (++i == s.size()) {
            error = "--keys: a backslash ends the text";
            return false;
        }
        switch (s[i]) {
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 'e': out.push_back('\x1b'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            // The length is tested first, so the two digits are looked at only when both lie
            // within the text.
            if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) {
                error = "--keys: \\x needs two hex digits";
                return false;
            }
            // For \x1b this is 1 * 16 + 11 = 27. The index is then left on the last digit, and the
            // loop's own step moves past it.
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
            break;
        }
        default:
            error = std::string("--keys: unknown escape \\") + s[i];
            return false;
        }
    }
    return true;
}

// Only Failed comes with an error text; HungUp and Signalled leave the caller's string as it was,
// and main relies on that to choose its message.
enum class WriteResult { Done, HungUp, Failed, Signalled };

// Writes all of the bytes; a line that blocks is waited for.
WriteResult write_all(int fd, std::string& bytes, std::string& error) {
    size_t at = 0;
    while (at < bytes.size()) {
        // Looked at before each attempt, so a write or wait cut short by an ending signal is not
        // simply tried again.
        if (ending_signal) return WriteResult::Signalled;
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The wait is limited to a second and its result ignored: the loop comes round either
            // way, tries the write again and notices a signal that arrived just before the wait.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n < 0 && (errno == EIO || errno == EPIPE)) return WriteResult::HungUp;
        // A write that returns 0 sets no errno, so EIO stands in for it.
        error = std::string("cannot write to the line: ") + std::strerror(n < 0 ? errno : EIO);
        return WriteResult::Failed;
    }
    // Emptied only once everything is out; after another result the buffer still holds all its
    // bytes, those already sent included.
    bytes.clear();
    return WriteResult::Done;
}

// Milliseconds until the clock next shows another second.
int ms_to_next_second() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The division rounds down, so 1 is added to wake after the second has changed, not just
    // before. At 250,000,000 ns this gives 750 + 1 = 751; the result is never 0, which would make
    // poll return at once.
    return static_cast<int>((1000000000L - now.tv_nsec) / 1000000L) + 1;
}

// The line in raw mode while the demo runs: bytes pass both ways unchanged.
class RawLine {
public:
    explicit RawLine(int fd) : fd_(fd) {
        // When the descriptor is a pipe or file there are no settings to change, and active_ stays
        // false.
        if (::isatty(fd) && ::tcgetattr(fd, &saved_) == 0) {
            termios raw = saved_;
            cfmakeraw(&raw);
            // A read returns as soon as one byte is there, with no timer between bytes.
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }
    // Puts the settings back when the terminal is still there (not after a hang-up).
    ~RawLine() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    // A copy would put the settings back a second time, and possibly while the line is still in
    // use.
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

int run_live() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked read or write returns at once
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
    // With the signal ignored, writing to a closed pipe fails with EPIPE, which write_all reports
    // as a hang-up.
    signal(SIGPIPE, SIG_IGN);

    // Lives until the function returns, so leaving the loop by whichever break still restores the
    // settings.
    RawLine raw(STDIN_FILENO);
    host::demo::DemoHost demo;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // This only fills the output buffer; the first pass of the loop sends it.
    demo.start(local_time(now));

    std::string error;
    int status = exit_ok;
    uint8_t buf[256];
    for (;;) {
        // Sends what the previous pass drew before waiting again, so each answer is out before the
        // next keys are awaited.
        WriteResult w = write_all(STDOUT_FILENO, demo.output(), error);
        if (w == WriteResult::Failed) {
            status = exit_failure;
            break;
        }
        // A hang-up or an ending signal leaves the loop with status still exit_ok.
        if (w != WriteResult::Done) break;
        if (ending_signal) break;

        int timeout = ms_to_next_second();
        // A held ESC shortens the wait to 100 ms at most, so it soon counts as a key when no more
        // bytes follow.
        if (demo.pending()) timeout = std::min(timeout, host::demo::DemoHost::escape_timeout_ms);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0) {
            // Back to the top, where an ending signal is noticed.
            if (errno == EINTR) continue;
            error = std::string("cannot wait for the line: ") + std::strerror(errno);
            status = exit_failure;
            break;
        }
        if (r == 0) {
            // Nothing came within the wait, so held bytes are not the start of a cursor key and
            // are answered as keys themselves.
            if (demo.pending()) demo.flush_pending();
            clock_gettime(CLOCK_REALTIME, &now);
            demo.tick(local_time(now));
            continue;
        }
        // Hang-ups and errors go to read as well: it hands over bytes still queued, then tells the
        // end by 0 or EIO.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                demo.receive(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
            } else if (n == 0 || errno == EIO) {
                break;  // the line has hung up
            } else if (errno != EINTR && errno != EAGAIN) {
                error = std::string("cannot read the line: ") + std::strerror(errno);
                status = exit_failure;
                break;
            }
        }
        // The clock is looked at after input too, since steady typing could keep poll from ever
        // timing out. tick draws nothing while the second is unchanged.
        clock_gettime(CLOCK_REALTIME, &now);
        demo.tick(local_time(now));
    }
    if (status != exit_ok) std::fprintf(stderr, "serdemo: %s\n", error.c_str());
    // A hang-up is the normal end; another signal ends the program the usual way.
    if (ending_signal == SIGTERM || ending_signal == SIGINT) return 128 + ending_signal;
    // Reached after a hang-up, SIGHUP included, with exit_ok, or after a line error with
    // exit_failure. SIGTERM has already returned 128 + 15 = 143 and SIGINT 128 + 2 = 130.
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "serdemo: the demo host of the serial-terminal kit. It speaks the console driver's command\n"
        "language over its standard input and output as a remote host on the line would: a framed\n"
        "window with a shadow, a clock in the corner, the keys typed echoed in a box, a pop-up saved\n"
        "and restored through the driver's region stack, and a short help. It is meant to run on the\n"
        "line of the terminal:\n"
        "  sersetup 9600 1 && serterm --com1 'exec:serdemo'\n"
        "It draws in the 80 x 24 cells above the terminal's status line, sets its line raw, and runs\n"
        "until the line hangs up (F10 in the terminal). Tab opens the pop-up, the cursor keys move it.\n\n"
        "--frame writes the screen once to standard output instead, after the keys of --keys, for\n"
        "pictures: serdemo --frame --clock 12:00:00 | condrv --format png -o demo.png"};
    app.name("serdemo");
    app.set_version_flag("--version", std::string("serdemo ") + SERKIT_VERSION);
    bool frame = false;
    std::string keys_text, clock_text;
    app.add_flag("--frame", frame, "write the start-up screen (and what --keys draws) to standard output, then end");
    app.add_option("--keys", keys_text,
                   "with --frame: keys to answer first, as the terminal sends them; \\t, \\r, \\n, \\e, \\\\ and "
                   "\\xNN stand for their bytes")
        ->type_name("TEXT");
    app.add_option("--clock", clock_text, "with --frame: the time the clock shows (default: now)")
        ->type_name("HH:MM:SS");
    if (std::optional<int> status = host::parse_command_line(app, argc, argv)) return *status;

    if (!frame) {
        // A live run takes its keys from the line and its time from the system, so these options
        // are refused instead of being silently ignored.
        if (!keys_text.empty() || !clock_text.empty()) {
            std::fprintf(stderr, "serdemo: --keys and --clock go with --frame\n");
            return exit_usage;
        }
        return run_live();
    }

    host::demo::ClockTime clock{};
    if (clock_text.empty()) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        clock = local_time(now);
    } else if (!parse_clock(clock_text, clock)) {
        std::fprintf(stderr, "serdemo: --clock: not a time of day HH:MM:SS: %s\n", host::printable(clock_text).c_str());
        return exit_usage;
    }
    std::string keys, error;
    if (!parse_keys(keys_text, keys, error)) {
        std::fprintf(stderr, "serdemo: %s\n", error.c_str());
        return exit_usage;
    }
    host::demo::DemoHost demo;
    demo.start(clock);
    demo.receive(keys);
    // Keys that end in \e or \e[ would otherwise stay held and be absent from the picture, as no
    // later bytes or timeout come here.
    demo.flush_pending();
    signal(SIGPIPE, SIG_IGN);
    // The screen and the answers to the keys go out as one buffer. on_signal is not installed on
    // this path, so the result is Done, HungUp or Failed, and a picture cut short by a vanished
    // reader counts as a failure, unlike in a live run.
    if (write_all(STDOUT_FILENO, demo.output(), error) != WriteResult::Done) {
        if (error.empty()) error = "cannot write to standard output: the reader has gone";
        std::fprintf(stderr, "serdemo: %s\n", error.c_str());
        return exit_failure;
    }
    return exit_ok;
}
