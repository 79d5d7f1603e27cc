// A TerminalHost with a scratch directory for its settings file and a pipe
// for its keyboard, and steps with deadlines, for the host's tests.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/serterm/terminal_host.h"
#include "tests/support/scratch_dir.h"

namespace test_support {

// A transport of the test's own over a socket pair: the line holds one end,
// the test the other.
class SocketTransport : public host::serterm::Transport {
public:
    SocketTransport(int& far_end, std::string name) {
        name_ = std::move(name);
        connect(far_end);
    }

protected:
    // A new socket pair for the line; its far end goes to far_end.
    void connect(int& far_end) {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        fd_.reset(pair[0]);
        far_end = pair[1];
    }
};

// A line with no filters on a SocketTransport.
inline std::unique_ptr<host::serterm::Line> socket_line(int& far_end, std::string name) {
    return std::make_unique<host::serterm::Line>(std::make_unique<SocketTransport>(far_end, std::move(name)));
}

class HostRig : public ::testing::Test {
protected:
    void SetUp() override {
        dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir_fd, 0);
        ASSERT_EQ(pipe(keys), 0);
        fcntl(keys[0], F_SETFL, O_NONBLOCK);
        options.key_fd = keys[0];
        options.screen_fd = -1;
        options.directory_fd = dir_fd;
    }
    void TearDown() override {
        close(keys[0]);
        if (keys[1] >= 0) close(keys[1]);
        close(dir_fd);
    }
    void settings(std::string bytes) {
        std::ofstream(dir / "TEMPFILE.VXO", std::ios::binary) << bytes;
    }
    void type(std::string_view s) { ASSERT_EQ(write(keys[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // Steps the host until cond holds; false when the deadline passes first.
    template <class Cond>
    bool step_until(host::serterm::TerminalHost& h, Cond cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (h.step(50) != host::serterm::StepResult::running && !cond()) return false;
        }
        return true;
    }
    // Steps the host until it stops; why it did, or running when the deadline passed first.
    static host::serterm::StepResult step_until_stopped(host::serterm::TerminalHost& h, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        host::serterm::StepResult r;
        while ((r = h.step(50)) == host::serterm::StepResult::running && std::chrono::steady_clock::now() < deadline) {
        }
        return r;
    }
    static std::string row(pc::Machine& m, uint8_t r) {
        std::string s;
        for (uint8_t c = 0; c < 80; ++c) s.push_back(static_cast<char>(m.cell(0, r, c).ch));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    test_support::ScratchDir scratch{"serterm-host"};
    std::filesystem::path dir = scratch.path;
    int dir_fd = -1;
    int keys[2] = {-1, -1};
    host::serterm::HostOptions options;
};

}  // namespace test_support
