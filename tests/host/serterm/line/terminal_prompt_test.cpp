// Questions on the user's terminal, here a pseudo-terminal the test types
// into: a secret is read without echo, the terminal's settings come back
// after, Ctrl-C cancels, a line longer than the buffer is refused whole.
#include "host/serterm/line/terminal_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

namespace {

using host::serterm::TerminalPrompt;

class PromptTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        int far = open(path.c_str(), O_RDWR | O_NOCTTY);  // keeps the pty's settings while the prompt opens it
        ASSERT_GE(far, 0);
        ASSERT_EQ(tcgetattr(far, &before), 0);
        keep = far;
    }
    void TearDown() override {
        close(keep);
        close(master);
    }
    // What the prompt wrote to the terminal so far.
    std::string shown() {
        std::string s;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
    // Asks with the given keys typed on the terminal a moment later.
    bool ask(const std::string& keys, bool echo, std::span<char> answer) {
        TerminalPrompt prompt(path.c_str());
        EXPECT_TRUE(prompt.available());
        std::thread typist([&] {
            poll(nullptr, 0, 100);
            EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        });
        bool ok = prompt.ask("Password: ", echo, answer);
        typist.join();
        return ok;
    }

    int master = -1, keep = -1;
    std::string path;
    termios before{};
};

TEST_F(PromptTerminal, SecretIsNotEchoedAndTheTerminalComesBack) {
    std::array<char, 64> answer{};
    ASSERT_TRUE(ask("hunter2\x7f" "3\r", false, answer));
    EXPECT_STREQ(answer.data(), "hunter3") << "Backspace rubs out";
    std::string s = shown();
    EXPECT_EQ(s.find("hunter"), std::string::npos) << s;
    EXPECT_EQ(s.rfind("Password: ", 0), 0u) << s;
    termios after{};
    ASSERT_EQ(tcgetattr(keep, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);

    ASSERT_TRUE(ask("shown\r", true, answer));
    EXPECT_STREQ(answer.data(), "shown");
    EXPECT_NE(shown().find("shown"), std::string::npos) << "a question that allows echo echoes";
}

TEST_F(PromptTerminal, CancelledOrTooLongGivesNothing) {
    std::array<char, 8> answer{};
    EXPECT_FALSE(ask("abc\x03", false, answer)) << "Ctrl-C";
    EXPECT_STREQ(answer.data(), "");
    EXPECT_FALSE(ask("abc\x04", false, answer)) << "Ctrl-D";
    EXPECT_FALSE(ask("much too long\r", false, answer));
    for (char c : answer) EXPECT_EQ(c, '\0') << "nothing of it is left";
    termios after{};
    ASSERT_EQ(tcgetattr(keep, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);

    TerminalPrompt none("/dev/null");
    EXPECT_FALSE(none.available());
    EXPECT_FALSE(none.ask("Password: ", false, answer));
}

}  // namespace
