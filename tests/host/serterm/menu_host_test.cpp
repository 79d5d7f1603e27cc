// The menu inside serterm's host: the menu key and what follows it never
// reach the line (but the menu key twice does, once), the list is drawn over
// the screen without touching the modeled one, and a window one row short
// has the menu's message in its title and its prompt on its bottom row.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/machine_frame.h"
#include "host/serterm/terminal_host.h"
#include "pc/uart.h"
#include "tests/host/serterm/host_rig.h"

namespace {

using host::serterm::LineAddress;
using host::ScreenFrame;
using host::serterm::TerminalHost;
using test_support::HostRig;
using test_support::socket_line;

class MenuHost : public HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        options.open_line = [this](const LineAddress&, host::serterm::LineFormat, const host::serterm::ExecOptions&,
                                   std::string&) { return socket_line(far, "fake"); };
    }
    void TearDown() override {
        if (far >= 0) close(far);
        HostRig::TearDown();
    }
    std::string received() {
        char buf[256];
        ssize_t n = read(far, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Types s and steps until the keys have been through the menu and the program.
    void type_and_settle(TerminalHost& h, std::string_view s) {
        type(s);
        for (int i = 0; i < 20; ++i) h.step(5);
    }
    static std::string frame_row(const ScreenFrame& f, uint16_t r) {
        std::string s;
        for (uint16_t c = 0; c < f.cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t{r} * f.cols + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    static std::vector<uint8_t> cells(const ScreenFrame& f) { return {f.cells.begin(), f.cells.end()}; }
    int far = -1;
};

TEST_F(MenuHost, MenuKeysNeverReachTheLineAndTheListLeavesTheScreenAsItWas) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    std::vector<uint8_t> before = cells(host::frame_of(h.machine()));

    type_and_settle(h, "ab\x1d?");
    EXPECT_EQ(received(), "ab");
    ScreenFrame shown = h.frame();
    std::string all;
    for (uint16_t r = 0; r < 24; ++r) all += frame_row(shown, r) + "\n";
    EXPECT_NE(all.find("list these keys"), std::string::npos) << all;
    EXPECT_NE(all.find("send Ctrl+] to the line"), std::string::npos) << all;
    EXPECT_EQ(cells(host::frame_of(h.machine())), before) << "the modeled screen is not painted on";

    type_and_settle(h, "x");  // takes the list away, and only that
    EXPECT_EQ(received(), "");
    EXPECT_EQ(cells(h.frame()), before);

    type_and_settle(h, "\x1d\x1d" "c");
    EXPECT_EQ(received(), "\x1d" "c");

    type_and_settle(h, "\x1dq");
    EXPECT_EQ(frame_row(h.frame(), 24), "Ctrl+] q: no such command (Ctrl+] ? lists them)");
    type_and_settle(h, "d");
    EXPECT_EQ(received(), "d");
    EXPECT_EQ(frame_row(h.frame(), 24), "[F10] to exit.");
}

TEST_F(MenuHost, OtherMenuKeyFromTheOptions) {
    std::string error;
    options.menu_key = *host::serterm::MenuKey::parse("^A", error);
    TerminalHost h(options);
    ASSERT_TRUE(h.start(error)) << error;
    type_and_settle(h, "\x1d\x01?");
    EXPECT_EQ(received(), "\x1d");
    EXPECT_TRUE(h.menu().painting());
    type_and_settle(h, " \x01\x01");
    EXPECT_EQ(received(), "\x01");
}

TEST_F(MenuHost, WindowOneRowShortHasTheMessageInItsTitleAndThePromptOnItsBottomRow) {
    int null_fd = open("/dev/null", O_WRONLY);
    options.screen_fd = null_fd;
    TerminalHost h(options);
    h.set_host_size(80, 24);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    for (int i = 0; i < 5; ++i) h.step(5);
    std::string row23 = frame_row(h.frame(), 23);

    type_and_settle(h, "\x1d");  // the menu waits: it says so on the bottom row
    EXPECT_EQ(frame_row(h.frame(), 23).substr(0, 7), "Ctrl+]:");
    type_and_settle(h, "q");
    EXPECT_EQ(frame_row(h.frame(), 23), row23);
    EXPECT_EQ(h.title_sent().substr(0, 26), "Ctrl+] q: no such command ");
    type_and_settle(h, "e");
    EXPECT_EQ(h.title_sent().substr(0, 19), "[F10] to exit. - CO");
    close(null_fd);
}

// The line's control keys work the UART as the terminal program sees it: d
// and r toggle DTR and RTS in MCR (the program's OUT2 left alone), b holds
// LCR's break bit for the break's length, p turns DTR the other way for the
// pulse's length; none of them sends a byte, and each says what it did.
TEST_F(MenuHost, ControlKeysWorkTheUartsRegistersForTheirTime) {
    options.pulse = std::chrono::milliseconds(400);
    options.break_length = std::chrono::milliseconds(400);
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    using namespace pc::uart;
    auto mcr_now = [&] { return h.machine().uart(0).modem_control(); };
    uint8_t start = mcr_now();
    EXPECT_EQ(start & (mcr_dtr | mcr_rts), 0) << "the program sets only OUT2";

    struct Case {
        const char* keys;
        uint8_t mcr;
        const char* said;
    };
    for (Case c : {Case{"\x1d" "d", uint8_t(start | mcr_dtr), "DTR on"}, Case{"\x1dr", uint8_t(start | mcr_dtr | mcr_rts), "RTS on"},
                   Case{"\x1d" "d", uint8_t(start | mcr_rts), "DTR off"}}) {
        type_and_settle(h, c.keys);
        EXPECT_EQ(mcr_now(), c.mcr) << c.keys;
        EXPECT_EQ(frame_row(h.frame(), 24), c.said);
    }

    auto started = std::chrono::steady_clock::now();
    type_and_settle(h, "\x1d" "b");
    EXPECT_EQ(frame_row(h.frame(), 24), "break sent (400 ms)");
    EXPECT_TRUE(h.machine().uart(0).line_control() & lcr_sbc);
    ASSERT_TRUE(step_until(h, [&] { return !(h.machine().uart(0).line_control() & lcr_sbc); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_EQ(h.machine().uart(0).line_control(), 0x03) << "the format stays as it was";

    type_and_settle(h, "\x1d" "d\x1dp");  // DTR up, then pulsed low
    EXPECT_EQ(frame_row(h.frame(), 24), "DTR pulsed low for 400 ms");
    EXPECT_EQ(mcr_now(), start | mcr_rts);
    ASSERT_TRUE(step_until(h, [&] { return mcr_now() & mcr_dtr; }));
    EXPECT_EQ(mcr_now(), start | mcr_rts | mcr_dtr);
    EXPECT_EQ(received(), "") << "the control keys send no byte";
}

}  // namespace
