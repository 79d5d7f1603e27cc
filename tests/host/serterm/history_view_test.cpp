// serterm's history view on the host: what scrolled off the top of the
// modeled screen, paged, searched and written to a file through the menu
// key's commands and the view's own keys, while the line goes on being read
// at full speed and the modeled screen stays the program's alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/serterm/session_files.h"
#include "host/terminal/host_screen.h"
#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"

namespace {

namespace fs = std::filesystem;
using host::serterm::LineAddress;
using host::HostScreen;
using host::ScreenFrame;
using host::serterm::TerminalHost;
using test_support::HostRig;

constexpr const char* menu_key = "\x1d";  // Ctrl+]
constexpr const char* page_up = "\x1b[5~";
constexpr const char* page_down = "\x1b[6~";
constexpr const char* home = "\x1b[H";

// Row r of a frame as text, trailing blanks cut.
std::string frame_row(const ScreenFrame& f, uint16_t r) {
    std::string s;
    for (uint16_t c = 0; c < f.cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t{r} * f.cols + c) * 2]));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}
uint8_t frame_attr(const ScreenFrame& f, uint16_t col, uint16_t row) { return f.cells[(size_t{row} * f.cols + col) * 2 + 1]; }

// What a user's terminal of a HostScreen's size shows of a frame: the rows
// of the text area in sight, the status row when it is drawn, and whether a
// cell in sight is shown in reverse (the match's colours).
struct Sight {
    std::vector<std::string> rows;
    std::string status;
    ScreenFrame frame;
    HostScreen::Visible v;

    static Sight of(HostScreen& s, const ScreenFrame& f) {
        Sight out;
        s.render(f);
        out.frame = f;
        out.v = s.visible(f);
        for (uint16_t r = 0; r < out.v.rows; ++r) out.rows.push_back(cut(f, out.v.top + r, out.v.left, out.v.cols));
        if (out.v.status_shown) out.status = cut(f, static_cast<uint16_t>(f.rows - 1), 0, out.v.cols);
        return out;
    }
    static std::string cut(const ScreenFrame& f, int r, int left, int cols) {
        std::string s;
        for (int c = left; c < left + cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t(r) * f.cols + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // The row in sight that holds text, or -1.
    int row_of(const std::string& text) const {
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
        return -1;
    }
    // The text in sight shown in reverse.
    std::string reversed() const {
        std::string out;
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            for (int c = 0; c < v.cols; ++c)
                if (attr(c, r) == 0x70) out.push_back(static_cast<char>(frame.cells[(size_t(v.top + r) * frame.cols + v.left + c) * 2]));
        return out;
    }
    // The attribute of the cell in sight at (col, row).
    uint8_t attr(int col, int row) const { return frame.cells[(size_t(v.top + row) * frame.cols + v.left + col) * 2 + 1]; }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HistoryView : public HostRig {
protected:
    // Steps until the host has taken every typed key and settled.
    void settle(TerminalHost& h) {
        for (int i = 0; i < 20; ++i) h.step(10);
    }
    // The row of the frame that shows text, or -1.
    static int row_showing(const ScreenFrame& f, const std::string& text) {
        for (uint16_t r = 0; r < f.rows; ++r)
            if (frame_row(f, r) == text) return r;
        return -1;
    }
};

TEST_F(HistoryView, PagesSearchesAndWritesWhatScrolledOff) {
    options.lines[0] = LineAddress{"exec", "seq 1 500"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }));
    const ScreenFrame live = h.frame();
    const std::string live_bottom = frame_row(live, 22);
    EXPECT_EQ(live_bottom, "500");

    // The menu key, then PgUp: a page up from the live screen.
    type(menu_key);
    type(page_up);
    settle(h);
    ASSERT_TRUE(h.history_view().active());
    ScreenFrame f = h.frame();
    EXPECT_EQ(frame_row(f, 0), "454");  // 477 is the live screen's top row
    EXPECT_EQ(frame_row(f, 24).rfind("history: row 454 of 501", 0), 0u) << frame_row(f, 24);
    // Home: the top of the history is the first line.
    type(home);
    settle(h);
    f = h.frame();
    EXPECT_EQ(frame_row(f, 0), "1");
    EXPECT_EQ(frame_row(f, 23), "24");

    // Search, from the view: the match is shown in reverse.
    type("/250\r");
    settle(h);
    f = h.frame();
    int at = row_showing(f, "250");
    ASSERT_GE(at, 0);
    EXPECT_EQ(frame_attr(f, 0, static_cast<uint16_t>(at)), 0x70);
    EXPECT_EQ(frame_attr(f, 0, static_cast<uint16_t>(at + 1)), 0x07);
    EXPECT_NE(h.menu().status_text().find("250: row 250 of 501"), std::string::npos) << h.menu().status_text();
    // A new search goes from the view's bottom row towards older rows; n takes
    // the next older match, N the next newer one, both wrapping at the ends.
    auto said = [&] { return h.menu().status_text(); };
    type("/37\r");
    settle(h);
    EXPECT_EQ(said().rfind("37: row 237 of 501", 0), 0u) << said();
    EXPECT_GE(row_showing(h.frame(), "237"), 0);
    for (const char* step : {"n 137", "N 237", "n 137", "n 37", "n 437", "N 37"}) {
        type(std::string(1, step[0]));
        settle(h);
        EXPECT_EQ(said().rfind(std::string("37: row ") + (step + 2) + " of", 0), 0u) << step << ": " << said();
    }
    type("/no such text\r");
    settle(h);
    EXPECT_NE(h.menu().status_text().find("no such text: not found"), std::string::npos);

    // w: the history and the screen as text, each line once, in order.
    const fs::path written = dir / "history.txt";
    type("w" + written.string() + "\r");
    settle(h);
    std::string expected;
    for (int i = 1; i <= 500; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(slurp(written), expected);
    EXPECT_NE(h.menu().status_text().find("wrote 500 rows"), std::string::npos) << h.menu().status_text();
    // W: with the colours as SGR sequences.
    type("W" + (dir / "history.ans").string() + "\r");
    settle(h);
    std::string ansi = slurp(dir / "history.ans");
    EXPECT_EQ(ansi.rfind("\x1b[0;37;40m1", 0), 0u);
    EXPECT_NE(ansi.find("\x1b[0;37;40m500"), std::string::npos);
    // A folder that does not exist: said, and nothing written.
    type("w" + (dir / "none" / "h.txt").string() + "\r");
    settle(h);
    EXPECT_NE(h.menu().status_text().find("No such file or directory"), std::string::npos) << h.menu().status_text();

    // Esc leaves: the live screen, as it was.
    type("q");
    settle(h);
    EXPECT_FALSE(h.history_view().active());
    f = h.frame();
    EXPECT_EQ(std::string(f.cells.begin(), f.cells.end()), std::string(live.cells.begin(), live.cells.end()));
    // The menu's commands work from outside the view too: Ctrl+] / finds and shows.
    type(std::string(menu_key) + "/137\r");
    settle(h);
    EXPECT_TRUE(h.history_view().active());
    EXPECT_GE(row_showing(h.frame(), "137"), 0);
    type("\x1b");
    settle(h);
    EXPECT_FALSE(h.history_view().active());
}

// A user's terminal smaller than the screen shows part of the frame: the
// view pages by the rows in sight and brings each match into sight, down and
// across, and the status row says the row at the top of what is in sight.
TEST_F(HistoryView, ASmallWindowShowsTheMatch) {
    options.lines[0] = LineAddress{"exec", "seq 1 300; printf '%59sX needle\\n' ''; seq 301 500"};
    TerminalHost h(options);
    h.set_host_size(80, 12);  // 11 rows of the text area in sight, the status row below them
    HostScreen terminal(80, 12);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }));
    Sight live = Sight::of(terminal, h.frame());
    ASSERT_EQ(live.rows.size(), 11u);
    EXPECT_EQ(live.rows[9], "500");  // the window follows the cursor, on the row below

    type(std::string(menu_key) + page_up);
    settle(h);
    ASSERT_TRUE(h.history_view().active());
    Sight s = Sight::of(terminal, h.frame());
    EXPECT_EQ(s.rows[0], "480") << "a window's page above the rows the live window showed (491..500)";
    EXPECT_EQ(s.status.rfind("history: row 481 of 502", 0), 0u) << s.status;
    type(home);
    settle(h);
    s = Sight::of(terminal, h.frame());
    EXPECT_EQ(s.rows[0], "1");
    EXPECT_EQ(s.rows[10], "11");
    EXPECT_EQ(s.status.rfind("history: row 1 of 502", 0), 0u) << s.status;
    type(page_down);
    settle(h);
    s = Sight::of(terminal, h.frame());
    EXPECT_EQ(s.rows[0], "12") << "PgDn moves by the rows in sight, none skipped";

    // Each match is brought into sight, in reverse.
    for (auto [keys, text] : {std::pair{"/250\r", "250"}, {"/37\r", "37"}, {"n", "37"}, {"n", "37"}, {"N", "37"}, {"/477\r", "477"}}) {
        type(keys);
        settle(h);
        s = Sight::of(terminal, h.frame());
        EXPECT_EQ(s.reversed(), text) << keys << ": " << h.menu().status_text();
    }

    // Across: a window 40 columns wide moves right to show a match at column 61.
    h.set_host_size(40, 12);
    HostScreen narrow(40, 12);
    Sight::of(narrow, h.frame());
    type("/needle\r");
    settle(h);
    s = Sight::of(narrow, h.frame());
    int at = s.row_of("X needle");
    ASSERT_GE(at, 0) << h.menu().status_text();
    const int col = static_cast<int>(s.rows[at].find("needle"));
    EXPECT_EQ(s.reversed(), "needle");
    // Left and Right go half a window across, Home to the first column.
    type("\x1b[D");
    settle(h);
    s = Sight::of(narrow, h.frame());
    EXPECT_EQ(s.rows[at], "") << "columns 7 to 46, blank on that row";
    type("\x1b[C");
    settle(h);
    s = Sight::of(narrow, h.frame());
    EXPECT_EQ(s.rows[at].find("needle"), static_cast<size_t>(col));
    type(home);
    settle(h);
    s = Sight::of(narrow, h.frame());
    EXPECT_EQ(s.rows[0], "1");
    type("q");
    settle(h);
    EXPECT_FALSE(h.history_view().active());
    s = Sight::of(narrow, h.frame());
    EXPECT_EQ(s.rows[9], "500") << "the live window again";
}

// Shift+PgUp enters where the terminal tells it from PgUp (plain PgUp is the
// remote's key); the wheel scrolls three rows a turn while the view is shown;
// without a history the commands say so.
TEST_F(HistoryView, ShiftPageUpTheWheelAndNoHistory) {
    options.lines[0] = LineAddress{"exec", "seq 1 100; sleep 30"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return frame_row(h.frame(), 22) == "100"; }));
    type(page_up);
    settle(h);
    EXPECT_FALSE(h.history_view().active()) << "PgUp is the remote's";
    type("\x1b[5;2~");
    settle(h);
    ASSERT_TRUE(h.history_view().active());
    EXPECT_EQ(frame_row(h.frame(), 0), "54");  // a page above the live screen, whose top row is 78
    type("\x1b[<64;10;5M");  // the wheel, one turn up
    settle(h);
    EXPECT_EQ(frame_row(h.frame(), 0), "51");
    type("\x1b[<65;10;5M\x1b[<65;10;5M");
    settle(h);
    EXPECT_EQ(frame_row(h.frame(), 0), "57");
    type("\x1b[F");  // End: the last page, the live screen's rows
    settle(h);
    EXPECT_EQ(frame_row(h.frame(), 0), frame_row(h.live_frame(), 0));
    type("\x1b");
    settle(h);
    EXPECT_FALSE(h.history_view().active());

    options.scrollback_rows = 0;
    options.lines[0] = LineAddress{"exec", "seq 1 100; sleep 30"};
    TerminalHost none(options);
    ASSERT_TRUE(none.start(error)) << error;
    type(std::string(menu_key) + page_up);
    settle(none);
    EXPECT_FALSE(none.history_view().active());
    EXPECT_EQ(none.menu().status_text(), "serterm keeps no history (--scrollback 0)");
}

// While the history is shown the line is read at full speed: every byte
// reaches the log and the PC, the view keeps the rows it shows, and the
// screen after leaving is the screen a run that never looked would have.
TEST_F(HistoryView, AFloodWhileTheHistoryIsShownLosesNothing) {
    const std::string command = "seq 1 1100000";  // 7.7 MB, 8.8 MB with the line's CR LF
    auto run = [&](bool look, std::string& screen, uint64_t& logged) {
        std::string error;
        std::unique_ptr<host::serterm::LineLog> log =
            host::serterm::LineLog::open((dir / (look ? "a.log" : "b.log")).string(), false, error);
        ASSERT_TRUE(log) << error;
        host::serterm::HostOptions o = options;
        o.log = log.get();
        o.lines[0] = LineAddress{"exec", command};
        TerminalHost h(o);
        ASSERT_TRUE(h.start(error)) << error;
        if (look) {
            ASSERT_TRUE(step_until(h, [&] { return h.bytes_from_line() > 100000; }));
            type(std::string(menu_key) + page_up);
            ASSERT_TRUE(step_until(h, [&] { return h.history_view().active(); }));
            // The view holds its rows while the history grows under it.
            ScreenFrame f = h.frame();
            const std::string shown = frame_row(f, 0);
            const uint64_t now = h.bytes_from_line();
            ASSERT_TRUE(step_until(h, [&] { return h.bytes_from_line() > now + 40000; }));  // 5000 rows on
            EXPECT_EQ(frame_row(h.frame(), 0), shown);
        }
        ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }, std::chrono::seconds(120)));
        if (look) {
            EXPECT_TRUE(h.history_view().active());
            type("\x1b");
            settle(h);
            EXPECT_FALSE(h.history_view().active());
        }
        EXPECT_EQ(h.bytes_displayed(), h.bytes_from_line());
        ScreenFrame f = h.frame();
        screen.assign(f.cells.begin(), f.cells.end());
        logged = log->bytes_written();
        EXPECT_EQ(logged, h.bytes_from_line());
    };
    std::string looked, unlooked;
    uint64_t logged_looked = 0, logged_unlooked = 0;
    run(true, looked, logged_looked);
    run(false, unlooked, logged_unlooked);
    EXPECT_EQ(logged_looked, logged_unlooked);
    EXPECT_EQ(logged_looked, 7'688'896u + 1'100'000u) << "every line, and its CR";
    EXPECT_EQ(slurp(dir / "a.log"), slurp(dir / "b.log"));
    EXPECT_EQ(looked, unlooked);
}

}  // namespace
