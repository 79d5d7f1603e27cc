// condrv --format cast as a user plays it: asciinema draws the recording in
// a terminal (tmux) and ends on the stream's final screen; every event is at
// the time of its frame and carries what the bytes of that frame drew.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/condrv/stream/timed_frames.h"
#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using test_support::output_of;
using test_support::run;
using test_support::slurp;

// An event line of our recordings: its time and its bytes ("o" events only),
// the JSON string decoded (the writer escapes only quote, backslash and
// control characters; the rest is UTF-8 as it is).
struct Event {
    double time = -1;
    std::string bytes;
};
bool parse_event(const std::string& line, Event& e) {
    size_t comma = line.find(',');
    size_t start = line.find("\"o\", \"");
    if (line.empty() || line[0] != '[' || comma == std::string::npos || start == std::string::npos) return false;
    e.time = std::stod(line.substr(1, comma - 1));
    e.bytes.clear();
    for (size_t i = start + 6; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
            e.bytes += line[i];
            continue;
        }
        char c = line[++i];
        if (c == 'u') {
            e.bytes += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else {
            e.bytes += c;
        }
    }
    return true;
}

class StreamCast : public test_support::TmuxTest {
protected:
    void SetUp() override { start_tmux("stream-cast", ": the recordings are not played"); }
    void TearDown() override { stop_tmux(); }

    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string condrv(const std::string& args) { return output_of("timeout 60 '" BIN_DIR "/condrv' " + args); }
};

TEST_F(StreamCast, AsciinemaEndsOnTheFinalScreen) {
    if (run("command -v asciinema >/dev/null 2>&1") != 0) GTEST_SKIP() << "asciinema is not installed";
    // Colours, a scroll, cursor moves back over the text and CP437 glyphs.
    std::string stream;
    for (int i = 0; i < 30; ++i) stream += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + " \xB0\xB1\xB2\xDB\r\n";
    stream += "\x1b[5;20H\x1b[44;33m moved \x1b[0m\x1b[25;70Hend \x03\x1b[2A\xC9\xCD\xBB";
    std::string art = file("art.ans", stream), cast = dir + "/art.cast";
    ASSERT_EQ(run("'" BIN_DIR "/condrv' --baud 115200 --format cast -o " + cast + " " + art), 0);
    std::string expected = test_support::trimmed_screen(condrv("--format text " + art));
    ASSERT_EQ(run(tmux + "new-session -d -x 80 -y 25 'asciinema cat " + cast + "; touch " + dir + "/done; sleep 60'"), 0);
    ASSERT_TRUE(test_support::poll_until([&] { return test_support::exists(dir + "/done"); }, 20000));
    EXPECT_EQ(test_support::trimmed_screen(output_of(tmux + "capture-pane -p")), expected);
}

TEST_F(StreamCast, EventsAreAtTheirFramesTimesAndDrawTheirFramesBytes) {
    // Printable bytes only, each drawn where the last ended: what an event
    // draws, moves and colours aside, is the bytes its frame adds.
    std::string stream;
    for (int i = 0; i < 1900; ++i) stream += static_cast<char>('A' + i % 26);
    std::string art = file("letters.txt", stream);
    const std::regex sequence("\x1b\\[[0-9;?]*[A-Za-z]");
    for (unsigned baud : {300u, 2400u, 19200u, 115200u}) {
        std::vector<std::string> lines = test_support::lines_of(condrv("--baud " + std::to_string(baud) +
                                                                       " --format cast " + art));
        ASSERT_GE(lines.size(), 2u) << baud;
        EXPECT_EQ(lines[0].rfind("{\"version\": 2, \"width\": 80, \"height\": 25, ", 0), 0u) << lines[0];
        uint64_t drawn = 0;
        double last = -1;
        for (size_t i = 1; i < lines.size(); ++i) {
            Event e;
            ASSERT_TRUE(parse_event(lines[i], e)) << lines[i];
            uint64_t k = static_cast<uint64_t>(e.time * 30 + 0.5);
            EXPECT_NEAR(e.time, k / 30.0, 1e-6) << baud << ": " << lines[i];
            EXPECT_GT(e.time, last) << baud;
            last = e.time;
            if (i == 1) {
                EXPECT_EQ(k, 0u);  // the first screen, drawn whole
                continue;
            }
            std::string text = std::regex_replace(e.bytes, sequence, "");
            uint64_t upto = std::min<uint64_t>(stream.size(), host::bytes_at_frame(k, baud));
            EXPECT_EQ(text, stream.substr(drawn, upto - drawn)) << baud << " bps, frame " << k;
            drawn = upto;
        }
        EXPECT_EQ(drawn, stream.size()) << baud;
        EXPECT_NEAR(last, host::frame_reaching(stream.size(), baud) / 30.0, 1e-6) << baud;
    }
}

TEST_F(StreamCast, WithoutASpeedOrWithAWrongOneItIsRefused) {
    std::string art = file("a.txt", "hello");
    struct Case {
        const char* args;
        const char* said;
    } cases[] = {
        {"--format cast", "--format cast needs --baud BPS"},
        {"--baud 299 --format cast", "299 is not a number of bits a second from 300 to 115200"},
        {"--baud 115201 --format cast", "115201 is not a number of bits a second from 300 to 115200"},
        {"--baud 2400", "--baud plays the stream: give --format html or cast, or --play FILE"},
        {"--baud 2400 --format png", "--baud plays the stream"},
        {"--baud 2400 --format cast --rows auto", "--rows auto needs the whole stream"},
    };
    for (const Case& c : cases) {
        std::string said = output_of("'" BIN_DIR "/condrv' " + std::string(c.args) + " " + art + " 2>&1 >/dev/null; echo status $?");
        EXPECT_NE(said.find(c.said), std::string::npos) << c.args << ": " << said;
        EXPECT_NE(said.find("status 2"), std::string::npos) << c.args << ": " << said;
    }
}

}  // namespace
