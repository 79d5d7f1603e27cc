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

// Bytes that act on the console (BEL, BS, LF, CR, ESC) rather than draw.
inline bool acts(int v) { return v == 0x07 || v == 0x08 || v == 0x0A || v == 0x0D || v == 0x1B; }

// All 256 byte values drawn in 8 rows of 32 from row `top` (counted from 0):
// each as plain output, except those that act, which the vertical line
// command of binary mode draws in their cells.
inline std::string all_glyphs(int top) {
    std::string s;
    for (int r = 0; r < 8; ++r) {
        s += "\x1b[" + std::to_string(top + r + 1) + ";1H";
        for (int c = 0; c < 32; ++c) s += acts(r * 32 + c) ? '.' : static_cast<char>(r * 32 + c);
    }
    s += "\x1b[1\xEB";
    for (int v = 0; v < 256; ++v) {
        if (!acts(v)) continue;
        char row = static_cast<char>(0x21 + top + v / 32);
        s += std::string("\x1b[\xE8") + static_cast<char>(0x21 + v % 32) + row + row + static_cast<char>(v) + "' ";
    }
    s += "\x1b[2\xEB\x1b[" + std::to_string(top + 9) + ";1H";
    return s;
}

inline void expect_all_glyphs(pc::Machine& m, int top) {
    for (int v = 0; v < 256; ++v) {
        auto cell = m.cell(0, static_cast<uint8_t>(top + v / 32), static_cast<uint8_t>(v % 32));
        EXPECT_EQ(cell.ch, v) << "byte " << v << " in its cell";
        EXPECT_EQ(cell.attr, 0x07) << "byte " << v;
    }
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

    // The row that starts with text, or -1.
    static int find_row(pc::Machine& m, const std::string& text) {
        for (uint8_t r = 0; r < 24; ++r)
            if (row(m, r).rfind(text, 0) == 0) return r;
        return -1;
    }
    static std::string screen(pc::Machine& m) {
        std::string s;
        for (uint8_t r = 0; r < 25; ++r) s += row(m, r) + "\n";
        return s;
    }
    void press_f10(host::serterm::TerminalHost& h) {
        type("\x1b[21~");
        ASSERT_EQ(step_until_stopped(h), host::serterm::StepResult::program_ended);
        EXPECT_EQ(h.exit_code(), 0);
    }

    test_support::ScratchDir scratch{"serterm-host"};
    std::filesystem::path dir = scratch.path;
    int dir_fd = -1;
    int keys[2] = {-1, -1};
    host::serterm::HostOptions options;
};

}  // namespace test_support
