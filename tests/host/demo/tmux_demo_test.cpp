// The README's demo end to end in a real terminal: scripts/demo.sh (sersetup
// in a scratch directory, serterm with COM1 on an exec: line to serdemo) in a
// tmux pane of 80 x 25. The window and help are drawn above the status line,
// a typed key lands in the echo box, the clock ticks and nothing else changes,
// the pop-up comes and goes leaving the screen as it was, F10 leaves with
// status 0 and the user's terminal is back as it was. In a pane of 80 x 24,
// the size most terminals open with, the whole text area shows and the
// window title says how to leave; a resize is drawn at once.
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;

using Clock = std::chrono::steady_clock;

// How long any wait may take: generous, since a loaded machine (several
// builds running their tests at once) starts and draws slowly.
constexpr int deadline_ms = 30000;

// The pane as 25 rows.
std::vector<std::string> pane_rows(const std::string& text) {
    std::vector<std::string> rows = lines_of(text);
    rows.resize(25);
    return rows;
}

// The clock's field in the title bar (all of row 0 is plain ASCII).
constexpr size_t clock_col = 71, clock_len = 8;
std::string clock_of(const std::vector<std::string>& rows) {
    return rows[0].size() >= clock_col + clock_len ? rows[0].substr(clock_col, clock_len) : "";
}
// "HH:MM:SS"
bool is_time_of_day(const std::string& s) {
    auto two = [&](size_t at, char high) { return s[at] >= '0' && s[at] <= high && std::isdigit(static_cast<unsigned char>(s[at + 1])); };
    return s.size() == 8 && two(0, '2') && s[2] == ':' && two(3, '5') && s[5] == ':' && two(6, '5');
}
// The screen with the clock blanked out.
std::vector<std::string> without_clock(std::vector<std::string> rows) {
    if (rows[0].size() >= clock_col + clock_len) rows[0].replace(clock_col, clock_len, clock_len, '#');
    return rows;
}

class TmuxDemo : public TmuxTest {
protected:
    void SetUp() override { start_tmux("serdemo-e2e", " (scripts/setup.sh installs it); the demo is not run"); }
    // The pane notes the terminal's settings and its title, runs the README's
    // demo script, then notes its status, the settings and the title again.
    void start(int cols, int rows) {
        std::ofstream(dir + "/pane.sh") << "cd " << dir << "\n"
                                        << "printf '\\033]2;the title before\\033\\\\'\n"
                                        << "stty -a > stty.before\n"
                                        << "TMPDIR=" << dir << " " SOURCE_DIR "/scripts/demo.sh " BIN_DIR "/..\n"
                                        << "echo $? > status\n"
                                        << "stty -a > stty.after\n"
                                        << "touch done\n"
                                        << "sleep 60\n";
        ASSERT_EQ(run(tmux + "new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " 'sh " +
                      dir + "/pane.sh'"),
                  0);
    }
    std::string title() { return output_of(tmux + "display -p -t 0 '#{pane_title}'"); }
    void TearDown() override { stop_tmux(); }
    std::vector<std::string> pane() { return pane_rows(output_of(tmux + "capture-pane -p -t 0")); }
    static std::string joined(const std::vector<std::string>& rows) {
        std::string s;
        for (const std::string& r : rows) s += r + "\n";
        return s;
    }
    // Captures the pane until the condition holds (deadline 30 s); the last capture stays in `last`.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& ok) {
        auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
        do {
            last = pane();
            if (ok(last)) return true;
            poll(nullptr, 0, 20);
        } while (Clock::now() < deadline);
        return false;
    }
    bool wait_for_text(const std::string& text) {
        return wait_until([&](const auto& rows) { return joined(rows).find(text) != std::string::npos; });
    }
    bool wait_for_file(const std::string& name) {
        return poll_until([&] { return exists(dir + "/" + name); }, deadline_ms);
    }
    // Asks tmux until the title holds; the last title stays in `last_title`.
    bool wait_for_title(const std::function<bool(const std::string&)>& ok) {
        return poll_until([&] { return ok(last_title = title()); }, deadline_ms);
    }
    // After the program has ended: tmux takes the terminal's last bytes in its own time, so the
    // pane is asked until it is out of the alternate screen with the cursor and wrapping back on.
    bool wait_for_terminal_restored() {
        return poll_until([&] { return (flags = output_of(tmux + "display -p -t 0 '#{alternate_on} #{cursor_flag} #{wrap_flag}'")) == "0 1 1\n"; },
                          deadline_ms);
    }
    void send_keys(const std::string& keys) { ASSERT_EQ(run(tmux + "send-keys -t 0 " + keys), 0); }

    std::vector<std::string> last;
    std::string last_title, flags;
};

// The demo's first screen is drawn whole: its clock is the last thing the demo host draws.
bool first_screen_drawn(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& r : rows) all += r + "\n";
    return all.find("F10 leaves the terminal.") != std::string::npos && is_time_of_day(clock_of(rows)) &&
           rows[21].find("╚════") != std::string::npos && rows[23].find("▒▒▒▒") != std::string::npos;
}

TEST_F(TmuxDemo, WindowKeysClockPopupAndF10) {
    start(80, 25);
    // The window and the help, above the status line.
    ASSERT_TRUE(wait_until([](const auto& rows) { return first_screen_drawn(rows) && rows[24].rfind("[F10]", 0) == 0; }))
        << joined(last);
    EXPECT_NE(joined(last).find("move it and any other key closes it. F10 leaves the terminal."), std::string::npos);
    std::vector<std::string> rows = last;
    EXPECT_NE(rows[2].find("╔═ serkit console demo ═"), std::string::npos) << rows[2];
    EXPECT_NE(rows[21].find("╚════"), std::string::npos) << rows[21];
    EXPECT_NE(rows[10].find("┌─ Keys you type ─"), std::string::npos) << rows[10];
    EXPECT_NE(rows[16].find("┌─ Help ─"), std::string::npos) << rows[16];
    EXPECT_EQ(rows[24].substr(0, 14), "[F10] to exit.");
    EXPECT_TRUE(is_time_of_day(clock_of(rows))) << rows[0];
    // serterm has read and deleted the settings that sersetup wrote in the scratch directory.
    EXPECT_EQ(output_of("ls " + dir + "/serkit-demo.*/"), "");
    EXPECT_EQ(output_of("ls -d " + dir + "/serkit-demo.* | wc -l"), "1\n");

    // A typed key lands in the echo box.
    send_keys("x y z");
    ASSERT_TRUE(wait_for_text("│xyz ")) << joined(last);

    // The clock ticks: a capture a second or more later differs in the clock only.
    std::vector<std::string> before = pane();
    auto taken = Clock::now();
    ASSERT_TRUE(wait_until([&](const auto& now) {
        return Clock::now() - taken >= std::chrono::seconds(1) && clock_of(now) != clock_of(before);
    })) << "the clock stood still at " << clock_of(before);
    EXPECT_EQ(without_clock(last), without_clock(before));

    // The pop-up appears over the screen, and when a key closes it, what it covered is back.
    send_keys("Tab");
    ASSERT_TRUE(wait_until([](const auto& now) {
        return joined(now).find("═ Pop-up ═") != std::string::npos &&
               joined(now).find("Cursor keys move it; others close it.") != std::string::npos;
    })) << joined(last);
    send_keys("Down Right");
    ASSERT_TRUE(wait_until([&](const auto& now) { return now[4].find("Pop-up") == std::string::npos; }))
        << "the pop-up did not move: " << joined(last);
    send_keys("q");
    ASSERT_TRUE(wait_until([&](const auto& now) { return joined(now).find("Pop-up") == std::string::npos; }))
        << joined(last);
    // What it covered may come back over more than one frame: the screen as it was, once drawn.
    EXPECT_TRUE(wait_until([&](const auto& now) { return without_clock(now) == without_clock(before); })) << joined(last);

    // F10 leaves with status 0; the terminal is as it was, out of the alternate screen.
    send_keys("F10");
    ASSERT_TRUE(wait_for_file("done")) << joined(pane());
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
    EXPECT_EQ(slurp(dir + "/stty.after"), slurp(dir + "/stty.before"));
    EXPECT_FALSE(slurp(dir + "/stty.before").empty());
    EXPECT_TRUE(wait_for_terminal_restored()) << flags;
    EXPECT_EQ(output_of("ls -d " + dir + "/serkit-demo.* 2>/dev/null"), "") << "the scratch directory is removed";
}

TEST_F(TmuxDemo, EightyByTwentyFourShowsTheWholeTextAreaAndTheWayOut) {
    start(80, 24);
    ASSERT_TRUE(wait_until(first_screen_drawn)) << joined(last);
    std::vector<std::string> rows = last;
    EXPECT_TRUE(is_time_of_day(clock_of(rows))) << "the title row: " << rows[0];
    EXPECT_NE(rows[21].find("╚════"), std::string::npos) << rows[21];
    EXPECT_NE(rows[23].find("▒▒▒▒"), std::string::npos) << "the last text row: " << rows[23];
    EXPECT_EQ(rows[24], "") << "the pane has 24 rows";
    // The status line is not on the screen: the window title says how to leave.
    ASSERT_TRUE(wait_for_title([](const std::string& t) { return t.rfind("[F10] to exit. - COM1 exec:exec '", 0) == 0; }))
        << last_title;
    EXPECT_NE(last_title.find("serdemo'"), std::string::npos) << last_title;

    // Taller: the status line is back on the bottom row, and leaves the title; at once.
    ASSERT_EQ(run(tmux + "resize-window -t 0 -x 100 -y 30"), 0);
    ASSERT_TRUE(wait_until([&](const auto& now) {
        return now[24].rfind("[F10] to exit.", 0) == 0 && now[2].find("╔═ serkit console demo ═") != std::string::npos;
    })) << joined(last);
    EXPECT_TRUE(wait_for_title([](const std::string& t) { return t.rfind("COM1 exec:", 0) == 0; })) << last_title;
    EXPECT_NE(last[2].find("╔═ serkit console demo ═"), std::string::npos) << "at the top left: " << last[2];
    // Small: a part of the screen that follows the cursor (in the echo box), the status line below it.
    ASSERT_EQ(run(tmux + "resize-window -t 0 -x 40 -y 8"), 0);
    ASSERT_TRUE(wait_until([&](const auto& now) { return now[7].rfind("[F10] to exit.", 0) == 0; })) << joined(last);
    EXPECT_NE(joined(last).find("│"), std::string::npos) << "the echo box's edge is in view: " << joined(last);
    ASSERT_EQ(run(tmux + "resize-window -t 0 -x 80 -y 24"), 0);  // as it was, for the settings compared below
    ASSERT_TRUE(wait_until([&](const auto& now) { return now[21].find("╚════") != std::string::npos; })) << joined(last);

    send_keys("F10");
    ASSERT_TRUE(wait_for_file("done")) << joined(pane());
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
    EXPECT_EQ(slurp(dir + "/stty.after"), slurp(dir + "/stty.before"));
    EXPECT_TRUE(wait_for_terminal_restored()) << flags;
    EXPECT_TRUE(wait_for_title([](const std::string& t) { return t == "the title before\n"; }))
        << "the title is put back: " << last_title;
}

}  // namespace
