// The user's terminal taken raw and put back on every way out, and the wait
// primitive of the main loop.
#include "host/terminal/raw_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/serterm/serterm_host.h"

namespace {

using namespace host;
using namespace host::serterm;  // wait_for_input, which lets SIGWINCH through

// A pseudo-terminal standing in for the user's terminal: the program gets the
// slave, the test watches the master.
struct UserTerminal {
    int master = -1, slave = -1;
    termios original{};
    UserTerminal() {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(tcgetattr(slave, &original), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~UserTerminal() {
        close(master);
        close(slave);
    }
    termios now() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool is_original() const {
        termios t = now();
        return t.c_iflag == original.c_iflag && t.c_oflag == original.c_oflag && t.c_cflag == original.c_cflag &&
               t.c_lflag == original.c_lflag && std::memcmp(t.c_cc, original.c_cc, sizeof t.c_cc) == 0;
    }
    bool is_raw() const {
        termios t = now();
        return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST) && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
    }
    // What the program sent to the screen so far (waits up to 2 s for until).
    std::string shown(const std::string& until = {}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            char buf[512];
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0) screen.append(buf, static_cast<size_t>(n));
            if (until.empty() || screen.find(until) != std::string::npos) break;
            poll(nullptr, 0, 5);
        } while (std::chrono::steady_clock::now() < deadline);
        return screen;
    }
    std::string screen;
};

constexpr const char* enter_alt = "\x1b[?1049h";
constexpr const char* leave_alt = "\x1b[?1049l";

TEST(RawTerminal, RawWhileAliveAndPutBackWhenDestroyed) {
    UserTerminal u;
    {
        RawTerminal raw(u.slave, u.slave);
        ASSERT_TRUE(raw.ok()) << raw.error();
        EXPECT_TRUE(u.is_raw());
        EXPECT_NE(u.shown(enter_alt).find(enter_alt), std::string::npos);
        RawTerminal second(u.slave, u.slave);
        EXPECT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "the terminal is already in raw mode");
    }
    EXPECT_TRUE(u.is_original());
    std::string s = u.shown(leave_alt);
    EXPECT_NE(s.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(s.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(s.find(leave_alt), std::string::npos);
    // After the first is gone a new guard works again.
    RawTerminal again(u.slave, u.slave);
    EXPECT_TRUE(again.ok()) << again.error();
}

TEST(RawTerminal, NotATerminalIsAClearError) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    RawTerminal raw(p[0], p[1]);
    EXPECT_FALSE(raw.ok());
    EXPECT_EQ(raw.error(), "descriptor " + std::to_string(p[0]) + " is not a terminal");
    close(p[0]);
    close(p[1]);
}

// Runs body in a child process that holds the user's terminal raw, and waits
// (with a deadline) until it has; returns the child's pid. With err_fd the
// child's standard error goes there.
pid_t child_in_raw_mode(UserTerminal& u, void (*body)(), int err_fd = -1) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own whose parent is in another group of the session:
        // never orphaned, so a stop signal really stops it (wherever the tests run).
        setpgid(0, 0);
        close(ready[0]);
        if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
        rlimit no_core{0, 0};  // the signals that dump core leave nothing behind
        setrlimit(RLIMIT_CORE, &no_core);
        // Left alive on purpose (and not on the heap, which a leak checker would report).
        EndingSignals::set_program_name("serterm");
        alignas(RawTerminal) static unsigned char storage[sizeof(RawTerminal)];
        RawTerminal* raw = new (storage) RawTerminal(u.slave, u.slave);
        if (!raw->ok()) _exit(90);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(91);
        body();
        _exit(92);
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1) << "child did not take the terminal";
    close(ready[0]);
    return pid;
}

int wait_child(pid_t pid) {
    int st = 0;
    for (int i = 0; i < 5000; ++i) {
        if (waitpid(pid, &st, WNOHANG) == pid) return st;
        poll(nullptr, 0, 1);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    ADD_FAILURE() << "child did not end in time";
    return st;
}

// True when something (a sanitizer) handles sig in this process already: the
// program hands the signal on to it, and it ends the program in its own way.
bool handled_before(int sig) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return (sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
}

// Ended by the signal, or by whatever handled it before.
bool ended_by(int st, int sig) {
    if (handled_before(sig)) return WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) != 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == sig;
}

// What a child wrote to a pipe until it closed (deadline 5 s).
std::string drain(int fd) {
    std::string got;
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Every signal whose default action ends the program puts the terminal back
// first, says which it was, and still ends the program with that signal.
TEST(RawTerminal, SignalsPutTheTerminalBackAndStillEndTheProgram) {
    struct Case {
        int signal;
        const char* name;
    } cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"}, {SIGPOLL, "SIGPOLL"},      {SIGPWR, "SIGPWR"},       {SIGSTKFLT, "SIGSTKFLT"},
        {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},     {SIGPIPE, "SIGPIPE"},     {SIGSYS, "SIGSYS"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGSEGV, "SIGSEGV"},     {SIGBUS, "SIGBUS"},
        {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},       {SIGRTMIN, "SIGRTMIN+0"}, {SIGRTMAX, "SIGRTMIN+30"},
    };
    for (const Case& c : cases) {
        UserTerminal u;
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = child_in_raw_mode(u, [] {
            for (;;) pause();
        }, err[1]);
        close(err[1]);
        EXPECT_TRUE(u.is_raw()) << c.name;
        kill(pid, c.signal);
        int st = wait_child(pid);
        EXPECT_TRUE(ended_by(st, c.signal)) << c.name << " status " << st;
        EXPECT_TRUE(u.is_original()) << c.name;
        EXPECT_NE(u.shown(leave_alt).find(leave_alt), std::string::npos) << c.name;
        std::string said = drain(err[0]);
        if (handled_before(c.signal)) said = said.substr(0, said.find('\n') + 1);
        EXPECT_EQ(said, std::string("serterm: ended by ") + c.name + "\n");
        close(err[0]);
    }
}

// Recurses until the stack runs out (the limit is never reached).
volatile int recursion_limit = 1 << 30;
int overflow_stack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == recursion_limit) return 0;
    return overflow_stack(depth + 1) + frame[0];
}

// A fault in the program's own code puts the terminal back too, then happens
// again as it would have: the default action, or a sanitizer's report.
TEST(RawTerminal, FaultsPutTheTerminalBack) {
    struct Case {
        const char* what;
        void (*body)();
    } cases[] = {
        {"write to a read-only page",
         [] {
             void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         }},
        {"stack overflow", [] { overflow_stack(0); }},
    };
    for (const Case& c : cases) {
        UserTerminal u;
        pid_t pid = child_in_raw_mode(u, c.body);
        int st = wait_child(pid);
        EXPECT_TRUE(ended_by(st, SIGSEGV)) << c.what << " status " << st;
        EXPECT_TRUE(u.is_original()) << c.what;
        EXPECT_NE(u.shown(leave_alt).find(leave_alt), std::string::npos) << c.what;
    }
}

// A signal the program was started with ignored stays ignored.
TEST(RawTerminal, IgnoredSignalsStayIgnored) {
    UserTerminal u;
    signal(SIGUSR1, SIG_IGN);
    pid_t pid = child_in_raw_mode(u, [] {
        for (;;) pause();
    });
    signal(SIGUSR1, SIG_DFL);
    kill(pid, SIGUSR1);
    poll(nullptr, 0, 50);
    EXPECT_TRUE(u.is_raw()) << "SIGUSR1 was ignored";
    kill(pid, SIGTERM);
    int st = wait_child(pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    EXPECT_TRUE(u.is_original());
}

TEST(RawTerminal, ExitWithoutDestroyingPutsTheTerminalBack) {
    UserTerminal u;
    pid_t pid = child_in_raw_mode(u, [] { std::exit(0); });
    int st = wait_child(pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(u.is_original());
}

TEST(RawTerminal, StopPutsBackAndContinueTakesRawAgain) {
    UserTerminal u;
    pid_t pid = child_in_raw_mode(u, [] {
        for (;;) pause();
    });
    kill(pid, SIGTSTP);
    int st = 0;
    for (int i = 0; i < 5000 && waitpid(pid, &st, WUNTRACED | WNOHANG) != pid; ++i) poll(nullptr, 0, 1);
    EXPECT_TRUE(WIFSTOPPED(st));
    EXPECT_TRUE(u.is_original());
    kill(pid, SIGCONT);
    for (int i = 0; i < 2000 && !u.is_raw(); ++i) poll(nullptr, 0, 1);
    EXPECT_TRUE(u.is_raw());
    kill(pid, SIGTERM);
    wait_child(pid);
    EXPECT_TRUE(u.is_original());
}

TEST(RawTerminal, ResizeIsNeverMissed) {
    UserTerminal u;
    RawTerminal raw(u.slave, u.slave);
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_FALSE(RawTerminal::take_resize());
    // While the loop is busy: the signal waits, blocked, and is taken here.
    kill(getpid(), SIGWINCH);
    EXPECT_TRUE(RawTerminal::take_resize());
    EXPECT_FALSE(RawTerminal::take_resize());
    // While the loop waits: the wait wakes with a signal.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(getpid(), SIGWINCH);
    });
    WakeReasons w = wait_for_input(-1, -1, 5000);
    later.join();
    EXPECT_TRUE(w.signal);
    EXPECT_TRUE(RawTerminal::take_resize());
}

TEST(WaitForInput, ReportsWhyItWoke) {
    int line[2], keys[2];
    ASSERT_EQ(pipe(line), 0);
    ASSERT_EQ(pipe(keys), 0);
    WakeReasons w = wait_for_input(line[0], keys[0], 10);
    EXPECT_TRUE(w.timeout);
    EXPECT_FALSE(w.line_readable || w.key_readable);

    ASSERT_EQ(write(keys[1], "k", 1), 1);
    w = wait_for_input(line[0], keys[0], 5000);
    EXPECT_TRUE(w.key_readable);
    EXPECT_FALSE(w.line_readable || w.timeout);

    ASSERT_EQ(write(line[1], "l", 1), 1);
    w = wait_for_input(line[0], keys[0], 5000);
    EXPECT_TRUE(w.line_readable && w.key_readable);

    // A line that takes output, asked for.
    w = wait_for_input(line[1], -1, 5000, true);
    EXPECT_TRUE(w.line_writable);

    close(line[1]);
    char c;
    ASSERT_EQ(read(line[0], &c, 1), 1);
    w = wait_for_input(line[0], -1, 5000);
    EXPECT_TRUE(w.line_hangup);
    close(keys[1]);
    ASSERT_EQ(read(keys[0], &c, 1), 1);
    w = wait_for_input(-1, keys[0], 5000);
    EXPECT_TRUE(w.key_hangup);
    close(line[0]);
    close(keys[0]);
}

}  // namespace
