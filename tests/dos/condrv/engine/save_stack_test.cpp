// The screen-region save stack: its exact limits, the forward and backward
// walks on both back ends, copy and move, mark and release, what the video
// calls cost per cell, and rectangles of no cells or past column/row 255.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "host/base/session.h"

namespace {

namespace binary = common::binary;

using platform::Cell;
using platform::VideoFunction;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A binary-mode command from its schema, each value in its own units.
template <class Command, class... Values>
std::vector<uint8_t> cmd(const Command& command, Values... values) {
    const auto e = binary::binary(command, values...);
    return {e.begin(), e.end()};
}

std::vector<uint8_t> save(unsigned l, unsigned t, unsigned w, unsigned h) { return cmd(binary::save_region, l, t, w, h); }
std::vector<uint8_t> restore(unsigned l, unsigned t, unsigned w, unsigned h) {
    return cmd(binary::restore_region, l, t, w, h);
}

// Every cell of the 80 x 25 screen different from its neighbours.
Cell pattern(unsigned r, unsigned c) {
    unsigned i = r * 80 + c;
    return {static_cast<uint8_t>('0' + i % 75), static_cast<uint8_t>(i * 7 + 1)};
}

struct Fixture {
    explicit Fixture(bool direct = false) {
        s.write(bytes_of("\x1b[1\xeb"));  // binary mode
        if (direct) s.write(bytes_of("\x1b[1\xfd"));  // 31h before 0xFD: direct output
        uint8_t* tb = s.machine().text_buffer();
        for (unsigned r = 0; r < 25; ++r)
            for (unsigned c = 0; c < 80; ++c) {
                tb[(r * 80 + c) * 2] = pattern(r, c).ch;
                tb[(r * 80 + c) * 2 + 1] = pattern(r, c).attr;
            }
    }
    void write(const std::vector<uint8_t>& b) { s.write(b); }
    Cell cell(unsigned r, unsigned c) const { return s.machine().cell(0, static_cast<uint8_t>(r), static_cast<uint8_t>(c)); }
    const condrv::DriverState& st() const { return s.driver().state(); }
    platform::CursorPosition bios_cursor() const { return s.machine().cursor(0); }
    platform::CursorPosition driver_cursor() const { return {st().cursor_col, st().cursor_row}; }
    std::vector<uint8_t> screen() {
        const uint8_t* tb = s.machine().text_buffer();
        return {tb, tb + 4000};
    }
    host::Session s;
};

TEST(SaveStack, LimitsAreExact) {
    Fixture f;
    f.write(save(0, 0, 80, 25));
    f.write(save(0, 0, 80, 25));
    EXPECT_EQ(f.st().save_top, 8000);
    EXPECT_EQ(f.st().save_fitted(), 1);
    f.write(save(0, 0, 80, 25));  // a third whole screen is refused
    EXPECT_EQ(f.st().save_top, 8000);
    EXPECT_EQ(f.st().save_fitted(), 0);
    f.write(save(0, 0, 40, 25));  // 2000 bytes would fill the area to exactly 10000
    EXPECT_EQ(f.st().save_top, 8000);
    EXPECT_EQ(f.st().save_fitted(), 0);
    f.write(save(0, 0, 37, 27));  // 1998 bytes fit
    EXPECT_EQ(f.st().save_top, 9998);
    EXPECT_EQ(f.st().save_fitted(), 1);
    f.write(save(0, 0, 1, 1));
    EXPECT_EQ(f.st().save_top, 9998);
}

TEST(SaveStack, SizeIsNotCountedInSixteenBits) {
    // 255 x 129 cells take 65790 bytes, which a 16-bit product would wrap to 254.
    for (auto [w, h] : {std::pair{255u, 129u}, {255u, 255u}, {128u, 128u}}) {
        Fixture f;
        f.write(save(0, 0, w, h));
        EXPECT_EQ(f.st().save_top, 0) << w << "x" << h;
        EXPECT_EQ(f.st().save_fitted(), 0) << w << "x" << h;
    }
}

TEST(SaveStack, RestoreNeedingMoreThanTheStackHoldsDoesNothing) {
    Fixture f;
    f.write(save(0, 0, 99, 1));  // 198 bytes (the row runs on into the next one)
    ASSERT_EQ(f.st().save_top, 198);
    std::vector<uint8_t> before = f.screen();
    f.write(restore(5, 5, 10, 10));  // needs 200
    EXPECT_EQ(f.st().save_top, 198);
    EXPECT_EQ(f.screen(), before);
}

TEST(SaveStack, SavesComeBackInReverseOrderOnBothBackEnds) {
    for (bool direct : {false, true}) {
        Fixture f(direct);
        f.write(save(2, 3, 5, 4));   // A
        f.write(save(60, 10, 3, 2)); // B
        // Scribble over both sources, then restore B at its place and A elsewhere.
        f.s.machine().set_cursor_position(0, 3, 0);
        f.write(bytes_of(std::string(80, '#')));
        f.s.machine().set_cursor_position(0, 10, 0);
        f.write(bytes_of(std::string(80, '#')));
        f.write(restore(60, 10, 3, 2));
        EXPECT_EQ(f.st().save_top, 40);
        f.write(restore(20, 15, 5, 4));
        EXPECT_EQ(f.st().save_top, 0);
        for (unsigned r = 0; r < 2; ++r)
            for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(f.cell(10 + r, 60 + c), pattern(10 + r, 60 + c)) << direct;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 5; ++c) EXPECT_EQ(f.cell(15 + r, 20 + c), pattern(3 + r, 2 + c)) << direct;
        EXPECT_EQ(f.cell(10, 63).ch, '#');  // nothing drawn beyond the rectangle
        EXPECT_EQ(f.cell(15, 25), pattern(15, 25));
    }
}

TEST(SaveStack, RestoreInAnotherShapeKeepsTheReadingOrder) {
    Fixture f;
    f.write(save(10, 0, 4, 1));
    f.write(restore(0, 5, 2, 2));
    EXPECT_EQ(f.cell(5, 0), pattern(0, 10));
    EXPECT_EQ(f.cell(5, 1), pattern(0, 11));
    EXPECT_EQ(f.cell(6, 0), pattern(0, 12));
    EXPECT_EQ(f.cell(6, 1), pattern(0, 13));
    // A smaller restore takes the most recent cells: the bottom of the last save.
    f.write(save(0, 0, 3, 3));
    f.write(restore(70, 20, 3, 1));
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(f.cell(20, 70 + c), pattern(2, c));
    EXPECT_EQ(f.st().save_top, 12);
}

TEST(SaveStack, OverlappingCopyCopiesTheSourceExactly) {
    for (bool direct : {false, true})
        for (auto [dl, dt] : {std::pair{12u, 6u}, {8u, 4u}, {10u, 5u}}) {
            Fixture f(direct);
            f.s.machine().set_cursor_position(0, 17, 32);
            f.write(bytes_of("x"));  // the driver's cursor is now (33, 17)
            f.write(cmd(binary::copy_region, 10, 5, 6, 4, dl, dt));
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 6; ++c) EXPECT_EQ(f.cell(dt + r, dl + c), pattern(5 + r, 10 + c));
            EXPECT_EQ(f.st().save_top, 0);
            EXPECT_EQ(f.driver_cursor(), (platform::CursorPosition{33, 17}));
            EXPECT_EQ(f.bios_cursor(), (platform::CursorPosition{33, 17}));
        }
}

TEST(SaveStack, CopyWhoseSourceDoesNotFitDrawsNothing) {
    Fixture f;
    f.write(save(0, 0, 80, 25));
    f.write(save(0, 0, 80, 25));
    std::vector<uint8_t> before = f.screen();
    f.write(cmd(binary::copy_region, 0, 0, 40, 25, 40, 0));
    EXPECT_EQ(f.screen(), before);
    EXPECT_EQ(f.st().save_top, 8000);
}

TEST(SaveStack, MoveBlanksTheSourceAndLeavesTheCursorBelowIt) {
    for (bool direct : {false, true}) {
        Fixture f(direct);
        f.s.machine().set_cursor_position(0, 1, 1);
        // 5 x 3 from (10, 4) to (12, 5), blanked in foreground 14 on background 1.
        f.write(cmd(binary::move_region, 10, 4, 5, 3, 12, 5, 14, 1));
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 5; ++c) EXPECT_EQ(f.cell(5 + r, 12 + c), pattern(4 + r, 10 + c));
        EXPECT_EQ(f.cell(4, 10), (Cell{' ', 0x1E}));  // blanked part outside the destination
        EXPECT_EQ(f.cell(6, 11), (Cell{' ', 0x1E}));
        EXPECT_EQ(f.cell(7, 9), pattern(7, 9));
        EXPECT_EQ(f.driver_cursor(), (platform::CursorPosition{10, 7}));
        EXPECT_EQ(f.bios_cursor(), (platform::CursorPosition{10, 7}));
        EXPECT_EQ(f.st().save_top, 0);
    }
}

TEST(SaveStack, MoveWhoseSourceDoesNotFitLosesTheSource) {
    Fixture f;
    f.write(save(0, 0, 80, 25));
    f.write(save(0, 0, 80, 25));
    f.write(cmd(binary::move_region, 0, 0, 40, 25, 40, 0, 0, 2));
    EXPECT_EQ(f.st().save_top, 8000);
    EXPECT_EQ(f.cell(0, 0), (Cell{' ', 0x20}));
    EXPECT_EQ(f.cell(24, 39), (Cell{' ', 0x20}));
    EXPECT_EQ(f.cell(0, 40), pattern(0, 40));  // the destination is untouched
    EXPECT_EQ(f.cell(24, 79), pattern(24, 79));
    EXPECT_EQ(f.driver_cursor(), (platform::CursorPosition{0, 25}));
}

TEST(SaveStack, SaveAndRestoreKeepTheDriversCursor) {
    Fixture f;
    // The driver's copy, not the BIOS cursor, is what comes back.
    f.s.machine().set_cursor_position(0, 12, 29);
    f.write(bytes_of("x"));  // the driver's cursor is now (30, 12)
    f.s.machine().set_cursor_position(0, 2, 2);
    f.write(save(0, 0, 4, 4));
    EXPECT_EQ(f.bios_cursor(), (platform::CursorPosition{30, 12}));
    f.write(restore(40, 0, 4, 4));
    EXPECT_EQ(f.bios_cursor(), (platform::CursorPosition{30, 12}));
    EXPECT_EQ(f.driver_cursor(), (platform::CursorPosition{30, 12}));
}

TEST(SaveStack, MarkReleaseAndEmpty) {
    Fixture f;
    f.write(save(0, 0, 5, 1));
    f.write(cmd(binary::mark_save_stack));  // mark at 10
    f.write(save(0, 0, 10, 1));
    f.write(save(0, 1, 10, 1));
    EXPECT_EQ(f.st().save_top, 50);
    std::vector<uint8_t> before = f.screen();
    f.write(cmd(binary::release_save_stack));  // release draws nothing
    EXPECT_EQ(f.st().save_top, 10);
    EXPECT_EQ(f.screen(), before);
    f.write(cmd(binary::empty_save_stack));
    EXPECT_EQ(f.st().save_top, 0);
    EXPECT_EQ(f.st().save_mark, 10);
    f.write(cmd(binary::release_save_stack));  // the cells below the mark still lie there
    EXPECT_EQ(f.st().save_top, 10);
    f.write(restore(0, 10, 5, 1));
    for (unsigned c = 0; c < 5; ++c) EXPECT_EQ(f.cell(10, c), pattern(0, c));
    // Mark and release on an empty stack.
    f.write(cmd(binary::empty_save_stack));
    f.write(cmd(binary::mark_save_stack));
    f.write(save(0, 0, 3, 3));
    f.write(cmd(binary::release_save_stack));
    EXPECT_EQ(f.st().save_top, 0);
    EXPECT_EQ(f.st().save_mark, 0);
    // Parameter bytes in front of these commands are ignored.
    f.write(save(0, 0, 2, 1));
    f.write(bytes_of("\x1b[abc\xfa"));
    EXPECT_EQ(f.st().save_mark, 4);
    f.write(bytes_of("\x1b[\x01\xfc"));
    EXPECT_EQ(f.st().save_top, 0);
}

struct Counts {
    uint64_t c[16];
};
Counts counts(const pc::Machine& m) {
    Counts k{};
    for (int i = 0; i < 16; ++i) k.c[i] = m.video_calls(static_cast<VideoFunction>(i));
    return k;
}
uint64_t since(const Counts& k, const pc::Machine& m, VideoFunction f) {
    return m.video_calls(f) - k.c[static_cast<int>(f)];
}
uint64_t total_since(const Counts& k, const pc::Machine& m) {
    uint64_t n = m.total_video_calls();
    for (uint64_t v : k.c) n -= v;
    return n;
}

TEST(SaveStackCost, TwoVideoCallsPerCellWithTheBiosNoneDirect) {
    // What a command costs beyond a rectangle without cells is what its 12 cells cost.
    for (bool direct : {false, true}) {
        Fixture f(direct);
        const pc::Machine& m = f.s.machine();
        auto cost = [&](const std::vector<uint8_t>& command, VideoFunction fn) {
            Counts k = counts(m);
            f.write(command);
            return std::pair{total_since(k, m), since(k, m, fn)};
        };
        const uint64_t cells = 12, per_cell = direct ? 0 : 1;
        auto [save_base, save_base_reads] = cost(save(3, 4, 0, 0), VideoFunction::read_char_attr);
        auto [save_total, save_reads] = cost(save(3, 4, 4, 3), VideoFunction::read_char_attr);
        EXPECT_EQ(save_total - save_base, 2 * per_cell * cells) << direct;
        EXPECT_EQ(save_reads - save_base_reads, per_cell * cells) << direct;
        auto [restore_base, restore_base_writes] = cost(restore(50, 4, 0, 0), VideoFunction::write_char_attr);
        auto [restore_total, restore_writes] = cost(restore(50, 4, 4, 3), VideoFunction::write_char_attr);
        EXPECT_EQ(restore_total - restore_base, 2 * per_cell * cells) << direct;
        EXPECT_EQ(restore_writes - restore_base_writes, per_cell * cells) << direct;
        EXPECT_EQ(f.cell(4, 50), pattern(4, 3));
    }
}

TEST(SaveStackDegenerate, RectanglesWithoutCellsStoreAndDrawNothing) {
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}}) {
        Fixture f;
        f.write(save(0, 0, 3, 1));
        std::vector<uint8_t> before = f.screen();
        f.write(save(10, 10, w, h));
        EXPECT_EQ(f.st().save_top, 6);
        EXPECT_EQ(f.st().save_fitted(), 1);
        f.write(restore(10, 10, w, h));
        f.write(cmd(binary::copy_region, 10, 10, w, h, 20, 20));
        EXPECT_EQ(f.st().save_top, 6);
        EXPECT_EQ(f.screen(), before);
    }
}

TEST(SaveStackDegenerate, RectanglesPastColumnOrRow255ContinueAtZero) {
    for (bool direct : {false, true}) {
        // Columns 250 to 255 and then 0 to 3 of row 2: the last four cells are on screen.
        Fixture f(direct);
        f.write(save(250, 2, 10, 1));
        EXPECT_EQ(f.st().save_top, 20);
        f.write(restore(0, 20, 10, 1));
        EXPECT_EQ(f.st().save_top, 0);
        for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(f.cell(20, 6 + c), pattern(2, c)) << direct;
        // Rows 250 to 255 and 0 to 1 of column 7, restored in the same place.
        Fixture g(direct);
        std::vector<uint8_t> before = g.screen();
        g.write(save(7, 250, 1, 8));
        EXPECT_EQ(g.st().save_top, 16);
        g.write(restore(7, 250, 1, 8));
        EXPECT_EQ(g.st().save_top, 0);
        EXPECT_EQ(g.screen(), before);
        // The largest rectangle that fits, from the far corner.
        Fixture h(direct);
        h.write(save(255, 255, 99, 50));
        EXPECT_EQ(h.st().save_top, 9900);
        h.write(restore(255, 255, 99, 50));
        EXPECT_EQ(h.st().save_top, 0);
    }
}

}  // namespace
