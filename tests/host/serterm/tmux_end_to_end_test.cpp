// The kit end to end in a real terminal: sersetup, then serterm with an exec:
// line, inside tmux. The status line sits on the bottom row, remote output
// scrolls above it, typed keys reach the remote program as the terminal's
// bytes, F10 ends it with status 0, the settings file is gone and the user's
// terminal is back as it was.
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;

class TmuxEndToEnd : public TmuxTest {
protected:
    void SetUp() override { start_tmux("serterm-e2e"); }
    void TearDown() override { stop_tmux(); }
    // Starts the pane: it notes the terminal's settings, runs sersetup and
    // serterm with this remote command, then notes the status and the settings again.
    void start(const std::string& remote) {
        std::ofstream(dir + "/remote.sh") << remote;
        std::ofstream(dir + "/pane.sh") << "cd " << dir << "\n"
                                        << "stty -g > stty.before\n"
                                        << BIN_DIR "/sersetup 9600 1\n"
                                        << BIN_DIR "/serterm --com1 'exec:sh " << dir << "/remote.sh'\n"
                                        << "echo $? > status\n"
                                        << "stty -g > stty.after\n"
                                        << "touch done\n"
                                        << "sleep 60\n";
        ASSERT_EQ(run(tmux + "new-session -d -x 80 -y 25 'sh " + dir + "/pane.sh'"), 0);
    }
    std::string pane() { return output_of(tmux + "capture-pane -p -t 0"); }
    // Waits (deadline 10 s) until the pane shows text on some row.
    bool wait_for_text(const std::string& text) {
        return poll_until([&] { return pane().find(text) != std::string::npos; }, 10000);
    }
    bool wait_for_file(const std::string& name) {
        return poll_until([&] { return exists(dir + "/" + name); }, 10000);
    }
    void send_keys(const std::string& keys) { ASSERT_EQ(run(tmux + "send-keys -t 0 " + keys), 0); }

};

TEST_F(TmuxEndToEnd, StatusLineScrollingKeysAndF10) {
    // The remote prints 40 lines, then records the next 9 bytes it is sent.
    start("i=1; while [ $i -le 40 ]; do echo \"remote line $i\"; i=$((i+1)); done\n"
          "stty raw -echo\n"
          "echo ready\n"
          "head -c 9 > " + dir + "/typed\n"
          "echo got them\n");
    ASSERT_TRUE(wait_for_text("ready")) << pane();
    std::vector<std::string> rows = lines_of(pane());
    ASSERT_GE(rows.size(), 25u) << pane();
    EXPECT_EQ(rows[24].substr(0, 14), "[F10] to exit.");
    EXPECT_EQ(rows[21], "remote line 40");
    EXPECT_EQ(rows[22], "ready");
    EXPECT_EQ(pane().find("remote line 1\n"), std::string::npos) << "the first lines scrolled away";
    EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO"));

    send_keys("d Up Down Home Enter");
    ASSERT_TRUE(wait_for_text("got them")) << pane();
    ASSERT_TRUE(wait_for_file("typed"));
    EXPECT_EQ(slurp(dir + "/typed"), "d\x1b[A\x1b[Bg\r");
    EXPECT_FALSE(exists(dir + "/done")) << "a typed d is not F10";

    send_keys("F10");
    ASSERT_TRUE(wait_for_file("done")) << pane();
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
    EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO"));
    EXPECT_EQ(slurp(dir + "/stty.after"), slurp(dir + "/stty.before"));
    EXPECT_EQ(output_of(tmux + "display -p -t 0 '#{alternate_on} #{cursor_flag} #{wrap_flag}'"), "0 1 1\n");
}

TEST_F(TmuxEndToEnd, BigFileIsShownWhole) {
    std::ofstream big(dir + "/big.txt");
    for (int i = 1; i <= 50000; ++i) big << "big line " << i << " " << (i * 7919 % 100000) << "\n";
    big.close();
    start("cat " + dir + "/big.txt; echo the end\n");
    ASSERT_TRUE(wait_for_text("the end")) << pane();
    std::vector<std::string> rows = lines_of(pane());
    ASSERT_GE(rows.size(), 25u);
    // The last screenful, in order, with nothing lost in between.
    for (int k = 0; k < 21; ++k) {
        int i = 50000 - 20 + k;
        EXPECT_EQ(rows[static_cast<size_t>(k + 1)], "big line " + std::to_string(i) + " " + std::to_string(i * 7919 % 100000));
    }
    EXPECT_EQ(rows[22], "the end");
    EXPECT_EQ(rows[24].substr(0, 14), "[F10] to exit.");
    send_keys("F10");
    ASSERT_TRUE(wait_for_file("done"));
    EXPECT_EQ(slurp(dir + "/status"), "0\n");
}

}  // namespace
