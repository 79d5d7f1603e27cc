#include "host/serterm/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "host/serterm/device_speed.h"
#include "host/serterm/network_line.h"
#include "host/serterm/ssh_line.h"
#include "host/serterm/start_settings.h"
#include "host/serterm/wait.h"

#ifndef SERKIT_TERMINFO_INSTALL_DIR
#define SERKIT_TERMINFO_INSTALL_DIR ""
#endif

namespace host::serterm {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

struct StandardSpeed {
    unsigned bps;
    speed_t code;
};
// The termios speeds up to the fastest a divisor can ask for (115200 / 1).
constexpr std::array<StandardSpeed, 17> standard_speeds = {{
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};
// The faster speeds termios has codes for, which a LineFormat::bps can ask for.
constexpr std::array<StandardSpeed, 13> fast_speeds = {{
    {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// The termios code of exactly bps, if it has one.
std::optional<speed_t> speed_code(uint32_t bps) {
    for (std::span<const StandardSpeed> table : {std::span<const StandardSpeed>(standard_speeds),
                                                 std::span<const StandardSpeed>(fast_speeds)})
        for (const StandardSpeed& s : table)
            if (s.bps == bps) return s.code;
    return std::nullopt;
}

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

}  // namespace

bool termios_format(LineFormat f, TermiosFormat& out, std::string& error) {
    if (f.divisor == 0) {
        error = "divisor 0 gives no line speed";
        return false;
    }
    // The nearest standard speed, measured as a ratio, so 115200/5 = 23040 goes
    // to 19200 rather than to 38400.
    double want = 115200.0 / f.divisor;
    const StandardSpeed* best = &standard_speeds[0];
    for (const StandardSpeed& s : standard_speeds)
        if (std::fabs(std::log(s.bps / want)) < std::fabs(std::log(best->bps / want))) best = &s;
    out.speed = best->code;
    out.bps = best->bps;
    out.custom = false;
    if (f.bps != 0 && nearest_divisor(f.bps) == f.divisor) {
        std::optional<speed_t> code = speed_code(f.bps);
        out.bps = f.bps;
        out.custom = !code;
        if (code) out.speed = *code;  // else the nearest standard one stands in until BOTHER sets it
    }

    uint8_t lcr = f.line_control;
    static constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
    unsigned data_bits = 5 + (lcr & 3);
    out.cflag = sizes[lcr & 3];
    if (lcr & 0x04) out.cflag |= CSTOPB;  // 2 stop bits (1.5 with 5 data bits: 2 is the nearest termios has)
    char parity = 'N';
    if (lcr & 0x08) {
        out.cflag |= PARENB;
        // Bit 4 even parity, bit 5 stick parity: with stick parity the bit is
        // the inverse of bit 4 (mark when even is clear). Linux's PARODD with
        // CMSPAR means mark, so PARODD follows "bit 4 clear" in both cases.
        if (!(lcr & 0x10)) out.cflag |= PARODD;
        if (lcr & 0x20) out.cflag |= CMSPAR;
        parity = (lcr & 0x20) ? ((lcr & 0x10) ? 'S' : 'M') : ((lcr & 0x10) ? 'E' : 'O');
    }
    out.summary = std::to_string(out.bps) + ' ' + std::to_string(data_bits) + parity + ((lcr & 0x04) ? '2' : '1');
    return true;
}

bool parse_line_address(std::string_view text, LineAddress& out, std::string& error) {
    if (text.empty()) {
        error = "an empty LINE names no line";
        return false;
    }
    if (text == "pty") {
        out = {LineAddress::Kind::Pty, {}};
        return true;
    }
    if (text.starts_with("exec:")) {
        if (text.size() == 5) {
            error = "exec: needs a command";
            return false;
        }
        out = {LineAddress::Kind::Exec, std::string(text.substr(5))};
        return true;
    }
    for (auto [scheme, kind, default_port] :
         {std::tuple{std::string_view("tcp:"), LineAddress::Kind::Tcp, std::string_view()},
          std::tuple{std::string_view("telnet:"), LineAddress::Kind::Telnet, telnet_default_port}}) {
        if (!text.starts_with(scheme)) continue;
        NetAddress net;
        if (!parse_net_address(text.substr(scheme.size()), default_port, net, error)) {
            error = std::string(text) + ": " + error;
            return false;
        }
        out = {kind, {}, net};
        return true;
    }
    if (text.starts_with("ssh:")) {
        SshTarget t;
        if (!parse_ssh_target(text.substr(4), t, error)) {
            error = std::string(text) + ": " + error;
            return false;
        }
        out = {LineAddress::Kind::Ssh, t.user, t.net};
        return true;
    }
    out = {LineAddress::Kind::Device, std::string(text)};
    return true;
}

std::string default_device(unsigned port_index) { return "/dev/ttyS" + std::to_string(port_index); }

// ---- Line ----

Line::~Line() = default;

std::string Line::ended(int err) { return err ? errno_text(err) : std::string("line hung up"); }

void Line::end(int err) {
    closed_ = true;
    close_fd();
    state_ = ended(err);
    error_ = name_ + ": " + state_;
}

void Line::reopened() {
    closed_ = false;
    state_.clear();
    error_.clear();
}

bool Line::apply_format(LineFormat, std::string&) { return true; }

bool Line::reopen(std::string& why) {
    why = name_ + " cannot be opened again";
    return false;
}

std::string Line::end_report() const {
    if (!closed_) return {};
    return error_.empty() ? name_ + ": the line has ended" : error_;
}

ReadResult Line::read_some(std::span<uint8_t> buf) {
    if (closed_) return {ReadStatus::Closed, 0};
    if (buf.empty()) return {ReadStatus::Empty, 0};
    for (;;) {
        ssize_t n = ::read(fd(), buf.data(), buf.size());
        if (n > 0) return {ReadStatus::Data, static_cast<size_t>(n)};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {ReadStatus::Empty, 0};
        // 0 (end of file) or an error: on a pseudo-terminal EIO once the far
        // side has closed and every byte it wrote has been read.
        int err = n < 0 ? errno : 0;
        if (err == EIO) err = 0;
        end(err);
        return {ReadStatus::Closed, 0};
    }
}

size_t Line::write_some(std::span<const uint8_t> bytes) {
    if (closed_ || bytes.empty()) return 0;
    for (;;) {
        ssize_t n = ::write(fd(), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        // EAGAIN: full for now. Other errors: the line is ending; bytes it
        // received may still wait, so it is closed by read_some, not here.
        return 0;
    }
}

bool Line::write_all(std::span<const uint8_t> bytes, int timeout_ms) {
    while (!bytes.empty()) {
        if (closed_) return false;
        size_t n = write_some(bytes);
        if (n) {
            bytes = bytes.subspan(n);
            continue;
        }
        pollfd p{fd(), POLLOUT, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

// ---- DeviceLine ----

termios device_termios(const termios& original, const TermiosFormat& format) {
    termios t = original;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= format.cflag | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, format.speed);
    cfsetospeed(&t, format.speed);
    return t;
}

std::unique_ptr<DeviceLine> DeviceLine::open(const std::string& path, LineFormat format, std::string& error) {
    std::unique_ptr<DeviceLine> line(new DeviceLine);
    if (!line->take(path, format, error)) return nullptr;
    line->name_ = path;
    return line;
}

bool DeviceLine::take(const std::string& path, LineFormat format, std::string& error) {
    TermiosFormat tf;
    if (!termios_format(format, tf, error)) {
        error = path + ": " + error;
        return false;
    }
    UniqueFd owned(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!owned.valid()) {
        error = errno == EBUSY ? path + " is in use by another program" : "cannot open " + path + ": " + errno_text(errno);
        return false;
    }
    int fd = owned.get();
    auto fail = [&](std::string text) {
        error = std::move(text);
        return false;
    };
    if (!isatty(fd)) return fail(path + " is not a terminal device");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? path + " is in use by another program"
                                         : "cannot lock " + path + ": " + errno_text(errno));
    termios original{};
    if (tcgetattr(fd, &original) != 0) return fail("cannot read the settings of " + path + ": " + errno_text(errno));
    termios t = device_termios(original, tf);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail("cannot set up " + path + ": " + errno_text(errno));
    if (tf.custom && !set_device_speed(fd, tf.bps))
        return fail(path + " does not take " + std::to_string(tf.bps) + " bits per second: " + errno_text(errno));
    // Other openers (not running as root) are turned away from now on.
    ioctl(fd, TIOCEXCL);
    // Bytes that arrived before the line was taken are not part of the session.
    tcflush(fd, TCIFLUSH);

    fd_ = std::move(owned);
    original_ = original;
    format_ = tf;
    line_format_ = format;
    return true;
}

bool DeviceLine::reopen(std::string& why) {
    if (!closed_) return true;
    give_back();
    if (!take(name_, line_format_, why)) return false;
    reopened();
    return true;
}

bool DeviceLine::apply_format(LineFormat format, std::string& error) {
    TermiosFormat tf;
    if (!termios_format(format, tf, error)) return false;
    if (closed_) {
        // Gone for now: the device takes this format when it is opened again.
        format_ = tf;
        line_format_ = format;
        return true;
    }
    termios now{};
    if (tcgetattr(fd(), &now) != 0) {
        error = name_ + ": the line is closed";
        return false;
    }
    termios t = device_termios(now, tf);
    if (tcsetattr(fd(), TCSANOW, &t) != 0) {  // at once, as a UART changes speed
        error = "cannot set up " + name_ + ": " + errno_text(errno);
        return false;
    }
    if (tf.custom && !set_device_speed(fd(), tf.bps)) {
        error = name_ + " does not take " + std::to_string(tf.bps) + " bits per second: " + errno_text(errno);
        tcsetattr(fd(), TCSANOW, &now);
        return false;
    }
    format_ = tf;
    line_format_ = format;
    return true;
}

void DeviceLine::give_back() {
    if (fd_.valid()) {
        ioctl(fd(), TIOCNXCL);
        while (tcsetattr(fd(), TCSANOW, &original_) != 0 && errno == EINTR) {
        }
    }
    fd_.reset();
}

DeviceLine::~DeviceLine() { give_back(); }

// ---- PtyLine ----

namespace {

// A new pseudo-terminal, both ends open: the master, the far end with its path
// and its current settings. False, with error set, on failure.
struct PtyPair {
    UniqueFd master;
    UniqueFd far;
    std::string far_path;
    termios far_settings{};
};

bool open_pty_pair(PtyPair& p, std::string& error) {
    p.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.master.valid()) {
        error = "cannot create a pseudo-terminal: " + errno_text(errno);
        return false;
    }
    int m = p.master.get();
    char path[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, path, sizeof path) != 0) {
        error = "cannot set up a pseudo-terminal: " + errno_text(errno);
        return false;
    }
    p.far_path = path;
    p.far.reset(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.far.valid() || tcgetattr(p.far.get(), &p.far_settings) != 0) {
        error = "cannot open " + p.far_path + ": " + errno_text(errno);
        return false;
    }
    return true;
}

void set_size(int fd, uint16_t cols, uint16_t rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ioctl(fd, TIOCSWINSZ, &ws);
}

}  // namespace

void PtyLine::apply_text_area(uint16_t cols, uint16_t rows) {
    if (!closed_) set_size(fd(), cols, rows);
}

void ExecLine::apply_text_area(uint16_t cols, uint16_t rows) {
    if (!closed_) set_size(fd(), cols, rows);
}

std::unique_ptr<PtyLine> PtyLine::open(std::string& error, uint16_t cols, uint16_t rows) {
    PtyPair pair;
    if (!open_pty_pair(pair, error)) return nullptr;
    int m = pair.master.get();
    termios& t = pair.far_settings;
    // A serial cable passes bytes unchanged: no echo, no line editing, no CR/LF changes.
    cfmakeraw(&t);
    tcsetattr(pair.far.get(), TCSANOW, &t);
    set_size(m, cols, rows);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<PtyLine> line(new PtyLine);
    line->fd_ = std::move(pair.master);
    line->far_fd_ = std::move(pair.far);
    line->far_path_ = pair.far_path;
    line->name_ = "pty " + pair.far_path;
    return line;
}

// ---- terminal description ----

bool terminfo_entry_exists(const std::string& dir, std::string_view name) {
    if (dir.empty() || name.empty()) return false;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    struct stat st {};
    // ncurses files entries under their first letter, or its hex code on
    // file systems that fold case.
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)})
        if (stat((dir + '/' + sub + '/' + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    return false;
}

std::string find_terminfo_dir() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return find_terminfo_dir(n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string());
}

std::string find_terminfo_dir(const std::string& exe_path) {
    std::vector<std::string> candidates;
    size_t slash = exe_path.find_last_of('/');
    if (slash != std::string::npos) {
        std::string bin = exe_path.substr(0, slash);
        candidates.push_back(bin + "/../terminfo");                // build tree: build/bin, build/terminfo
        candidates.push_back(bin + "/../share/serkit/terminfo");   // installed: PREFIX/bin, PREFIX/share
    }
    candidates.emplace_back(SERKIT_TERMINFO_INSTALL_DIR);
    for (const std::string& dir : candidates) {
        if (!terminfo_entry_exists(dir, terminfo_name)) continue;
        char real[PATH_MAX];
        return realpath(dir.c_str(), real) ? std::string(real) : dir;
    }
    return {};
}

// ---- ExecLine ----

std::unique_ptr<ExecLine> ExecLine::start(const std::string& command, const ExecOptions& options,
                                          std::string& error) {
    PtyPair pair;
    if (!open_pty_pair(pair, error)) return nullptr;
    int far = pair.far.get();
    termios& t = pair.far_settings;
    // As for a login on a serial line to this terminal: Backspace sends ^H,
    // the screen has no tab stops, LF on the screen does not return the carriage.
    t.c_cc[VERASE] = 0x08;
    t.c_oflag = (t.c_oflag & ~TABDLY) | TAB3 | OPOST | ONLCR;
    tcsetattr(far, TCSANOW, &t);
    set_size(pair.master.get(), options.cols, options.rows);

    std::unique_ptr<ExecLine> line(new ExecLine);
    bool described = terminfo_entry_exists(options.terminfo_dir, terminfo_name);
    line->term_ = std::string(described ? terminfo_name : fallback_term);
    line->name_ = "exec:" + command;

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> env;
    auto dropped = [&](std::string_view e) {
        for (std::string_view k : {"TERM=", "TERMINFO=", "TERMINFO_DIRS=", "LINES=", "COLUMNS=", "COLORTERM="})
            if (e.starts_with(k)) return true;
        return options.c_locale && e.starts_with("LC_ALL=");
    };
    for (char** e = environ; *e; ++e)
        if (!dropped(*e)) env.emplace_back(*e);
    env.push_back("TERM=" + line->term_);
    // Programs that go by the terminal's name for colour (ls, dircolors) know
    // ours by none of theirs; COLORTERM says it has colours (the description
    // says how many). The user's own COLORTERM would promise more than this
    // screen has (truecolor).
    env.push_back("COLORTERM=" + line->term_);
    if (described) env.push_back("TERMINFO=" + options.terminfo_dir);
    if (options.c_locale) env.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string sh = "sh", dash_c = "-c", cmd = command;
    char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};

    // The child reports a failed exec through this pipe; a successful one closes it.
    int report_fds[2];
    if (pipe2(report_fds, O_CLOEXEC) != 0) {
        error = "cannot start " + command + ": " + errno_text(errno);
        return nullptr;
    }
    UniqueFd report_in(report_fds[0]), report_out(report_fds[1]);
    // No signal is handled between the fork and the moment the child's session
    // is noted: in the child this program's handlers would still be in place,
    // in the parent a signal that ends the program would miss the child.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    pid_t pid = fork();
    if (pid < 0) {
        error = "cannot start " + command + ": " + errno_text(errno);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return nullptr;
    }
    if (pid == 0) {
        setsid();
        ioctl(far, TIOCSCTTY, 0);
        dup2(far, 0);
        dup2(far, 1);
        dup2(far, 2);
        // Nothing else of this program (the user's terminal, other lines) goes to the command.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve("/bin/sh", argv, envp.data());
        int err = errno;
        ssize_t ignored = write(report_out.get(), &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    // From here on the line owns the command: however this ends, its session is ended.
    line->pid_ = pid;
    line->session_.emplace(pid);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    pair.far.reset();
    report_out.reset();
    int err = 0;
    ssize_t got;
    do {
        got = ::read(report_in.get(), &err, sizeof err);  // ends at the exec (close on exec) or with its error
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof err)) {
        error = "cannot run /bin/sh: " + errno_text(err);
        return nullptr;  // the destructor ends and reaps the child
    }
    fcntl(pair.master.get(), F_SETFL, fcntl(pair.master.get(), F_GETFL) | O_NONBLOCK);
    line->fd_ = std::move(pair.master);
    return line;
}

bool ExecLine::wait_exited(int wait_ms) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        siginfo_t info{};
        int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid_) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleep_ms(1);
    }
}

void ExecLine::finish(int wait_ms) {
    if (session_) session_->end();
    if (status_ || pid_ <= 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            return;
        }
        if ((r < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return;
        sleep_ms(1);
    }
}

std::string ExecLine::ended(int err) {
    // The terminal closes as the command exits; the exit itself follows at once.
    // Whatever else of its session still runs goes with it.
    wait_exited(1000);
    finish(2000);
    if (status_) {
        int st = *status_;
        if (WIFEXITED(st)) return "command ended with status " + std::to_string(WEXITSTATUS(st));
        if (WIFSIGNALED(st)) return "command ended by signal " + std::to_string(WTERMSIG(st));
    }
    return Line::ended(err);
}

std::string ExecLine::end_report() const {
    if (closed_ && status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0) return {};
    return Line::end_report();
}

ExecLine::~ExecLine() {
    close_fd();  // hangs up the command's terminal
    finish(2000);
}

// ---- choosing ----

std::unique_ptr<Line> open_ssh_line(const LineAddress& address, const SshOptions& options, std::string& error) {
    return SshLine::open({address.target, address.network}, options, error);
}

std::unique_ptr<Line> open_line(const LineAddress& address, LineFormat format, const ExecOptions& options,
                                std::string& error) {
    switch (address.kind) {
    case LineAddress::Kind::Device: return DeviceLine::open(address.target, format, error);
    case LineAddress::Kind::Pty: return PtyLine::open(error, options.cols, options.rows);
    case LineAddress::Kind::Exec: return ExecLine::start(address.target, options, error);
    case LineAddress::Kind::Tcp: return TcpLine::open(address.network, error);
    case LineAddress::Kind::Telnet:
        return TelnetLine::open(address.network, format, options.cols, options.rows, error);
    case LineAddress::Kind::Ssh: {
        SshOptions ssh;
        ssh.cols = options.cols;
        ssh.rows = options.rows;
        return open_ssh_line(address, ssh, error);
    }
    }
    return nullptr;
}

}  // namespace host::serterm
