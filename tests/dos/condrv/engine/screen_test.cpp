// Screen model and teletype output: BIOS call costs, the two back ends, and
// that the byte path allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "host/base/session.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/streams.h"

namespace {

using platform::VideoFunction;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct Costs {
    uint64_t calls[16];
};

Costs snapshot(const pc::Machine& m) {
    Costs c{};
    for (int f = 0; f < 16; ++f) c.calls[f] = m.video_calls(static_cast<VideoFunction>(f));
    return c;
}

uint64_t delta(const Costs& before, const pc::Machine& m, VideoFunction f) {
    return m.video_calls(f) - before.calls[static_cast<int>(f)];
}

TEST(TeletypeCost, EachCharacterCostsThreeCallsPlusTheDrawing) {
    for (bool direct : {false, true}) {
        host::Session s;
        if (direct) s.write(bytes_of("\x1b[1\xfd"));
        Costs before = snapshot(s.machine());
        s.write(bytes_of("hello"));
        const pc::Machine& m = s.machine();
        // One geometry refresh for the write request itself, then one per character.
        EXPECT_EQ(delta(before, m, VideoFunction::read_video_mode), 1u + 5u);
        EXPECT_EQ(delta(before, m, VideoFunction::read_cursor_position), 5u);
        EXPECT_EQ(delta(before, m, VideoFunction::set_cursor_position), 5u);
        EXPECT_EQ(delta(before, m, VideoFunction::write_char_attr), direct ? 0u : 5u);
        EXPECT_EQ(m.total_video_calls() - [&] {
            uint64_t n = 0;
            for (auto c : before.calls) n += c;
            return n;
        }(), 1u + (direct ? 15u : 20u));
    }
}

TEST(TeletypeCost, BellAndBackspaceInColumnZeroDoNotSetTheCursor) {
    host::Session s;
    Costs before = snapshot(s.machine());
    s.write(bytes_of("\x07\x08"));
    EXPECT_EQ(delta(before, s.machine(), VideoFunction::set_cursor_position), 0u);
    EXPECT_EQ(delta(before, s.machine(), VideoFunction::teletype_output), 1u);
    EXPECT_EQ(s.machine().bells(), 1u);
}

TEST(TeletypeCost, ParameterBytesOfBinaryModeRefreshTheGeometry) {
    host::Session s;
    s.write(bytes_of("\x1b[1\xeb"));  // binary mode
    Costs before = snapshot(s.machine());
    s.write(bytes_of("\x1b[ab\xec"));  // three bytes in BinaryParams: a, b and the command byte
    // One refresh for the write request, then one per byte in BinaryParams.
    EXPECT_EQ(delta(before, s.machine(), VideoFunction::read_video_mode), 1u + 3u);
    s.write(bytes_of("\x1b[2\xeb"));  // back to text mode
    before = snapshot(s.machine());
    s.write(bytes_of("\x1b[12;13\xec"));
    EXPECT_EQ(delta(before, s.machine(), VideoFunction::read_video_mode), 1u);  // the request's own
}

TEST(Teletype, CursorOnTheRowBelowAShortTextAreaStaysThere) {
    // Rows byte 9 with the cursor on row 12: LF scrolls rows 0 to 9 and keeps row 12.
    host::Session s;
    s.machine().set_bios_data_byte(pc::bda::rows_minus_one, 9);
    s.machine().set_cursor_position(0, 0, 0);
    s.write(bytes_of("top"));
    s.machine().set_cursor_position(0, 12, 3);
    s.write(bytes_of("x\n"));
    EXPECT_EQ(s.machine().cursor(0), (platform::CursorPosition{4, 12}));
    EXPECT_EQ(s.machine().cell(0, 0, 0).ch, ' ');  // row 0 scrolled away
    EXPECT_EQ(s.machine().cell(0, 12, 3).ch, 'x');
}

using test_support::Workload;

std::vector<uint8_t> workload(Workload kind, size_t bytes, uint64_t seed = 437) {
    return bytes_of(test_support::make_stream(kind, bytes, seed));
}

// Both back ends must leave the same text buffer on page 0 for whole streams of
// text, art and full-screen updates.
TEST(Backends, DrawTheSameScreens) {
    for (Workload kind : {Workload::plain, Workload::art, Workload::curses}) {
        for (uint64_t seed : {1, 2}) {
            SCOPED_TRACE(std::string(test_support::workload_name(kind)) + " seed " + std::to_string(seed));
            std::vector<uint8_t> stream = workload(kind, 96 * 1024, seed);
            host::Session bios, direct;
            direct.write(bytes_of("\x1b[49\xfd"));
            bios.write(stream);
            direct.write(stream);
            const uint8_t* a = bios.machine().text_buffer();
            const uint8_t* b = direct.machine().text_buffer();
            EXPECT_EQ(std::vector<uint8_t>(a, a + 4000), std::vector<uint8_t>(b, b + 4000));
            EXPECT_EQ(bios.machine().cursor(0), direct.machine().cursor(0));
        }
    }
}

// In a write request, text outside sequences and the parameters of text-mode
// sequences go through in runs; through INT 29h every byte takes the parser on
// its own. Both ways must leave the same machine: text buffer, BIOS data area,
// the driver's screen model and parameter record, and the same video calls,
// apart from the geometry refresh each write request makes first.
TEST(WriteRuns, LeaveTheMachineAsByteByByteParsingDoes) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
    const std::string art = test_support::make_stream(Workload::art, 16 * 1024);
    const std::string curses = test_support::make_stream(Workload::curses, 16 * 1024);
    const std::string binary_on = "\x1b[1\xeb", text_on = "\x1b[2\xeb";
    std::string many_params = "\x1b[";
    for (int i = 0; i < 300; ++i) many_params += "1;";
    struct Case {
        const char* name;
        std::string setup;
        std::string text;
        uint8_t rows = 25;
        uint8_t page = 0;
    } cases[] = {
        {"scrolling lines", "", lines},
        {"wrap and scroll on the last row", "\x1b[24;1H", std::string(200, 'x')},
        {"wrap off", "\x1b[?7l\x1b[3;75H", std::string(100, 'y') + "\r\nz"},
        {"cursor beyond the last column", "\x1b[5;200H", "abc\x1b[7;256Hdef"},
        {"control bytes drawn as glyphs", "",
         std::string("a\x01\x02\x09\x0b\x0c\x0e\x1a\x1c\x7f\xff\x07b\x08\x08c\x1b[1;33mde\x1b[0m\x08") + '\0'},
        {"reserved line on a tall screen", binary_on + "\x1b[\xdd" + text_on + "\x1b[48;70H", lines + std::string(90, 'w'), 50},
        {"direct back end on page 1", "\x1b[1\xfd\x1b[25;1H", std::string(170, 'v') + lines, 25, 1},
        {"ANSI art", "", art},
        {"full-screen updates", "", curses},
        {"parameters to the end of the area", "", many_params + "7mx" + many_params + "44"},
        {"parameters that overflow a byte", "", "\x1b[999;65535Hx\x1b[?7;=1;;2;3;40;;m\x1b[12;34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::SessionOptions options;
        options.rows = c.rows;
        host::Session runs(options), single(options);
        for (host::Session* s : {&runs, &single}) {
            if (c.page) s->machine().select_active_page(c.page);
            s->write(bytes_of(c.setup));
        }
        Costs runs_before = snapshot(runs.machine()), single_before = snapshot(single.machine());
        uint64_t requests = 0;
        std::vector<uint8_t> text = bytes_of(c.text);
        for (size_t at = 0; at < text.size(); at += 7, ++requests)  // runs cross request boundaries
            runs.write(std::span(text).subspan(at, std::min<size_t>(7, text.size() - at)));
        for (uint8_t b : text) single.int29(b);

        const pc::Memory& a = runs.machine().memory();
        const pc::Memory& b = single.machine().memory();
        const uint32_t bda = pc::linear(pc::bda_segment, 0), video = pc::linear(pc::colour_text_segment, 0);
        EXPECT_TRUE(std::equal(a.data() + bda, a.data() + bda + 0x100, b.data() + bda));
        EXPECT_TRUE(std::equal(a.data() + video, a.data() + video + 0x8000, b.data() + video));
        const condrv::DriverState& x = runs.driver().state();
        const condrv::DriverState& y = single.driver().state();
        EXPECT_EQ(x.screen_rows, y.screen_rows);
        EXPECT_EQ(x.screen_cols, y.screen_cols);
        EXPECT_EQ(x.video_page, y.video_page);
        EXPECT_EQ(x.cursor_col, y.cursor_col);
        EXPECT_EQ(x.cursor_row, y.cursor_row);
        EXPECT_EQ(x.text_attr, y.text_attr);
        EXPECT_EQ(x.parse_state, y.parse_state);
        EXPECT_EQ(x.param_ptr, y.param_ptr);
        EXPECT_EQ(x.binary_param_count, y.binary_param_count);
        EXPECT_EQ(x.key_param_area, y.key_param_area);
        for (int f = 0; f < 16; ++f) {
            auto fn = static_cast<VideoFunction>(f);
            uint64_t extra = fn == VideoFunction::read_video_mode ? requests : 0;
            EXPECT_EQ(delta(runs_before, runs.machine(), fn), delta(single_before, single.machine(), fn) + extra)
                << "function " << f;
        }
        EXPECT_EQ(runs.machine().bells(), single.machine().bells());
    }
}

TEST(Backends, SelectionParameters) {
    struct Case {
        const char* bytes;
        bool direct;
    } cases[] = {
        {"\x1b[1\xfd", true},  {"\x1b[49\xfd", true},  {"\x1b[2\xfd", false},
        {"\x1b[48\xfd", false}, {"\x1b[50\xfd", false}, {"\x1b[\xfd", false},
    };
    for (const Case& c : cases) {
        host::Session s;
        s.write(bytes_of("\x1b[1\xfd"));  // start from direct so that BIOS selections show
        s.write(bytes_of(c.bytes));
        EXPECT_EQ(s.driver().state().backend == condrv::OutputBackend::Direct, c.direct) << c.bytes + 2;
    }
}

TEST(BytePath, AllocatesNothing) {
    std::vector<uint8_t> stream = workload(Workload::art, 64 * 1024);
    host::Session s;
    auto& driver = s.driver();
    long before = test_support::allocations.load();
    for (uint8_t b : stream) driver.parse_byte(b);
    EXPECT_EQ(test_support::allocations.load() - before, 0);
}

// The whole way from a program's write to the screen: DOS builds the request,
// the driver's entries run on its own stack, every byte goes through the parser
// to the BIOS or the text buffer. Both back ends, with scrolling and tall screens.
TEST(WritePath, AllocatesNothing) {
    std::vector<uint8_t> art = workload(Workload::art, 64 * 1024);
    std::vector<uint8_t> text;
    for (int line = 0; line < 300; ++line) {
        std::string l = "line " + std::to_string(line) + std::string(line % 97, 'x') + "\r\n";
        text.insert(text.end(), l.begin(), l.end());
    }
    for (bool direct : {false, true}) {
        for (uint8_t rows : {uint8_t{25}, uint8_t{60}}) {
            host::SessionOptions options;
            options.rows = rows;
            host::Session s(options);
            if (direct) s.write(bytes_of("\x1b[1\xfd"));
            long before = test_support::allocations.load();
            for (const auto* stream : {&art, &text}) {
                std::span<const uint8_t> all(*stream);
                for (size_t i = 0; i < all.size(); i += 4096) s.write(all.subspan(i, std::min<size_t>(4096, all.size() - i)));
            }
            EXPECT_EQ(test_support::allocations.load() - before, 0) << (direct ? "direct" : "bios") << " rows " << int(rows);
            EXPECT_EQ(s.machine().cursor(0).row, rows - 1);  // the text scrolled the screen
            EXPECT_GT(s.history().size(), 0u) << "and its rows went into the history";
        }
    }
}

}  // namespace
