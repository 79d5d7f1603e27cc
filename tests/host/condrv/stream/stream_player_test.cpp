// condrv --play in a real terminal (tmux): half-way through the stream's time
// the window shows the screen of the bytes that time allows; Space holds the
// play; Esc, q and a signal that ends the program each put the terminal back
// as it was (its settings, and the screen it had before).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host/condrv/stream/timed_frames.h"
#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using test_support::output_of;
using test_support::run;
using test_support::slurp;
using Clock = std::chrono::steady_clock;

constexpr unsigned baud = 2400;

// Letters, 80 to a row: the first n of them are the screen of the first n bytes, and nothing else is.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

class StreamPlayer : public test_support::TmuxTest {
protected:
    void SetUp() override {
        start_tmux("stream-play", ": --play is not run");
        stream = letters(1600);  // 6.7 seconds at 2400 bps
        std::ofstream(dir + "/letters.txt", std::ios::binary) << stream;
    }
    void TearDown() override { stop_tmux(); }

    // Starts the play in a window of its own; the shell notes the terminal's
    // settings before and after, and condrv's status.
    void start_play() {
        std::ofstream(dir + "/pane.sh") << "stty -g > " << dir << "/before\n"
                                        << "sh -c 'echo $$ > " << dir << "/pid; exec '" << BIN_DIR
                                        << "'/condrv --baud " << baud << " --play " << dir << "/letters.txt'\n"
                                        << "echo \"status $?\"\nstty -g > " << dir << "/after\nsleep 60\n";
        started = Clock::now();
        ASSERT_EQ(run(tmux + "new-session -d -x 80 -y 25 'sh " + dir + "/pane.sh'"), 0);
        ASSERT_TRUE(test_support::poll_until([&] { return test_support::exists(dir + "/pid"); }, 5000));
    }
    std::string pane() { return output_of(tmux + "capture-pane -p"); }
    // How many letters the window shows, or -1 when it shows anything else.
    long shown_letters(const std::string& screen) {
        std::string text = test_support::trimmed_screen(screen), flat;
        for (std::string line : test_support::lines_of(text)) flat += line;
        if (flat != stream.substr(0, flat.size())) return -1;
        // Whole rows of 80 above the last: the screen of exactly that prefix.
        std::string expected;
        for (size_t i = 0; i < flat.size(); i += 80) expected += flat.substr(i, 80) + "\n";
        return expected == text ? static_cast<long>(flat.size()) : -1;
    }
    void ends_cleanly(const std::string& how, const std::string& status) {
        ASSERT_TRUE(test_support::poll_until([&] { return test_support::exists(dir + "/after"); }, 5000)) << how;
        std::string screen = pane();
        EXPECT_NE(screen.find("status " + status), std::string::npos) << how << ":\n" << screen;
        EXPECT_EQ(screen.find("ABCDEFGH"), std::string::npos) << how << ": the play's screen is still shown";
        EXPECT_EQ(slurp(dir + "/after"), slurp(dir + "/before")) << how << ": the terminal's settings";
    }

    std::string stream;
    Clock::time_point started;
};

TEST_F(StreamPlayer, HalfWayThroughItShowsTheScreenOfTheBytesThatTimeAllows) {
    start_play();
    const double total = 1600.0 * host::bits_per_byte / baud;
    std::this_thread::sleep_until(started + std::chrono::milliseconds(static_cast<int>(total * 500)));
    const double at = std::chrono::duration<double>(Clock::now() - started).count();
    std::string screen = pane();
    long n = shown_letters(screen);
    // The bytes of the frame at that time, give or take the moment condrv takes to start.
    const long most = static_cast<long>(host::bytes_at_frame(static_cast<uint64_t>(at * 30) + 1, baud));
    const long least = static_cast<long>(host::bytes_at_frame(static_cast<uint64_t>((at - 0.5) * 30), baud));
    EXPECT_GE(n, least) << at << " s:\n" << screen;
    EXPECT_LE(n, most) << at << " s:\n" << screen;
    run(tmux + "send-keys Escape");
    ends_cleanly("Esc", "0");
}

TEST_F(StreamPlayer, SpaceHoldsThePlay) {
    start_play();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run(tmux + "send-keys Space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string held = pane();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(pane(), held);
    EXPECT_GT(shown_letters(held), 0) << held;
    run(tmux + "send-keys Space");
    EXPECT_TRUE(test_support::poll_until([&] { return shown_letters(pane()) > shown_letters(held); }, 3000));
    run(tmux + "send-keys q");
    ends_cleanly("q", "0");
}

TEST_F(StreamPlayer, ASignalPutsTheTerminalBackToo) {
    start_play();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run("kill -TERM $(cat " + dir + "/pid)");
    ends_cleanly("SIGTERM", "143");
}

TEST_F(StreamPlayer, WithoutATerminalItIsRefused) {
    std::string said = output_of("'" BIN_DIR "/condrv' --baud 2400 --play " + dir + "/letters.txt < /dev/null 2>&1; echo status $?");
    EXPECT_NE(said.find("condrv: --play: standard input is not a terminal"), std::string::npos) << said;
    EXPECT_NE(said.find("status 2"), std::string::npos) << said;
    said = output_of("'" BIN_DIR "/condrv' --play " + dir + "/letters.txt 2>&1; echo status $?");
    EXPECT_NE(said.find("--play needs --baud BPS"), std::string::npos) << said;
}

}  // namespace
