// The serdemo program: on a pseudo-terminal, as serterm's exec: line runs it,
// it sets its side raw, draws its screen, answers keys, and ends with status
// 0 when the line hangs up. --frame writes the screen once; bad options give a
// one-line error and status 2.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/base/session.h"
#include "host/condrv/render.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_all(FILE* f) {
    std::string s;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) s.append(buf, n);
    return s;
}

// Runs serdemo with the arguments (a shell word list), with a deadline.
Outcome serdemo(const std::string& args) {
    char err_path[] = "/tmp/serdemo-err-XXXXXX";
    int fd = mkstemp(err_path);
    close(fd);
    Outcome r;
    std::string cmd = "timeout 20 '" BIN_DIR "/serdemo' " + args + " 2> " + err_path + " < /dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    r.out = read_all(p);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* e = fopen(err_path, "r")) {
        r.err = read_all(e);
        fclose(e);
    }
    unlink(err_path);
    return r;
}

std::string screen_of(const std::string& bytes) {
    host::Session s;
    s.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return host::render_text(s.machine(), 0);
}

TEST(SerdemoProgram, FrameIsTheScreenAfterTheGivenKeys) {
    Outcome r = serdemo("--frame --clock 07:08:09 --keys 'ok\\x21\\r\\e[A\\tq'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string screen = screen_of(r.out);
    EXPECT_NE(screen.find("07:08:09"), std::string::npos);
    EXPECT_NE(screen.find("│ok!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("│<Up>"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Pop-up"), std::string::npos) << "the q closed the pop-up";
}

TEST(SerdemoProgram, BadOptionsGiveOneLineAndStatus2) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--frame --clock 25:00:00", "serdemo: --clock: not a time of day HH:MM:SS: 25:00:00\n"},
        {"--frame --clock 1:2:3", "serdemo: --clock: not a time of day HH:MM:SS: 1:2:3\n"},
        {"--frame --keys 'a\\'", "serdemo: --keys: a backslash ends the text\n"},
        {"--frame --keys '\\x4'", "serdemo: --keys: \\x needs two hex digits\n"},
        {"--frame --keys '\\q'", "serdemo: --keys: unknown escape \\q\n"},
        {"--keys x", "serdemo: --keys and --clock go with --frame\n"},
    };
    for (const Case& c : cases) {
        Outcome r = serdemo(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    Outcome bogus = serdemo("--bogus");
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.err.find("serdemo: "), 0u) << bogus.err;
    EXPECT_EQ(bogus.err.find('\n'), bogus.err.size() - 1) << bogus.err;
}

// serdemo on a new pseudo-terminal, its controlling terminal, in a session of its own.
class SerdemoOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string far = ptsname(master);
        winsize ws{24, 80, 0, 0};
        ioctl(master, TIOCSWINSZ, &ws);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(master);
            setsid();
            int slave = open(far.c_str(), O_RDWR);
            if (slave < 0) _exit(126);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            if (slave > 2) close(slave);
            execl(BIN_DIR "/serdemo", "serdemo", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads from the line until the screen shows text (deadline 10 s).
    bool wait_for(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (screen_of(received).find(text) != std::string::npos) return true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) return false;
                received.append(buf, static_cast<size_t>(n));
            }
        }
        return false;
    }
    // Waits for the program to end (deadline 5 s).
    bool wait_exit(int& status) {
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return true;
            }
            poll(nullptr, 0, 10);
        }
        return false;
    }

    int master = -1;
    pid_t pid = -1;
    bool reaped = false;
    std::string received;
};

TEST_F(SerdemoOnPty, RawLineKeysAndCleanEndOnHangUp) {
    ASSERT_TRUE(wait_for("Keys you type")) << screen_of(received);
    // Raw: Ctrl+C arrives as the byte 03h (no SIGINT), and the terminal echoes nothing itself.
    ASSERT_EQ(write(master, "zq\x1b[C\x03", 7), 7);
    ASSERT_TRUE(wait_for("│zq<Right>^C")) << screen_of(received);
    // The line hangs up: the far side is closed.
    close(master);
    master = -1;
    int status = 0;
    ASSERT_TRUE(wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SerdemoOnPty, SighupEndsItWithStatus0) {
    ASSERT_TRUE(wait_for("Keys you type"));
    kill(pid, SIGHUP);
    int status = 0;
    ASSERT_TRUE(wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
