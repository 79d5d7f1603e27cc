// A stream played at a line speed: each frame handed on is the screen of
// exactly the bytes its time allows, frames come only when the screen
// changed, and how the stream is cut into reads makes no difference.
#include "host/condrv/stream/timed_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/machine_frame.h"
#include "tests/support/streams.h"

namespace {

struct Seen {
    uint64_t index, bytes;
    std::vector<uint8_t> cells;
    uint16_t cursor_col, cursor_row;
};

std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The frames of a stream fed in reads of `read` bytes.
std::vector<Seen> frames_of(const std::string& stream, unsigned baud, size_t read) {
    host::Session session;
    std::vector<Seen> seen;
    host::TimedFrames frames(session, baud, [&](const host::TimedFrame& f) {
        seen.push_back({f.index, f.bytes, {f.screen.cells.begin(), f.screen.cells.end()}, f.screen.cursor_col,
                        f.screen.cursor_row});
        return true;
    });
    for (size_t at = 0; at < stream.size(); at += read)
        EXPECT_TRUE(frames.feed(bytes_of(stream).subspan(at, std::min(read, stream.size() - at))));
    EXPECT_TRUE(frames.finish());
    return seen;
}

// The screen of the first n bytes, fed at once.
Seen screen_of(const std::string& stream, uint64_t n) {
    host::Session session;
    session.write(bytes_of(stream).first(n));
    host::ScreenFrame f = host::frame_of(session.machine());
    return {0, n, {f.cells.begin(), f.cells.end()}, f.cursor_col, f.cursor_row};
}

TEST(TimedFrames, EachFrameIsTheScreenOfThePrefixItsTimeAllows) {
    const std::string stream = test_support::make_stream(test_support::Workload::art, 6000);
    for (unsigned baud : {300u, 2400u, 14400u, 115200u}) {
        std::vector<Seen> seen = frames_of(stream, baud, 4096);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().index, 0u) << baud;
        EXPECT_EQ(seen.back().bytes, stream.size()) << baud;
        EXPECT_EQ(seen.back().index, host::frame_reaching(stream.size(), baud)) << baud;
        for (size_t i = 0; i < seen.size(); ++i) {
            const Seen& s = seen[i];
            if (i) {
                EXPECT_GT(s.index, seen[i - 1].index) << baud;
            }
            EXPECT_EQ(s.bytes, std::min<uint64_t>(stream.size(), host::bytes_at_frame(s.index, baud))) << baud;
            Seen expected = screen_of(stream, s.bytes);
            EXPECT_EQ(s.cells, expected.cells) << baud << " bps, frame " << s.index;
            EXPECT_EQ(s.cursor_col, expected.cursor_col) << baud;
            EXPECT_EQ(s.cursor_row, expected.cursor_row) << baud;
        }
    }
}

TEST(TimedFrames, HowTheStreamIsReadMakesNoDifference) {
    const std::string stream = test_support::make_stream(test_support::Workload::curses, 5000);
    std::vector<Seen> whole = frames_of(stream, 2400, stream.size());
    for (size_t read : {size_t{1}, size_t{7}, size_t{384}, size_t{1000}}) {
        std::vector<Seen> cut = frames_of(stream, 2400, read);
        ASSERT_EQ(cut.size(), whole.size()) << read;
        for (size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].index, whole[i].index) << read;
            EXPECT_EQ(cut[i].cells, whole[i].cells) << read;
        }
    }
}

TEST(TimedFrames, OnlyFramesThatChangeTheScreenAreHandedOn) {
    // 240 bytes that change nothing between two that do: at 2400 bps (8 bytes
    // a frame) the 30 frames in between are the same screen and none is handed on.
    std::string stream = "A";
    for (int i = 0; i < 60; ++i) stream += "\x1b[0m";
    stream += "B";
    std::vector<Seen> seen = frames_of(stream, 2400, 4096);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].index, 0u);
    EXPECT_EQ(seen[1].index, 1u);  // "A" and the first of the rest
    EXPECT_EQ(seen[2].index, host::frame_reaching(stream.size(), 2400));
    EXPECT_EQ(seen[2].bytes, stream.size());
}

TEST(TimedFrames, AnEmptyStreamIsTheFirstScreenAlone) {
    std::vector<Seen> seen = frames_of("", 9600, 4096);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].index, 0u);
    EXPECT_EQ(seen[0].bytes, 0u);
}

TEST(TimedFrames, ASinkThatSaysStopEndsThePlay) {
    host::Session session;
    int calls = 0;
    host::TimedFrames frames(session, 300, [&](const host::TimedFrame&) { return ++calls < 3; });
    const std::string stream = "ABCDEFGH";
    EXPECT_FALSE(frames.feed(bytes_of(stream)));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(frames.bytes_fed(), 2u);  // frame 2 at 300 bps: two bytes
    EXPECT_FALSE(frames.finish());
    EXPECT_EQ(calls, 3);
}

}  // namespace
