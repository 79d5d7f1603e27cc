// The binary-mode commands' schemas: the bytes the encoder makes of them, the
// cursor stage they imply, and which operand reads compile.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/binary_commands.h"
#include "dos/condrv/engine/operands.h"

namespace {

namespace binary = common::binary;
namespace op = common::binary::operand;

std::string bytes(const binary::Encoded& e) { return {e.begin(), e.end()}; }

// The encoder against the command language's bytes, written out by hand.
TEST(BinaryEncoder, BytesOfEachKind) {
    EXPECT_EQ(bytes(binary::binary(binary::fill_rect, 10, 3, 40, 12, ' ', 15, 1)), "\x1b[\xE5+$H, /!");
    EXPECT_EQ(bytes(binary::binary(binary::box, 0, 0, 80, 25, 15, 1, 0xDB)), "\x1b[\xFE!!p9/!\xDB");
    EXPECT_EQ(bytes(binary::binary(binary::vline, 49, 4, 13, 0xBA, 15, 1)), "\x1b[\xE8R%.\xBA/!");
    EXPECT_EQ(bytes(binary::binary(binary::step_down, 53)), "\x1b[U\xF1");
    EXPECT_EQ(bytes(binary::binary(binary::step_left, 225)), "\x1b[\x01\xF2");  // 8-bit: wraps as sent
    EXPECT_EQ(bytes(binary::binary(binary::save_slot, 15)), "\x1b[/\xF6");
    EXPECT_EQ(bytes(binary::binary(binary::set_param_mode, '1')), "\x1b[1\xEB");
    EXPECT_EQ(bytes(binary::binary(binary::record_string)), "\x1b[\xE4");
    EXPECT_EQ(bytes(binary::enter_binary_mode[0]) + bytes(binary::enter_binary_mode[1]), "\x1b[\xEC\x1b[1\xEB");
}

// A command draws from the cell of its first two operands when they are the
// column and the row and more follow; no other layout has a cursor stage.
TEST(BinarySchema, CursorStageFromTheOperands) {
    for (const binary::CommandInfo& c : binary::commands) {
        const bool from_cell = c.operand_count > 2 && std::string_view(c.operands[0].name) == "column" &&
                               std::string_view(c.operands[1].name) == "row";
        EXPECT_EQ(c.cursor_bytes, from_cell ? 2 : 0) << c.name;
        EXPECT_LE(c.operand_count - c.cursor_bytes, condrv::gather_capacity) << c.name;
    }
    EXPECT_EQ(binary::fill_rect.cursor_bytes(), 2);
    EXPECT_EQ(binary::hline.after_cursor_bytes(), 4);
    EXPECT_EQ(binary::set_cursor.cursor_bytes(), 0);     // the column and row are all it takes
    EXPECT_EQ(binary::replay_string.cursor_bytes(), 0);
    EXPECT_EQ(binary::box.cursor_bytes(), 0);            // left and top: a box does not draw from the cursor
}

// What a handler may read: an operand of its schema that is still in the gathered bytes.
template <const auto& command, size_t i>
concept readable = requires(const condrv::Operands<command>& o) { o.template get<i>(); };
template <const auto& command, class... Values>
concept encodable = requires(Values... v) { binary::binary(command, v...); };

constexpr auto box_of_six = binary::command(binary::code::box, "box", "a box whose character was dropped", op::left,
                                            op::top, op::width, op::height, op::fg, op::bg);

TEST(BinarySchema, OperandIndexesAreCheckedWhenTheyCompile) {
    static_assert(readable<binary::box, 6>);
    static_assert(!readable<box_of_six, 6>, "the box handler's read of operand 6 fails on a 6-operand row");
    static_assert(!readable<binary::box, 7>);
    static_assert(readable<binary::fill_rect, 2> && readable<binary::fill_rect, 6>);
    static_assert(!readable<binary::fill_rect, 0> && !readable<binary::fill_rect, 1>, "the cursor operands are not gathered");
    static_assert(encodable<binary::box, int, int, int, int, int, int, int>);
    static_assert(!encodable<box_of_six, int, int, int, int, int, int, int>);
    static_assert(!encodable<binary::step_up>, "the step comes first");
}

}  // namespace
