// Screen model and teletype output: BIOS call costs, the two back ends, and
// that the byte path allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "host/condrv/session.h"

namespace {
std::atomic<long> allocations{0};
}

// Counts every allocation the test binary makes, so a test can prove a path makes none.
// (GCC cannot see that these deletes pair with the malloc-based new below.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

std::vector<uint8_t> corpus_file(const std::string& name) {
    std::ifstream in(std::string(SHARED_DIR) + "/corpus/ansi/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both back ends must leave the same text buffer on page 0 for real streams.
TEST(Backends, DrawTheSameScreens) {
    for (const char* name : {"matrix.ans", "dead.ans", "chat.ans", "20fobmain.ans"}) {
        std::vector<uint8_t> stream = corpus_file(name);
        ASSERT_FALSE(stream.empty()) << name;
        host::Session bios, direct;
        direct.write(bytes_of("\x1b[49\xfd"));
        bios.write(stream);
        direct.write(stream);
        const uint8_t* a = bios.machine().text_buffer();
        const uint8_t* b = direct.machine().text_buffer();
        EXPECT_EQ(std::vector<uint8_t>(a, a + 4000), std::vector<uint8_t>(b, b + 4000)) << name;
        EXPECT_EQ(bios.machine().cursor(0), direct.machine().cursor(0)) << name;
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
    std::vector<uint8_t> stream = corpus_file("rad2m-maxtronics.ans");
    host::Session s;
    auto& driver = s.driver();
    long before = allocations.load();
    for (uint8_t b : stream) driver.parse_byte(b);
    EXPECT_EQ(allocations.load() - before, 0);
}

// The whole way from a program's write to the screen: DOS builds the request,
// the driver's entries run on its own stack, every byte goes through the parser
// to the BIOS or the text buffer. Both back ends, with scrolling and tall screens.
TEST(WritePath, AllocatesNothing) {
    std::vector<uint8_t> art = corpus_file("rad2m-maxtronics.ans");
    ASSERT_FALSE(art.empty());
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
            long before = allocations.load();
            for (const auto* stream : {&art, &text}) {
                std::span<const uint8_t> all(*stream);
                for (size_t i = 0; i < all.size(); i += 4096) s.write(all.subspan(i, std::min<size_t>(4096, all.size() - i)));
            }
            EXPECT_EQ(allocations.load() - before, 0) << (direct ? "direct" : "bios") << " rows " << int(rows);
            EXPECT_EQ(s.machine().cursor(0).row, rows - 1);  // the text scrolled the screen
        }
    }
}

}  // namespace
