// The demo host's screen as the console driver draws it, under the terminal's
// status line: the framed window and help, keys echoed in their box (wrapping
// and scrolling inside it), the clock redrawn in its corner only, the pop-up
// restored cell for cell from the region stack, and the driver's parameter
// mode left as it was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "host/base/session.h"
#include "host/condrv/render.h"
#include "host/demo/demo_host.h"
#include "dos/serterm/terminal.h"

#include "tests/support/shell.h"

namespace {

using namespace test_support;

using host::demo::ClockTime;
using host::demo::DemoHost;

class DemoOnTerminal : public ::testing::Test {
protected:
    // The screen as serterm leaves it: the status line on the bottom row, reserved.
    void SetUp() override {
        session.write(std::span<const uint8_t>(serterm::startup_string.data(), serterm::startup_length));
        demo.start(ClockTime{12, 34, 56});
        send();
    }
    void send() {
        std::string& out = demo.output();
        session.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        out.clear();
    }
    void keys(std::string_view bytes) {
        demo.receive(bytes);
        send();
    }
    std::vector<std::string> screen() { return lines_of(host::render_text(session.machine(), 0)); }
    std::vector<platform::Cell> cells() {
        std::vector<platform::Cell> all;
        for (uint8_t r = 0; r < 25; ++r)
            for (uint8_t c = 0; c < 80; ++c) all.push_back(session.machine().cell(0, r, c));
        return all;
    }
    platform::CursorPosition bios_cursor() { return session.machine().read_cursor_position(0); }
    // The echo box's line n, inside its frame.
    std::string echo_line(int n) {
        std::string row = screen()[static_cast<size_t>(DemoHost::echo_top + n)];
        size_t bar = row.find("│");
        return row.substr(bar + std::string("│").size(), DemoHost::echo_width);
    }
    static std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

    host::Session session;
    DemoHost demo;
};

TEST_F(DemoOnTerminal, StartScreenStaysAboveTheStatusLine) {
    std::vector<std::string> rows = screen();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].substr(71, 8), "12:34:56");
    EXPECT_NE(rows[2].find("╔═ serkit console demo ═"), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("╗"), std::string::npos);
    EXPECT_NE(rows[21].find("╚═"), std::string::npos);
    EXPECT_NE(rows[10].find("┌─ Keys you type ─"), std::string::npos) << rows[10];
    EXPECT_NE(rows[16].find("┌─ Help ─"), std::string::npos) << rows[16];
    EXPECT_NE(rows[18].find("Tab opens a pop-up"), std::string::npos);
    EXPECT_EQ(rows[24].substr(0, 14), "[F10] to exit.");
    // The window's shadow keeps the desktop's shade and darkens it.
    EXPECT_EQ(session.machine().cell(0, 22, 10), (platform::Cell{0xB1, 0x08}));
    EXPECT_EQ(session.machine().cell(0, 5, 77), (platform::Cell{0xB1, 0x08}));
    // The status line keeps its colours; the cursor waits in the echo box.
    EXPECT_EQ(session.machine().cell(0, 24, 0), (platform::Cell{'[', 0x71}));
    EXPECT_EQ(bios_cursor(), (platform::CursorPosition{DemoHost::echo_left, DemoHost::echo_top}));
    EXPECT_EQ(session.driver().state().param_mode, condrv::text_param_mode);
    EXPECT_EQ(session.driver().state().reserve_bottom_line, 0xFF);
}

TEST_F(DemoOnTerminal, KeysAreEchoedByName) {
    // Printable keys, the cursor keys as ESC [ A..D, Esc alone, control keys,
    // and a cursor key split between two reads.
    keys("Hi!\x1b[A\x1b[D");
    keys("\x01\x1b");
    EXPECT_TRUE(demo.pending());
    keys("[");
    keys("C");
    keys("\x1bx");
    EXPECT_EQ(trimmed(echo_line(0)), "Hi!<Up><Left>^A<Right><Esc>x");
    keys("\x1b");
    demo.flush_pending();
    send();
    EXPECT_FALSE(demo.pending());
    EXPECT_EQ(trimmed(echo_line(0)), "Hi!<Up><Left>^A<Right><Esc>x<Esc>");
    EXPECT_EQ(bios_cursor().col, DemoHost::echo_left + 33);

    // Backspace (either byte) rubs out; Enter starts the next line.
    keys("\x08\x7f\x7f");
    EXPECT_EQ(trimmed(echo_line(0)), "Hi!<Up><Left>^A<Right><Esc>x<E");
    keys("\rsecond");
    EXPECT_EQ(trimmed(echo_line(1)), "second");
    EXPECT_EQ(bios_cursor(), (platform::CursorPosition{DemoHost::echo_left + 6, DemoHost::echo_top + 1}));
    EXPECT_EQ(session.driver().state().param_mode, condrv::text_param_mode);
}

TEST_F(DemoOnTerminal, FullLinesWrapAndAFullBoxScrollsInsideItsFrame) {
    std::vector<std::string> before = screen();
    // A line of 70 characters puts its last two on the next line; a name that
    // does not fit moves to the next line whole.
    keys(std::string(DemoHost::echo_width + 2, 'a'));
    EXPECT_EQ(echo_line(0), std::string(DemoHost::echo_width, 'a'));
    EXPECT_EQ(trimmed(echo_line(1)), "aa");
    keys(std::string(DemoHost::echo_width - 5, 'b') + "\x1b[B");
    EXPECT_EQ(trimmed(echo_line(2)), "<Down>");
    keys("\rline 4\rline 5");
    EXPECT_EQ(trimmed(echo_line(0)), "aa" + std::string(DemoHost::echo_width - 5, 'b'));
    EXPECT_EQ(trimmed(echo_line(2)), "line 4");
    EXPECT_EQ(trimmed(echo_line(3)), "line 5");
    // Everything outside the box's inside is as it was.
    std::vector<std::string> after = screen();
    for (int r = 0; r < 25; ++r) {
        if (r >= DemoHost::echo_top && r < DemoHost::echo_top + DemoHost::echo_height) continue;
        EXPECT_EQ(after[static_cast<size_t>(r)], before[static_cast<size_t>(r)]) << "row " << r;
    }
    EXPECT_EQ(session.history().size(), 0u) << "the box scrolls as a window of its own: no history";
}

TEST_F(DemoOnTerminal, ClockTicksInItsCornerOnly) {
    keys("typed");
    std::vector<platform::Cell> before = cells();
    platform::CursorPosition cursor = bios_cursor();
    demo.tick(ClockTime{12, 34, 56});
    EXPECT_TRUE(demo.output().empty()) << "the same second draws nothing";
    demo.tick(ClockTime{23, 5, 7});
    send();
    std::vector<platform::Cell> after = cells();
    EXPECT_EQ(screen()[0].substr(71, 8), "23:05:07");
    for (size_t i = 0; i < after.size(); ++i) {
        bool clock = i >= DemoHost::clock_col && i < DemoHost::clock_col + 8;
        if (!clock) {
            EXPECT_EQ(after[i], before[i]) << "cell " << i;
        }
    }
    // The cursor came back from its slot to the typing position.
    EXPECT_EQ(bios_cursor(), cursor);
    EXPECT_EQ(session.driver().state().cursor_col, cursor.col);
}

TEST_F(DemoOnTerminal, PopupIsRestoredFromTheRegionStack) {
    keys("under the pop-up");
    std::vector<platform::Cell> before = cells();
    keys("\t");
    ASSERT_TRUE(demo.popup_open());
    EXPECT_NE(screen()[static_cast<size_t>(DemoHost::popup_start_row)].find("═ Pop-up ═"), std::string::npos);
    EXPECT_GT(session.driver().state().save_top, 0);
    // The cursor keys move it (the screen under it comes back as it goes); the
    // clock ticks beside it meanwhile.
    keys("\x1b[B\x1b[B\x1b[C");
    EXPECT_EQ(demo.popup_row(), DemoHost::popup_start_row + 2);
    EXPECT_EQ(demo.popup_col(), DemoHost::popup_start_col + 2);
    demo.tick(ClockTime{12, 34, 57});
    send();
    // Any other key closes it and is not echoed.
    keys("q");
    EXPECT_FALSE(demo.popup_open());
    EXPECT_EQ(session.driver().state().save_top, 0);
    std::vector<platform::Cell> after = cells();
    for (size_t i = 0; i < after.size(); ++i) {
        bool clock = i >= DemoHost::clock_col && i < DemoHost::clock_col + 8;
        if (!clock) {
            EXPECT_EQ(after[i], before[i]) << "cell " << i;
        }
    }
    EXPECT_EQ(trimmed(echo_line(0)), "under the pop-up");
    EXPECT_EQ(bios_cursor(), (platform::CursorPosition{DemoHost::echo_left + 16, DemoHost::echo_top}));
}

TEST_F(DemoOnTerminal, PopupStopsAtTheClockRowAndTheStatusLine) {
    std::vector<platform::Cell> before = cells();
    keys("\t");
    std::string far;
    for (int i = 0; i < 30; ++i) far += "\x1b[A\x1b[D";
    keys(far);
    EXPECT_EQ(demo.popup_row(), 1);
    EXPECT_EQ(demo.popup_col(), 0);
    far.clear();
    for (int i = 0; i < 40; ++i) far += "\x1b[B\x1b[C";
    keys(far);
    std::vector<std::string> rows = screen();
    EXPECT_EQ(rows[0].substr(71, 8), "12:34:56");
    EXPECT_EQ(rows[24].substr(0, 14), "[F10] to exit.");
    // The pop-up and its shadow end on the last row above the status line, in the last column.
    EXPECT_EQ(demo.popup_row() + DemoHost::popup_height, 23);
    EXPECT_EQ(demo.popup_col() + DemoHost::popup_width + 2, 80);
    EXPECT_EQ(session.machine().cell(0, 23, 79).attr, 0x08);
    keys(" ");
    EXPECT_EQ(cells(), before);
}

TEST_F(DemoOnTerminal, ParameterModeIsPutBackAsFound) {
    // A driver left in binary mode by another program stays in binary mode.
    session.write(common::binary::binary(common::binary::set_param_mode, '1'));
    demo.start(ClockTime{1, 2, 3});
    demo.receive("k\t");
    demo.tick(ClockTime{1, 2, 4});
    send();
    EXPECT_EQ(session.driver().state().param_mode, 1);
    EXPECT_EQ(session.driver().state().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(screen()[0].substr(71, 8), "01:02:04");
}

}  // namespace
