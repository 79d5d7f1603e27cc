// A filter that claims the line, inside serterm's host: while it has the
// stream nothing it is sent reaches the screen, the keys go to it, its status
// is on the status line and its summary stays after; Esc cancels it and the
// session goes on; F10 cancels it and ends the program; the host's wait
// wakes for its deadline.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/terminal/machine_frame.h"
#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/claiming_filter.h"
#include "tests/support/far_end.h"

namespace {

using namespace host::serterm;
using host::ScreenFrame;
using test_support::HostRig;

class ClaimHost : public HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        options.open_line = [this](const LineAddress&, LineFormat, const ExecOptions&, std::string&) {
            auto line = test_support::socket_line(far, "socket");
            auto f = std::make_unique<test_support::ClaimingFilter>();
            taker = f.get();
            line->push_filter(std::move(f));
            return line;
        };
    }
    void TearDown() override {
        if (far >= 0) close(far);
        HostRig::TearDown();
    }
    void send(std::string_view s) { ASSERT_EQ(write(far, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string received(int ms = 100) { return test_support::read_for(far, ms); }
    void settle(TerminalHost& h, int steps = 20) {
        for (int i = 0; i < steps && h.step(5) == StepResult::running; ++i) {
        }
    }
    static std::string frame_row(const ScreenFrame& f, uint16_t r) {
        std::string s;
        for (uint16_t c = 0; c < f.cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t{r} * f.cols + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    int far = -1;
    test_support::ClaimingFilter* taker = nullptr;
};

TEST_F(ClaimHost, ClaimKeepsTheScreenTakesTheKeysAndLeavesItsSummary) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    send("hello!go");
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "hello!go"; }));
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    std::vector<uint8_t> before(host::frame_of(h.machine()).cells.begin(),
                                host::frame_of(h.machine()).cells.end());

    send("\x1b[2Jsecret");
    ASSERT_TRUE(step_until(h, [&] { return frame_row(h.frame(), 24) == "took 10 bytes"; })) << frame_row(h.frame(), 24);
    EXPECT_EQ(received(), "..........") << "its answers go out";
    std::vector<uint8_t> after(host::frame_of(h.machine()).cells.begin(),
                               host::frame_of(h.machine()).cells.end());
    EXPECT_EQ(after, before) << "nothing it took reached the screen";

    type("k\x1d?");  // keys go to the filter, the menu key among them
    settle(h);
    EXPECT_EQ(taker->keys, "k\x1d?");
    EXPECT_EQ(received(), "");
    EXPECT_FALSE(h.menu().painting() && frame_row(h.frame(), 24) != "took 10 bytes");

    type("\x1b");  // Esc: cancelled, the far end told, the session goes on
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }));
    settle(h);
    EXPECT_EQ(received(), "bye");
    EXPECT_EQ(frame_row(h.frame(), 24), "done: 10 bytes");
    type("z");
    settle(h);
    EXPECT_EQ(received(), "z");
    EXPECT_EQ(frame_row(h.frame(), 24), "[F10] to exit.");
    send("back");
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "hello!goback"; }));
}

TEST_F(ClaimHost, F10CancelsTheClaimThenEndsTheProgram) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    send("!go");
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    type("\x1b[21~");
    EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_EQ(received(), "bye") << "the far end was told first";
}

TEST_F(ClaimHost, LineThatEndsUnderAClaimEndsItWithItsSummary) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    send("!go12345");
    ASSERT_TRUE(step_until(h, [&] { return taker->got == "12345"; }));
    close(far);
    far = -1;
    ASSERT_TRUE(step_until(h, [&] { return frame_row(h.frame(), 24) == "cut off after 5 bytes"; }))
        << frame_row(h.frame(), 24);
    EXPECT_EQ(h.line()->claimant(), nullptr);
    type("\x1b[21~");  // F10 is the program's again
    EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
}

TEST_F(ClaimHost, WaitEndsForTheFiltersDeadline) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    taker->tick_after = std::chrono::milliseconds(30);
    send("!go");
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    settle(h, 3);
    std::string got;
    auto start = std::chrono::steady_clock::now();
    // Each step may wait up to 10 s; the deadline ends the wait long before.
    for (int i = 0; i < 5 && got.find("tick") == std::string::npos; ++i) {
        h.step(10000);
        got += received(0);
    }
    EXPECT_NE(got.find("tick"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

namespace {

// A break or a line error reported while a filter has the stream belongs to
// the bytes the filter took: none reaches the UART, then or after.
TEST_F(ClaimHost, LineErrorsDuringAClaimStayWithIt) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    send("!go");
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    taker->line_errors = pc::uart::lsr_bi;
    send("12");
    ASSERT_TRUE(step_until(h, [&] { return taker->got == "12"; }));
    settle(h);
    EXPECT_EQ(h.machine().uart(0).line_status() & pc::uart::lsr_errors, 0);
    type("\x1b");
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }));
    settle(h);
    EXPECT_EQ(h.machine().uart(0).line_status() & (pc::uart::lsr_errors | pc::uart::lsr_dr), 0);
    EXPECT_EQ(row(h.machine(), 0), "!go") << "no break byte reached the program";
}

}  // namespace
