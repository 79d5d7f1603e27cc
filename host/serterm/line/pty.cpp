#include "host/serterm/line/pty.h"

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
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/serterm/wait.h"

#ifndef SERKIT_TERMINFO_INSTALL_DIR
#define SERKIT_TERMINFO_INSTALL_DIR ""
#endif

namespace host::serterm {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

void sleep_ms(int ms) { poll(nullptr, 0, ms); }

}  // namespace

// ---- pty ----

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

void PtyTransport::apply_text_area(uint16_t cols, uint16_t rows) {
    if (!closed_) set_size(fd(), cols, rows);
}

void ExecTransport::apply_text_area(uint16_t cols, uint16_t rows) {
    if (!closed_) set_size(fd(), cols, rows);
}

std::unique_ptr<PtyTransport> PtyTransport::open(std::string& error, uint16_t cols, uint16_t rows) {
    PtyPair pair;
    if (!open_pty_pair(pair, error)) return nullptr;
    int m = pair.master.get();
    termios& t = pair.far_settings;
    // A serial cable passes bytes unchanged: no echo, no line editing, no CR/LF changes.
    cfmakeraw(&t);
    tcsetattr(pair.far.get(), TCSANOW, &t);
    set_size(m, cols, rows);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<PtyTransport> line(new PtyTransport);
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

// ---- exec: ----

std::unique_ptr<ExecTransport> ExecTransport::start(const std::string& command, const ExecOptions& options,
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

    std::unique_ptr<ExecTransport> line(new ExecTransport);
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

bool ExecTransport::wait_exited(int wait_ms) {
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

void ExecTransport::finish(int wait_ms) {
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

std::string ExecTransport::ended(int err) {
    // The terminal closes as the command exits; the exit itself follows at once.
    // Whatever else of its session still runs goes with it.
    wait_exited(1000);
    finish(2000);
    if (status_) {
        int st = *status_;
        if (WIFEXITED(st)) return "command ended with status " + std::to_string(WEXITSTATUS(st));
        if (WIFSIGNALED(st)) return "command ended by signal " + std::to_string(WTERMSIG(st));
    }
    return Transport::ended(err);
}

std::string ExecTransport::end_report() const {
    if (closed_ && status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0) return {};
    return Transport::end_report();
}

ExecTransport::~ExecTransport() {
    close_fd();  // hangs up the command's terminal
    finish(2000);
}

}  // namespace host::serterm
