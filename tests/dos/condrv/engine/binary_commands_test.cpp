// The binary-mode commands: relative moves and their edges,
// cursor slots, colour pairs, which commands follow the selected back end, the
// counts of 0, and drawing far outside the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "common/command_codes.h"
#include "host/base/session.h"
#include "pc/dos_kernel.h"

namespace platform {
void PrintTo(const CursorPosition& p, std::ostream* os) { *os << "[" << +p.col << "," << +p.row << "]"; }
void PrintTo(const Cell& c, std::ostream* os) { *os << "{" << +c.ch << ", attr " << +c.attr << "}"; }
}  // namespace platform

namespace {

namespace code = common::command_byte;
namespace binary = common::binary;

using platform::CursorPosition;
using platform::VideoFunction;

constexpr uint8_t ESC = common::esc;

// One binary-mode command: ESC [, the bytes before the code, the code, the bytes after it.
std::vector<uint8_t> cmd(std::string_view before, uint8_t code, std::string_view after = {}) {
    std::vector<uint8_t> b{ESC, '['};
    b.insert(b.end(), before.begin(), before.end());
    b.push_back(code);
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// A session in binary mode, optionally with the direct back end.
struct Binary : host::Session {
    explicit Binary(bool direct = false, host::SessionOptions o = {}) : host::Session(o) {
        for (const auto& c : binary::enter_binary_mode) write(c);
        if (direct) write(binary::binary(binary::select_backend, '1'));
    }
    void send(std::vector<uint8_t> b) { write(b); }
    void text(std::string_view s) { write(std::vector<uint8_t>(s.begin(), s.end())); }
    // Place the cursor through the driver (0xEF), coordinates as values.
    void at(uint8_t col, uint8_t row) {
        write(binary::binary(binary::set_cursor, col, row));
    }
    const condrv::DriverState& st() const { return driver().state(); }
    CursorPosition copy() const { return {st().cursor_col, st().cursor_row}; }
    CursorPosition bios() const { return machine().cursor(0); }
    platform::Cell cell(uint8_t col, uint8_t row) const { return machine().cell(0, row, col); }
};

// One binary-mode command from its schema, each value in its own units.
template <class Command, class... Values>
std::vector<uint8_t> enc(const Command& command, Values... values) {
    const auto e = binary::binary(command, values...);
    return {e.begin(), e.end()};
}

std::string coords(uint8_t col, uint8_t row) {
    return {static_cast<char>(col + 0x21), static_cast<char>(row + 0x21)};
}

// ---- relative moves ----

TEST(RelativeMoves, StepsAndEdges) {
    struct Case {
        uint8_t col, row;
        std::string before;  // the parameter byte, or nothing
        uint8_t code;
        bool reserved;
        CursorPosition want;
    } cases[] = {
        {0, 0, "U", code::step_down, false, {0, 24}},  // step 53 stops on the last row
        {0, 0, "U", code::step_down, true, {0, 23}},   // ... the row above a reserved bottom line
        {0, 20, "%", code::step_down, false, {0, 24}},
        {75, 0, "%", code::step_right, false, {79, 0}},
        {75, 0, "*", code::step_right, false, {79, 0}},
        {0, 5, "", code::step_up, false, {0, 4}},      // no parameter byte: one step
        {0, 0, "", code::step_up, false, {0, 0}},
        {10, 10, " ", code::step_right, false, {10, 10}},// step 0
        {3, 0, "%", code::step_left, false, {0, 0}},
        {20, 6, "#", code::step_up, false, {20, 3}},
        {20, 6, "#", code::step_left, false, {17, 6}},
        // Bytes 01h..1Fh are steps of 225..255 and reach the edge ...
        {5, 24, "\x01", code::step_up, false, {5, 0}},
        {79, 5, "\x1f", code::step_left, false, {0, 5}},
        {0, 3, "\x01", code::step_down, false, {0, 24}},
        // ... also where an 8-bit sum would wrap round: 50 + 225 and 30 + 255.
        {50, 2, "\x01", code::step_right, false, {79, 2}},
        {2, 30, "\x1f", code::step_down, false, {2, 24}},
        {2, 31, "\x01", code::step_down, false, {2, 24}},// 31 + 225 = 256
    };
    for (const Case& c : cases) {
        Binary s;
        if (c.reserved) s.send(cmd("", code::reserve_bottom_line));
        s.at(c.col, c.row);
        s.send(cmd(c.before, c.code));
        EXPECT_EQ(s.copy(), c.want) << "from " << +c.col << "," << +c.row << " code " << std::hex << +c.code
                                    << " param " << (c.before.empty() ? std::string("none") : std::to_string(uint8_t(c.before[0])));
        EXPECT_EQ(s.bios(), c.want);
    }
}

TEST(RelativeMoves, StartFromTheDriversCopyNotTheBiosCursor) {
    Binary s;
    s.at(10, 10);
    s.machine().set_cursor_position(0, 2, 40);  // another program moves the BIOS cursor
    s.send(cmd(" ", code::step_down));                      // step 0 puts the BIOS cursor back at the copy
    EXPECT_EQ(s.bios(), (CursorPosition{10, 10}));
    s.machine().set_cursor_position(0, 2, 40);
    s.send(cmd("\"", code::step_right));
    EXPECT_EQ(s.bios(), (CursorPosition{12, 10}));
}

// ---- cursor slots ----

TEST(CursorSlots, SaveRestoreAndOutOfRangeSlots) {
    Binary s;
    s.at(30, 4);
    s.send(cmd("/", code::restore_slot));  // slot 15 before any save: home
    EXPECT_EQ(s.copy(), (CursorPosition{0, 0}));
    EXPECT_EQ(s.bios(), (CursorPosition{0, 0}));

    s.at(12, 7);
    s.send(cmd("/", code::save_slot));  // slot 15
    s.at(1, 1);
    s.send(cmd("!", code::save_slot));  // slot 1
    s.send(cmd("0", code::save_slot));  // slot 16: nothing
    s.send(cmd("", code::save_slot));   // no parameter byte: slot E0h, nothing
    s.send(cmd("\x10", code::save_slot));  // slot F0h
    std::array<CursorPosition, 16> want{};
    want[15] = {12, 7};
    want[1] = {1, 1};
    EXPECT_EQ(s.st().cursor_slots, want);

    s.at(50, 20);
    s.send(cmd("0", code::restore_slot));  // slot 16: the cursor stays
    s.send(cmd("", code::restore_slot));
    EXPECT_EQ(s.copy(), (CursorPosition{50, 20}));
    s.send(cmd("/", code::restore_slot));
    EXPECT_EQ(s.copy(), (CursorPosition{12, 7}));
    EXPECT_EQ(s.bios(), (CursorPosition{12, 7}));
}

// ---- colour pairs ----

TEST(ColourPairs, AttributeIsSixteenTimesBackgroundPlusForeground) {
    struct Case {
        std::string pair;
        uint8_t attr;
    } cases[] = {
        {"!'", 0x71}, {"' ", 0x07}, {"//", 0xFF},
        {"0 ", 0x10},   // foreground 16 carries into the background
        {"?!", 0x2F},   // 31 + 16
        {" 0", 0x00},   // background 16: 256 in 8 bits
    };
    for (const Case& c : cases) {
        Binary s;
        s.send(cmd("", code::set_attr, c.pair));
        EXPECT_EQ(s.st().text_attr, c.attr) << c.pair;
    }
}

// ---- back ends and call counts ----

struct Calls {
    uint64_t n[16];
    explicit Calls(const pc::Machine& m) {
        for (int f = 0; f < 16; ++f) n[f] = m.video_calls(static_cast<VideoFunction>(f));
    }
    uint64_t since(const pc::Machine& m, VideoFunction f) const {
        return m.video_calls(f) - n[static_cast<int>(f)];
    }
};

// Which commands draw through the selected back end and which always call the BIOS.
TEST(BinaryCommandCosts, BackEndOrVideoFunctions) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        VideoFunction f;
        uint64_t bios, direct;
    } cases[] = {
        // Through the back end: 0xE6 cell by cell, 0xE9 / 0xEA / box edges through teletype output.
        {"E6 3x2 reads", enc(binary::recolor_rect, 5, 5, 3, 2, 15, 1), VideoFunction::read_char_attr, 6, 0},
        {"E6 3x2 writes", enc(binary::recolor_rect, 5, 5, 3, 2, 15, 1), VideoFunction::write_char_attr, 6, 0},
        {"E9 length 4", enc(binary::hline, 5, 5, 4, 15, 1, '='), VideoFunction::write_char_attr, 4, 0},
        {"EA count 4", enc(binary::repeat_char, 4, '='), VideoFunction::write_char_attr, 4, 0},
        // 0xFE 4x3: two edges of 4 through teletype output, two of 3 through function 09h.
        {"FE 4x3", enc(binary::box, 5, 5, 4, 3, 15, 1, '*'), VideoFunction::write_char_attr, 14, 6},
        // Always the video functions, one call per row for the fills.
        {"E5 3 rows", enc(binary::fill_rect, 5, 5, 8, 3, '*', 15, 1), VideoFunction::write_char_attr, 3, 3},
        {"E7 3 rows", enc(binary::fill_chars, 5, 5, 8, 3, '*'), VideoFunction::write_char_only, 3, 3},
        {"E8 3 rows", enc(binary::vline, 5, 5, 7, '*', 15, 1), VideoFunction::write_char_attr, 3, 3},
        {"F4 25 rows", enc(binary::clear_screen), VideoFunction::write_char_attr, 25, 25},
        {"F8", enc(binary::scroll_up, 5, 5, 8, 3, 1, 15, 1), VideoFunction::scroll_window_up, 1, 1},
        {"F9", enc(binary::scroll_down, 5, 5, 8, 3, 1, 15, 1), VideoFunction::scroll_window_down, 1, 1},
        {"F8 draws no cell", enc(binary::scroll_up, 5, 5, 8, 3, 1, 15, 1), VideoFunction::write_char_attr, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool direct : {false, true}) {
            Binary s(direct);
            Calls before(s.machine());
            s.send(c.bytes);
            EXPECT_EQ(before.since(s.machine(), c.f), direct ? c.direct : c.bios)
                << c.what << (direct ? " (direct)" : " (bios)");
            EXPECT_EQ(s.st().text_attr, 0x07) << c.what;
        }
    }
}

TEST(BinaryCommandCosts, BothBackEndsDrawTheSameBox) {
    Binary bios(false), direct(true);
    for (Binary* s : {&bios, &direct}) {
        s->send(cmd("", code::fill_rect, coords(0, 0) + "p9" "\xb0" "#!"));
        s->send(cmd("", code::box, coords(70, 20) + "*%.$*"));  // touches the bottom-right corner: scrolls
        s->send(cmd("", code::recolor_rect, coords(2, 2) + "$$/$"));
        s->send(cmd("", code::hline, coords(76, 10) + "(/!-"));  // wraps onto row 11
    }
    const uint8_t* a = bios.machine().text_buffer();
    const uint8_t* b = direct.machine().text_buffer();
    EXPECT_TRUE(std::equal(a, a + 4000, b));
}

// ---- 0xE6, 0xE7, 0xE8 ----

TEST(Recolour, WidthAndHeightZeroRecolourOneCell) {
    for (bool direct : {false, true}) {
        Binary s(direct);
        s.at(7, 4);
        s.text("abc");
        s.send(cmd("", code::recolor_rect, coords(8, 4) + "  .$"));  // width 0, height 0, yellow on red
        EXPECT_EQ(s.cell(7, 4), (platform::Cell{'a', 0x07}));
        EXPECT_EQ(s.cell(8, 4), (platform::Cell{'b', 0x4E}));
        EXPECT_EQ(s.cell(9, 4), (platform::Cell{'c', 0x07}));
        EXPECT_EQ(s.cell(8, 5).attr, 0x07);
        EXPECT_EQ(s.copy(), (CursorPosition{8, 5}));
        EXPECT_EQ(s.bios(), (CursorPosition{8, 4}));
        EXPECT_EQ(s.st().text_attr, 0x07);
    }
}

TEST(Recolour, BiosCursorEndsOnTheLastCellOnlyWithTheBiosBackEnd) {
    for (bool direct : {false, true}) {
        Binary s(direct);
        s.send(cmd("", code::recolor_rect, coords(10, 3) + "#\"/!"));  // 3 by 2
        EXPECT_EQ(s.copy(), (CursorPosition{10, 5}));
        EXPECT_EQ(s.bios(), direct ? (CursorPosition{10, 3}) : (CursorPosition{12, 4}));
        for (uint8_t r = 3; r < 6; ++r)
            for (uint8_t c = 9; c < 14; ++c)
                EXPECT_EQ(s.cell(c, r).attr, (r < 5 && c >= 10 && c < 13) ? 0x1F : 0x07) << +c << "," << +r;
    }
}

TEST(FillChars, KeepsEveryAttribute) {
    Binary s;
    s.send(cmd("", code::fill_rect, coords(4, 4) + "\"!x/!"));  // two cells in 1Fh
    s.send(cmd("", code::fill_rect, coords(6, 4) + "\"!y.$"));  // two in 4Eh
    s.send(cmd("", code::fill_chars, coords(3, 4) + "& #"));     // 6 wide, height 0: one row
    const uint8_t attrs[] = {0x07, 0x1F, 0x1F, 0x4E, 0x4E, 0x07};
    for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(s.cell(3 + i, 4), (platform::Cell{'#', attrs[i]}));
    EXPECT_EQ(s.cell(9, 4).ch, ' ');
    EXPECT_EQ(s.cell(3, 5).ch, ' ');
    EXPECT_EQ(s.copy(), (CursorPosition{3, 5}));
}

TEST(VerticalLine, LastRowAboveTheStartDrawsOneCell) {
    Binary s;
    s.send(cmd("", code::vline, coords(5, 10) + coords(0, 3).substr(1) + "|/!"));
    EXPECT_EQ(s.cell(5, 10), (platform::Cell{'|', 0x1F}));
    EXPECT_EQ(s.cell(5, 11).ch, ' ');
    EXPECT_EQ(s.cell(5, 9).ch, ' ');
    EXPECT_EQ(s.copy(), (CursorPosition{5, 11}));
    EXPECT_EQ(s.st().text_attr, 0x07);
}

TEST(EraseToEndOfLine, FromTheBiosCursorInTheTextAttribute) {
    Binary s;
    s.at(0, 3);
    s.text(std::string(80, 'x'));  // fills row 3; the cursor wraps to row 4
    s.send(cmd("", code::set_attr, "/!"));
    s.machine().set_cursor_position(0, 3, 75);  // the BIOS cursor, not the driver's copy, counts
    Calls before(s.machine());
    s.send(cmd("#$", code::erase_to_end_of_line));                    // parameter bytes are ignored
    EXPECT_EQ(before.since(s.machine(), VideoFunction::write_char_attr), 1u);
    for (uint8_t c = 70; c < 80; ++c)
        EXPECT_EQ(s.cell(c, 3), c < 75 ? (platform::Cell{'x', 0x07}) : (platform::Cell{' ', 0x1F})) << +c;
    EXPECT_EQ(s.cell(0, 4).ch, ' ');
    EXPECT_EQ(s.bios(), (CursorPosition{75, 3}));
    EXPECT_EQ(s.copy(), (CursorPosition{75, 3}));
}

// ---- counts of 0 and huge values ----

// Counts that would run on for 256 rows or 65536 characters draw nothing and end.
TEST(CountsOfZero, DrawNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        CursorPosition cursor;  // where the cursor ends, from (40, 12)
    } cases[] = {
        {"E5 height 0", enc(binary::fill_rect, 5, 5, 8, 0, '*', 15, 1), {5, 5}},
        {"E9 length 0", enc(binary::hline, 5, 5, 0, 15, 1, '*'), {5, 5}},
        {"EA count 0", enc(binary::repeat_char, 0, '*'), {40, 12}},
        {"FE width 0", enc(binary::box, 5, 5, 0, 3, 15, 1, '*'), {40, 12}},
        {"FE height 0", enc(binary::box, 5, 5, 8, 0, 15, 1, '*'), {40, 12}},
        {"FE height 0 at the top", enc(binary::box, 5, 0, 8, 0, 15, 1, '*'), {40, 12}},
        {"FE width 0 at the left", enc(binary::box, 0, 5, 0, 3, 15, 1, '*'), {40, 12}},
    };
    for (const Case& c : cases) {
        Binary s;
        s.at(40, 12);
        std::vector<uint8_t> before(s.machine().text_buffer(), s.machine().text_buffer() + 0x8000);
        s.send(c.bytes);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), s.machine().text_buffer())) << c.what;
        EXPECT_EQ(s.copy(), c.cursor) << c.what;
        EXPECT_EQ(s.st().parse_state, condrv::ParseState::Normal) << c.what;
        EXPECT_EQ(s.st().text_attr, 0x07) << c.what;
        s.text("k");  // the next byte is plain output
        EXPECT_EQ(s.cell(c.cursor.col, c.cursor.row).ch, 'k') << c.what;
    }
}

// Decoded values wrap to large numbers; drawing far outside the screen must end
// and must stay inside the text buffer's segment, under either back end.
TEST(OffScreen, HugeValuesStayInsideTheTextBuffer) {
    const std::string far = coords(222, 222);
    const std::string big = "\x1f\x1f";  // 255 by 255
    std::vector<std::vector<uint8_t>> commands = {
        cmd("", code::fill_rect, far + big + "#/!"), cmd("", code::recolor_rect, far + big + "/!"), cmd("", code::fill_chars, far + big + "#"),
        cmd("", code::vline, far + "\x20" "#/!"),  // last row 255
        cmd("", code::hline, far + "\x1f" "/!#"),  cmd("", code::repeat_char, "\x1f#"),
        cmd("", code::box, far + big + "/!#"),   cmd("", code::scroll_up, far + big + " /!"),
        cmd("", code::scroll_down, std::string("\x20\x20") + big + "\x1f/!"),
        cmd("", code::clear_screen),
    };
    for (bool direct : {false, true}) {
        Binary s(direct);
        s.machine().select_active_page(0);
        const uint8_t* mem = s.machine().memory().data();
        const uint32_t buffer = pc::linear(pc::colour_text_segment, 0);
        // Below the buffer: from the end of the DOS kernel's write buffer on.
        const uint32_t low = pc::linear(pc::dos_layout::buffer_segment, 0) + 0x10000;
        std::vector<uint8_t> below(mem + low, mem + buffer);
        std::vector<uint8_t> above(mem + buffer + 0x10000, mem + pc::memory_size);
        for (const auto& c : commands) {
            s.send(c);
            s.at(222, 222);
            EXPECT_EQ(s.st().parse_state, condrv::ParseState::Normal);
        }
        EXPECT_TRUE(std::equal(below.begin(), below.end(), mem + low)) << direct;
        EXPECT_TRUE(std::equal(above.begin(), above.end(), mem + buffer + 0x10000)) << direct;
        EXPECT_EQ(s.st().text_attr, 0x07);
    }
}

}  // namespace

namespace {

// Rows leave into the scroll history only when the whole text area scrolls
// up: a window scroll that covers it, and teletype output on its last row. A
// window inside the screen keeps nothing, and the reserved bottom row never
// leaves, however much scrolls above it.
TEST(ScrollHistoryThroughTheDriver, OnlyTheWholeTextAreaLeavesRows) {
    Binary s;
    const pc::ScrollHistory& h = s.history();
    s.send(cmd("", code::reserve_bottom_line));
    s.machine().set_cursor_position(0, 24, 0);
    s.machine().write_char_attr('S', 0x70, 0, 80);
    s.send(cmd("", code::scroll_up, coords(5, 5) + "(#!/!"));
    s.send(cmd("", code::scroll_up, coords(0, 0) + "p7!' "));  // 80 x 23: one row short of the text area
    EXPECT_EQ(h.size(), 0u) << "windows inside the text area";
    s.at(0, 0);
    s.text("top");
    s.send(cmd("", code::scroll_up, coords(0, 0) + "p8!' "));  // 80 x 24: the text area
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.cell(0, 0).ch, 't');
    s.at(0, 23);
    for (int i = 0; i < 30; ++i) s.text("line\r\n");
    EXPECT_EQ(h.size(), 31u);
    for (size_t i = 0; i < h.size(); ++i) EXPECT_NE(h.cell(i, 0).ch, 'S') << "row " << i;
    EXPECT_EQ(s.cell(0, 24).ch, 'S');
}

}  // namespace

namespace {

// A wide text mode: the driver takes its columns from the BIOS, so fills and
// boxes land past column 80 with either back end, and teletype output wraps
// at the last column the adapter has.
TEST(WideScreens, CommandsDrawPastColumnEightyAndTextWrapsAtTheWidth) {
    for (uint8_t cols : {uint8_t{132}, uint8_t{200}}) {
        host::SessionOptions o;
        o.machine.text_columns = cols;
        Binary bios(false, o), direct(true, o);
        for (Binary* s : {&bios, &direct}) {
            EXPECT_EQ(s->machine().read_video_mode().columns, cols);
            s->send(cmd("", code::fill_rect, coords(100, 2) + "4#x.!"));  // 20 x 3 of x in 1Eh
            s->send(cmd("", code::box, coords(uint8_t(cols - 12), 6) + "*$/!#"));  // 10 x 4 of # in 1Fh
            s->at(0, 12);
            s->text(std::string(cols + 8, 'w'));
        }
        for (Binary* s : {&bios, &direct}) {
            SCOPED_TRACE(std::to_string(cols) + (s == &direct ? " direct" : " bios"));
            EXPECT_EQ(s->cell(100, 2), (platform::Cell{'x', 0x1E}));
            EXPECT_EQ(s->cell(119, 4), (platform::Cell{'x', 0x1E}));
            EXPECT_EQ(s->cell(120, 2).ch, ' ');
            EXPECT_EQ(s->cell(99, 3).ch, ' ');
            EXPECT_EQ(s->cell(uint8_t(cols - 12), 6), (platform::Cell{'#', 0x1F}));
            EXPECT_EQ(s->cell(uint8_t(cols - 3), 9), (platform::Cell{'#', 0x1F}));
            EXPECT_EQ(s->cell(uint8_t(cols - 1), 12).ch, 'w');
            EXPECT_EQ(s->cell(7, 13).ch, 'w');
            EXPECT_EQ(s->cell(8, 13).ch, ' ');
            EXPECT_EQ(s->bios(), (CursorPosition{8, 13}));
        }
        const size_t bytes = size_t{cols} * 25 * 2;
        const uint8_t* a = bios.machine().text_buffer();
        EXPECT_TRUE(std::equal(a, a + bytes, direct.machine().text_buffer()));
    }
}

}  // namespace
