// serterm's history view in a real terminal: `seq 1 500` from an exec: line
// in tmux, the menu key's commands and the view's keys sent as the terminal
// sends them, what the pane shows read back (with its colours, for the match
// in reverse), and the history written to a file. Every wait polls the pane
// with a deadline, so a loaded machine only makes it slower.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;

constexpr int deadline_ms = 30000;

// The characters of a line of `capture-pane -e` shown on a light grey
// background (SGR 47: the match in reverse), with the escapes taken out.
std::string on_grey(const std::string& line) {
    std::string out;
    int bg = 49;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find('m', i);
            if (end == std::string::npos) break;
            std::string params = line.substr(i + 2, end - i - 2) + ";";
            for (size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos; at = semi + 1) {
                int p = params.substr(at, semi - at).empty() ? 0 : std::stoi(params.substr(at, semi - at));
                if (p == 0 || p == 49 || (p >= 40 && p <= 47) || (p >= 100 && p <= 107)) bg = p == 0 ? 49 : p;
            }
            i = end;
        } else if (bg == 47) {
            out += line[i];
        }
    }
    return out;
}

class TmuxHistory : public TmuxTest {
protected:
    void SetUp() override { start_tmux("serterm-history"); }
    void TearDown() override { stop_tmux(); }
    // A session `name` of cols x rows running sersetup, then serterm on `seq 1 500`.
    void start(const std::string& name, int cols, int rows) {
        std::ofstream(dir + "/" + name + ".sh") << "cd " << dir << "\n"
                                                << BIN_DIR "/sersetup 9600 1\n"
                                                << BIN_DIR "/serterm --com1 'exec:seq 1 500'\n"
                                                << "echo $? > " << name << ".status\n"
                                                << "sleep 60\n";
        ASSERT_EQ(run(tmux + "new-session -d -s " + name + " -x " + std::to_string(cols) + " -y " +
                      std::to_string(rows) + " 'sh " + dir + "/" + name + ".sh'"),
                  0);
    }
    std::vector<std::string> rows(const std::string& name, const std::string& flags = "") {
        return lines_of(output_of(tmux + "capture-pane -p " + flags + " -t " + name + ":"));
    }
    std::string row(const std::string& name, size_t r) {
        std::vector<std::string> all = rows(name);
        return r < all.size() ? all[r] : std::string();
    }
    // Waits until row r of the pane starts with text.
    bool row_starts(const std::string& name, size_t r, const std::string& text) {
        return poll_until([&] { return row(name, r).rfind(text, 0) == 0; }, deadline_ms);
    }
    // Waits until the pane shows text in reverse; the row it is on, or -1.
    int reversed_row(const std::string& name, const std::string& text) {
        int at = -1;
        poll_until(
            [&] {
                std::vector<std::string> shown = rows(name, "-e");
                for (size_t r = 0; r < shown.size(); ++r)
                    if (on_grey(shown[r]) == text) at = static_cast<int>(r);
                return at >= 0;
            },
            deadline_ms);
        return at;
    }
    std::string title(const std::string& name) { return output_of(tmux + "display -p -t " + name + ": '#{pane_title}'"); }
    void keys(const std::string& name, const std::string& keys) {
        ASSERT_EQ(run(tmux + "send-keys -t " + name + ": " + keys), 0);
    }
    void expect_ended(const std::string& name) {
        keys(name, "F10");
        ASSERT_TRUE(poll_until([&] { return exists(dir + "/" + name + ".status"); }, deadline_ms)) << row(name, 0);
        EXPECT_EQ(slurp(dir + "/" + name + ".status"), "0\n");
    }
};

TEST_F(TmuxHistory, PagesSearchesLeavesAndWrites) {
    start("big", 80, 25);
    ASSERT_TRUE(row_starts("big", 22, "500")) << output_of(tmux + "capture-pane -p -t big:");
    ASSERT_TRUE(poll_until([&] { return title("big").find("command ended") != std::string::npos; }, deadline_ms));
    const std::vector<std::string> live = rows("big");
    ASSERT_EQ(live[0], "478");

    // The menu key, then [: a page up; PgUp does the same from the menu.
    keys("big", "C-] [");
    ASSERT_TRUE(row_starts("big", 24, "history: row 454 of 501")) << row("big", 24);
    EXPECT_EQ(row("big", 0), "454");
    keys("big", "Home");
    ASSERT_TRUE(row_starts("big", 24, "history: row 1 of 501")) << row("big", 24);
    EXPECT_EQ(row("big", 0), "1");
    EXPECT_EQ(row("big", 23), "24");

    // / 250: the row shown, the match in reverse, and nothing else.
    keys("big", "/ 2 5 0 Enter");
    const int at = reversed_row("big", "250");
    ASSERT_GE(at, 0) << output_of(tmux + "capture-pane -p -t big:");
    EXPECT_EQ(row("big", static_cast<size_t>(at)), "250");
    EXPECT_EQ(row("big", 24).rfind("250: row 250 of 501", 0), 0u) << row("big", 24);

    // Esc leaves: the live screen again, as it was.
    keys("big", "Escape");
    ASSERT_TRUE(row_starts("big", 24, "[F10] to exit.")) << row("big", 24);
    EXPECT_EQ(rows("big"), live);
    keys("big", "C-] PPage");
    ASSERT_TRUE(row_starts("big", 24, "history: row 454 of 501")) << row("big", 24);
    keys("big", "q");
    ASSERT_TRUE(row_starts("big", 24, "[F10] to exit.")) << row("big", 24);

    // Ctrl+] w and a path: the history and the screen, 1 to 500, each once.
    const std::string written = dir + "/history.txt";
    keys("big", "C-] w");
    ASSERT_TRUE(poll_until([&] { return row("big", 24).find("Write the history as text to") != std::string::npos; }, deadline_ms)) << row("big", 24);
    keys("big", "-l '" + written + "'");
    keys("big", "Enter");
    ASSERT_TRUE(poll_until([&] { return row("big", 24).find("wrote 500 rows") != std::string::npos; }, deadline_ms))
        << row("big", 24);
    std::string expected;
    for (int i = 1; i <= 500; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(slurp(written), expected);
    expect_ended("big");
}

// A window of 12 rows shows 11 of the text area: a search for an old row
// brings it into sight, Home shows the first row, and the status row stays
// on the window's bottom row.
TEST_F(TmuxHistory, ASmallWindowShowsTheMatch) {
    start("small", 80, 12);
    ASSERT_TRUE(row_starts("small", 9, "500")) << output_of(tmux + "capture-pane -p -t small:");
    ASSERT_TRUE(poll_until([&] { return title("small").find("command ended") != std::string::npos; }, deadline_ms));
    keys("small", "C-] / 3 7 Enter");
    const int at = reversed_row("small", "37");
    ASSERT_GE(at, 0) << output_of(tmux + "capture-pane -p -t small:");
    EXPECT_EQ(row("small", static_cast<size_t>(at)), "437");
    keys("small", "/ 1 2 3 Enter");
    const int old = reversed_row("small", "123");
    ASSERT_GE(old, 0) << output_of(tmux + "capture-pane -p -t small:");
    EXPECT_EQ(row("small", static_cast<size_t>(old)), "123");
    EXPECT_EQ(row("small", 11).rfind("123: row 123 of 501", 0), 0u) << row("small", 11);
    keys("small", "Home");
    ASSERT_TRUE(row_starts("small", 11, "history: row 1 of 501")) << row("small", 11);
    EXPECT_EQ(row("small", 0), "1");
    EXPECT_EQ(row("small", 10), "11");
    keys("small", "PPage");  // at the top already: it stays
    keys("small", "NPage");
    ASSERT_TRUE(row_starts("small", 11, "history: row 12 of 501")) << row("small", 11);
    EXPECT_EQ(row("small", 0), "12");
    keys("small", "Escape");
    ASSERT_TRUE(row_starts("small", 11, "[F10] to exit.")) << row("small", 11);
    EXPECT_EQ(row("small", 9), "500");
    expect_ended("small");
}

}  // namespace
