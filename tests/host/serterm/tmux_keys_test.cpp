// The keys a real tmux sends to the program in its pane, decoded.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/serterm/keys.h"
#include "tests/support/scratch_dir.h"

namespace {

using host::serterm::KeyDecoder;
using host::serterm::Keystroke;

// The result is the raw wait status from std::system, so it is only good for comparing with 0,
// which means the command exited with status 0.
int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// A file that can't be opened reads as an empty string, so the polling loop below may call this
// before the pane has created its key file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// All keys go to one pane in a single send-keys call, and the recorded bytes are decoded and
// compared by position, so the order of the table is the order expected back.
TEST(TmuxKeys, KeysTmuxSendsDecodeToTheirBiosKeystrokes) {
    if (run("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const test_support::ScratchDir scratch{"serterm-tmux"};
    const std::string dir = scratch.path, sock = dir + "/sock", keys = dir + "/keys", ready = dir + "/ready";
    const std::string tmux = "TERM=xterm tmux -S " + sock + " -f /dev/null ";
    // The pane's program takes its terminal raw, says so, then records every byte.
    ASSERT_EQ(run(tmux + "new-session -d -x 80 -y 24 \"stty raw -echo; touch " + ready + "; exec cat > " + keys +
                  "\""),
              0);
    // Up to 500 waits of 10 ms, about 5 s. Keys sent before stty has run could be echoed or
    // changed by the terminal's line handling.
    for (int i = 0; i < 500 && !exists(ready); ++i) poll(nullptr, 0, 10);
    ASSERT_TRUE(exists(ready)) << "tmux pane did not start";

    struct Key {
        const char* name;  // as tmux send-keys names it
        Keystroke want;
    };
    // Each pair is the character, then the scan code: a gives 0x61 with 0x1E, while Up has no
    // character and gives 0x00 with 0x48. Escape stays last, since bytes after a lone 0x1B could
    // be read as part of its sequence.
    const std::vector<Key> sent = {
        {"a", {0x61, 0x1E}},      {"Up", {0x00, 0x48}},     {"Down", {0x00, 0x50}},   {"Left", {0x00, 0x4B}},
        {"Right", {0x00, 0x4D}},  {"Home", {0x00, 0x47}},   {"End", {0x00, 0x4F}},    {"PPage", {0x00, 0x49}},
        {"NPage", {0x00, 0x51}},  {"IC", {0x00, 0x52}},     {"DC", {0x00, 0x53}},     {"F1", {0x00, 0x3B}},
        {"F4", {0x00, 0x3E}},     {"F5", {0x00, 0x3F}},     {"F10", {0x00, 0x44}},    {"F11", {0x00, 0x85}},
        {"F12", {0x00, 0x86}},    {"C-Up", {0x00, 0x8D}},   {"M-Down", {0x00, 0xA0}}, {"C-Right", {0x00, 0x74}},
        {"M-c", {0x00, 0x2E}},    {"M-x", {0x00, 0x2D}},    {"C-a", {0x01, 0x1E}},    {"C-c", {0x03, 0x2E}},
        {"Enter", {0x0D, 0x1C}},  {"BSpace", {0x08, 0x0E}}, {"Tab", {0x09, 0x0F}},    {"BTab", {0x00, 0x0F}},
        {"S-F1", {0x00, 0x54}},   {"C-F5", {0x00, 0x62}},   {"Escape", {0x1B, 0x01}},
    };
    std::string names;
    for (const Key& k : sent) names += std::string(" ") + k.name;
    ASSERT_EQ(run(tmux + "send-keys -t 0" + names), 0);

    // Decode what arrived until every key is there (deadline 5 s).
    std::vector<Keystroke> got;
    for (int i = 0; i < 500; ++i) {
        poll(nullptr, 0, 10);
        // Each pass decodes the whole file afresh, so a sequence cut short in one read is seen
        // complete in a later one.
        KeyDecoder d;
        std::string bytes = slurp(keys);
        got.clear();
        d.feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
               [&](Keystroke k) { got.push_back(k); });
        // The final Escape is a bare 0x1B that could still begin a sequence; flushing yields it as
        // a key.
        for (Keystroke k : d.flush_pending()) got.push_back(k);
        if (got.size() >= sent.size()) break;
    }
    // The server is stopped and the bytes are kept before the checks, because a failed ASSERT
    // returns at once.
    run(tmux + "kill-server >/dev/null 2>&1");
    std::string bytes = slurp(keys);
    run("rm -rf " + dir);

    // Equal sizes are required here so that got[i] stays in range below.
    ASSERT_EQ(got.size(), sent.size()) << "bytes from tmux: " << testing::PrintToString(bytes);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i], sent[i].want) << sent[i].name << ": got " << int(got[i].ch) << "/" << int(got[i].scan);
}

}  // namespace
