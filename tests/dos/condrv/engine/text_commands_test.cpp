// The text-mode commands: the attribute table, where each command takes
// its cursor and page from (counted BIOS calls), the reserved bottom line, and
// the cursor position report in the injected input queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "host/base/session.h"

namespace {

using platform::CursorPosition;
using platform::VideoFunction;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Runs bytes in binary mode and returns to text mode, for the state that only
// binary-mode commands reach (the attribute as a colour pair, the reserved line).
void in_binary_mode(host::Session& s, const common::binary::Encoded& command) {
    s.write(common::binary::binary(common::binary::set_param_mode, '1'));
    s.write(command);
    s.write(common::binary::binary(common::binary::set_param_mode, '2'));
}

uint8_t attr_after(uint8_t start, std::string_view seq) {
    host::Session s;
    in_binary_mode(s, common::binary::binary(common::binary::set_attr, start & 15, start >> 4));
    s.write(bytes_of(seq));
    return s.driver().state().text_attr;
}

TEST(SetAttributes, TableOfValues) {
    struct Case {
        uint8_t start;
        std::string_view seq;
        uint8_t want;
    } cases[] = {
        {0x07, "\x1b[1;31;44m", 0x1C},  // bright red on blue
        {0x5A, "\x1b[m", 0x07},         // no parameter is one parameter 0
        {0x5A, "\x1b[0m", 0x07},
        {0x8F, "\x1b[7m", 0xF8},        // black on white, bright and blink kept
        {0x1E, "\x1b[8m", 0x00},
        {0x17, "\x1b[38m", 0x17},       // unknown values change nothing
        {0x17, "\x1b[2;3;4;6;9;29;39;48;255m", 0x17},
        {0x17, "\x1b[286m", 0x10},      // 286 wraps to 30
        {0x01, "\x1b[5;1m", 0x89},
        // colour numbers have their three bits reversed
        {0x00, "\x1b[30m", 0x00}, {0x00, "\x1b[31m", 0x04}, {0x00, "\x1b[32m", 0x02}, {0x00, "\x1b[33m", 0x06},
        {0x00, "\x1b[34m", 0x01}, {0x00, "\x1b[35m", 0x05}, {0x00, "\x1b[36m", 0x03}, {0x00, "\x1b[37m", 0x07},
        {0x8F, "\x1b[41m", 0xCF}, {0x8F, "\x1b[43m", 0xEF}, {0x8F, "\x1b[44m", 0x9F}, {0x8F, "\x1b[46m", 0xBF},
        {0x8F, "\x1b[40m", 0x8F}, {0x8F, "\x1b[42m", 0xAF}, {0x8F, "\x1b[45m", 0xDF}, {0x8F, "\x1b[47m", 0xFF},
        {0xFF, "\x1b[30;40m", 0x88},    // colours keep bright and blink
        // in turn, p1 first: ncurses' reverse video ends as white on black
        {0x07, "\x1b[0;10;7m\x1b[37;40m", 0x07},
        {0x07, "\x1b[0;10;1m\x1b[37;40m", 0x0F},
        {0x07, "\x1b[\"\"m", 0x07},     // a record without parameters changes nothing
    };
    for (const Case& c : cases) EXPECT_EQ(attr_after(c.start, c.seq), c.want) << c.seq.substr(1);
}

TEST(SetAttributes, AppliesEveryParameterOfALongRecord) {
    host::Session s;
    std::string seq = "\x1b[";
    for (int i = 0; i < 60; ++i) seq += "31;";
    seq += "32;1m";
    s.write(bytes_of(seq));
    EXPECT_EQ(s.driver().state().text_attr, 0x0A);
}

// BIOS calls each command makes: which function gives it the cursor and the page.
struct Calls {
    uint64_t mode_0f, read_03, set_02, scroll_06, write_09;
};

Calls calls_for(std::string_view seq) {
    host::Session s;
    s.write(bytes_of("\x1b[5;10H"));
    const pc::Machine& m = s.machine();
    auto f = [&](VideoFunction v) { return m.video_calls(v); };
    Calls before{f(VideoFunction::read_video_mode), f(VideoFunction::read_cursor_position),
                 f(VideoFunction::set_cursor_position), f(VideoFunction::scroll_window_up),
                 f(VideoFunction::write_char_attr)};
    // Straight into the parser: a write request would add its own geometry refresh.
    for (char b : seq) s.driver().parse_byte(static_cast<uint8_t>(b));
    return {f(VideoFunction::read_video_mode) - before.mode_0f,
            f(VideoFunction::read_cursor_position) - before.read_03,
            f(VideoFunction::set_cursor_position) - before.set_02,
            f(VideoFunction::scroll_window_up) - before.scroll_06,
            f(VideoFunction::write_char_attr) - before.write_09};
}

TEST(CursorSources, EachCommandAsksTheBiosExactlyAsDesigned) {
    struct Case {
        std::string_view seq;
        Calls want;
    } cases[] = {
        {"\x1b[3;4H", {0, 0, 1, 0, 0}},  // no reading at all
        {"\x1b[3;4f", {0, 0, 1, 0, 0}},
        {"\x1b[A", {1, 1, 1, 0, 0}},     // read_cursor: geometry, then the cursor
        {"\x1b[B", {1, 1, 1, 0, 0}},
        {"\x1b[C", {1, 1, 1, 0, 0}},
        {"\x1b[D", {1, 1, 1, 0, 0}},
        {"\x1b[2J", {1, 0, 1, 1, 0}},    // the page from 0Fh, no cursor read
        {"\x1b[K", {1, 1, 1, 0, 1}},
        {"\x1b[s", {1, 1, 0, 0, 0}},
        {"\x1b[u", {1, 0, 1, 0, 0}},
        {"\x1b[R", {0, 0, 0, 0, 0}},
        {"\x1b[6n", {1, 1, 0, 0, 0}},
        {"\x1b[5n", {0, 0, 0, 0, 0}},
        {"\x1b[1;44m", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Calls got = calls_for(c.seq);
        EXPECT_EQ(got.mode_0f, c.want.mode_0f) << c.seq.substr(1);
        EXPECT_EQ(got.read_03, c.want.read_03) << c.seq.substr(1);
        EXPECT_EQ(got.set_02, c.want.set_02) << c.seq.substr(1);
        EXPECT_EQ(got.scroll_06, c.want.scroll_06) << c.seq.substr(1);
        EXPECT_EQ(got.write_09, c.want.write_09) << c.seq.substr(1);
    }
}

void reserve_bottom_line(host::Session& s) { in_binary_mode(s, common::binary::binary(common::binary::reserve_bottom_line)); }

TEST(ReservedBottomLine, EraseDisplayKeepsItAndCursorDownStopsAboveIt) {
    host::Session s;
    reserve_bottom_line(s);
    s.machine().set_cursor_position(0, 24, 0);
    s.machine().write_char_attr('S', 0x70, 0, 80);  // a status line on row 24
    s.write(bytes_of("\x1b[1;1Htop\x1b[24;1Hbottom of the text area\x1b[1;44m\x1b[2J"));
    const pc::Machine& m = s.machine();
    EXPECT_EQ(s.driver().state().screen_rows, 24);
    EXPECT_EQ(m.cursor(0), (CursorPosition{0, 0}));
    for (uint8_t r = 0; r < 24; ++r)
        for (uint8_t c = 0; c < 80; ++c) ASSERT_EQ(m.cell(0, r, c), (platform::Cell{' ', 0x1F})) << +r << ',' << +c;
    for (uint8_t c = 0; c < 80; ++c) ASSERT_EQ(m.cell(0, 24, c), (platform::Cell{'S', 0x70}));

    s.write(bytes_of("\x1b[200B"));
    EXPECT_EQ(m.cursor(0), (CursorPosition{0, 23}));
}

TEST(CursorReport, DigitsOfTheReport) {
    struct Case {
        uint8_t col, row;
        std::string_view report;
    } cases[] = {
        {0, 0, "\x1b[01;01R\r"},
        {9, 4, "\x1b[05;10R\r"},
        {79, 24, "\x1b[25;80R\r"},
        {98, 98, "\x1b[99;99R\r"},
        // Beyond 99 the report says 99: it keeps its two-digit form.
        {99, 99, "\x1b[99;99R\r"},
        {199, 149, "\x1b[99;99R\r"},
        {255, 255, "\x1b[99;99R\r"},
    };
    for (const Case& c : cases) {
        host::SessionOptions tall;
        tall.rows = 255;
        host::Session s(tall);
        s.machine().set_cursor_position(0, c.row, c.col);
        s.write(bytes_of("\x1b[6n"));
        const condrv::InjectQueue& q = s.driver().state().inject;
        std::string got(reinterpret_cast<const char*>(q.ptr()), q.count());
        EXPECT_EQ(got, c.report) << +c.col << ',' << +c.row;
    }
}

TEST(CursorReport, QueuesTheReportBufferItselfAndANewReportStartsAgain) {
    host::Session s;
    s.write(bytes_of("\x1b[3;7H\x1b[6n"));
    const condrv::InjectQueue& q = s.driver().state().inject;
    EXPECT_EQ(q.ptr(), s.driver().state().report_buffer.data());
    std::vector<uint8_t> first(7);
    s.dos().read(first);
    EXPECT_EQ(std::string(first.begin(), first.end()), "\x1b[03;07");
    EXPECT_EQ(q.count(), 2);  // "R" and CR still unread

    s.write(bytes_of("\x1b[12;40H\x1b[6n"));  // drops the two unread bytes
    std::vector<uint8_t> second(9);
    s.dos().read(second);
    EXPECT_EQ(std::string(second.begin(), second.end()), "\x1b[12;40R\r");
    EXPECT_TRUE(q.is_empty());
}

TEST(InjectQueue, SetDropsTheUnreadBytesOfAnEarlierRun) {
    const uint8_t first[] = {'a', 'b', 'c', 'd'};
    const uint8_t second[] = {'x', 'y'};
    condrv::InjectQueue q;
    EXPECT_TRUE(q.is_empty());
    q.set(first, 4);
    EXPECT_EQ(q.take(), 'a');
    q.set(second, 2);  // b, c and d are never delivered
    EXPECT_EQ(q.front(), 'x');
    EXPECT_EQ(q.take(), 'x');
    EXPECT_EQ(q.front(), 'y');
    EXPECT_EQ(q.take(), 'y');
    EXPECT_TRUE(q.is_empty());
    q.set(first, 4);
    q.clear();
    EXPECT_TRUE(q.is_empty());
}

}  // namespace
