// The binary-mode commands, one schema each: the command byte, the name the
// scripts and the documents use, what it does, the parameter byte it may take
// before its code, and the operands it gathers after the code, each with its
// kind. Everything that knows a command's layout reads it from here: the
// driver's binary command table (the bytes gathered and the cursor stage), the
// handlers (through condrv::Operands, whose indexes the compiler checks against
// the schema), the encoder below (the demo host, serterm, the benchmarks and
// the tests write their commands with it), the `binary` line of condrv's
// scripts, and the command table of the README and the command-language
// reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/command_codes.h"

namespace common::binary {

// How an operand is sent: a coordinate as value + 21h, a size, colour or
// count as value + 20h, a character as itself (see value_byte).
enum class Kind : uint8_t { coord, size, colour, count, character };

constexpr uint8_t encode(Kind k, int value) {
    switch (k) {
    case Kind::coord: return value_byte::from_coord(value);
    case Kind::character: return static_cast<uint8_t>(value);
    default: return value_byte::from_size(value);
    }
}

constexpr uint8_t decode(Kind k, uint8_t byte) {
    switch (k) {
    case Kind::coord: return value_byte::coord(byte);
    case Kind::character: return byte;
    default: return value_byte::size(byte);
    }
}

struct Operand {
    Kind kind;
    const char* name;
};

// The operands by name. A command whose first two operands are `column` and
// `row`, with more after them, draws from that cell: the driver places the
// cursor there as soon as the two are in (the cursor stage).
namespace operand {
inline constexpr Operand column{Kind::coord, "column"}, row{Kind::coord, "row"};
inline constexpr Operand left{Kind::coord, "left"}, top{Kind::coord, "top"};
inline constexpr Operand to_column{Kind::coord, "to column"}, to_row{Kind::coord, "to row"};
inline constexpr Operand last_row{Kind::coord, "last row"};
inline constexpr Operand width{Kind::size, "width"}, height{Kind::size, "height"}, length{Kind::size, "length"};
inline constexpr Operand fg{Kind::colour, "fg"}, bg{Kind::colour, "bg"};
inline constexpr Operand count{Kind::count, "count"}, lines{Kind::count, "lines"};
inline constexpr Operand step{Kind::count, "step"}, slot{Kind::count, "slot"};
inline constexpr Operand character{Kind::character, "character"};
inline constexpr Operand mode{Kind::character, "mode"}, backend{Kind::character, "back end"};
}  // namespace operand

// A command's schema: `before` parameter bytes (0 or 1) ahead of the code and
// N operands after it.
template <size_t before_count, size_t N>
struct Command {
    static_assert(before_count <= 1);
    static constexpr size_t before_bytes = before_count;
    static constexpr size_t operand_count = N;
    uint8_t code;
    const char* name;
    const char* summary;
    std::array<Operand, before_count> before;
    std::array<Operand, N> operands;
    const char* trailer = nullptr;  // what follows the operands that is not one (the stored string's bytes)

    // The cursor bytes: 2 when the command draws from the cell its first two
    // operands name, 0 otherwise.
    static constexpr bool is(const Operand& a, const Operand& b) {
        return a.kind == b.kind && std::string_view(a.name) == b.name;
    }
    constexpr uint8_t cursor_bytes() const {
        if constexpr (N > 2)
            return is(operands[0], operand::column) && is(operands[1], operand::row) ? 2 : 0;
        else
            return 0;
    }
    // The operands gathered after the cursor stage (all of them where there is none).
    constexpr uint8_t after_cursor_bytes() const { return static_cast<uint8_t>(N - cursor_bytes()); }
};

template <class... Ops>
constexpr Command<0, sizeof...(Ops)> command(uint8_t code, const char* name, const char* summary, Ops... ops) {
    return {code, name, summary, {}, {ops...}};
}
constexpr Command<1, 0> command_after(Operand before, uint8_t code, const char* name, const char* summary) {
    return {code, name, summary, {before}, {}};
}

// ---- the commands, in order of code ----
namespace op = operand;
namespace code = command_byte;
inline constexpr auto reserve_bottom_line = command(code::reserve_bottom_line, "reserve_bottom_line", "reserve the bottom line");
inline constexpr auto release_bottom_line = command(code::release_bottom_line, "release_bottom_line", "release the bottom line");
inline constexpr auto copy_region = command(code::copy_region, "copy_region", "copy a region",
                                            op::left, op::top, op::width, op::height, op::to_column, op::to_row);
inline constexpr auto move_region = command(code::move_region, "move_region", "move a region, blanking the source in fg, bg",
                                            op::left, op::top, op::width, op::height, op::to_column, op::to_row, op::fg, op::bg);
inline constexpr auto save_region = command(code::save_region, "save_region", "save a region on the save stack",
                                            op::left, op::top, op::width, op::height);
inline constexpr auto restore_region = command(code::restore_region, "restore_region", "restore a region from the save stack",
                                               op::left, op::top, op::width, op::height);
inline constexpr auto replay_string = command(code::replay_string, "replay_string", "replay the stored string at a cell",
                                              op::column, op::row);
inline constexpr Command<0, 0> record_string{code::record_string, "record_string", "record the stored string", {}, {},
                                             "bytes up to a 0 byte"};
inline constexpr auto fill_rect = command(code::fill_rect, "fill_rect", "fill a rectangle",
                                          op::column, op::row, op::width, op::height, op::character, op::fg, op::bg);
inline constexpr auto recolor_rect = command(code::recolor_rect, "recolor_rect", "recolour a rectangle (characters kept)",
                                             op::column, op::row, op::width, op::height, op::fg, op::bg);
inline constexpr auto fill_chars = command(code::fill_chars, "fill_chars", "fill with a character (attributes kept)",
                                           op::column, op::row, op::width, op::height, op::character);
inline constexpr auto vline = command(code::vline, "vline", "vertical line down to a last row",
                                      op::column, op::row, op::last_row, op::character, op::fg, op::bg);
inline constexpr auto hline = command(code::hline, "hline", "horizontal line (teletype output)",
                                      op::column, op::row, op::length, op::fg, op::bg, op::character);
inline constexpr auto repeat_char = command(code::repeat_char, "repeat_char", "repeat a character at the cursor",
                                            op::count, op::character);
inline constexpr auto set_param_mode = command_after(op::mode, code::set_param_mode, "set_param_mode",
                                                     "set the parameter mode (2: text, any other: binary)");
inline constexpr auto save_param_mode = command(code::save_param_mode, "save_param_mode", "save the parameter mode");
inline constexpr auto restore_param_mode = command(code::restore_param_mode, "restore_param_mode", "restore the parameter mode");
inline constexpr auto set_attr = command(code::set_attr, "set_attr", "set the text attribute", op::fg, op::bg);
inline constexpr auto set_cursor = command(code::set_cursor, "set_cursor", "set the cursor", op::column, op::row);
inline constexpr auto step_up = command_after(op::step, code::step_up, "step_up", "cursor up, stopping at the edge");
inline constexpr auto step_down = command_after(op::step, code::step_down, "step_down", "cursor down, stopping at the edge");
inline constexpr auto step_left = command_after(op::step, code::step_left, "step_left", "cursor left, stopping at the edge");
inline constexpr auto step_right = command_after(op::step, code::step_right, "step_right", "cursor right, stopping at the edge");
inline constexpr auto clear_screen = command(code::clear_screen, "clear_screen", "clear the screen (attribute 00h)");
inline constexpr auto erase_to_end_of_line = command(code::erase_to_end_of_line, "erase_to_end_of_line",
                                                     "erase to the end of the line");
inline constexpr auto save_slot = command_after(op::slot, code::save_slot, "save_slot", "save the cursor in slot 0-15");
inline constexpr auto restore_slot = command_after(op::slot, code::restore_slot, "restore_slot",
                                                   "restore the cursor from slot 0-15");
inline constexpr auto scroll_up = command(code::scroll_up, "scroll_up", "scroll a window up (0 lines blanks it)",
                                          op::left, op::top, op::width, op::height, op::lines, op::fg, op::bg);
inline constexpr auto scroll_down = command(code::scroll_down, "scroll_down", "scroll a window down (0 lines blanks it)",
                                            op::left, op::top, op::width, op::height, op::lines, op::fg, op::bg);
inline constexpr auto mark_save_stack = command(code::mark_save_stack, "mark_save_stack", "mark the save stack");
inline constexpr auto release_save_stack = command(code::release_save_stack, "release_save_stack",
                                                   "release the save stack to the mark");
inline constexpr auto empty_save_stack = command(code::empty_save_stack, "empty_save_stack", "empty the save stack");
inline constexpr auto select_backend = command_after(op::backend, code::select_backend, "select_backend",
                                                     "select the output back end (1: direct, any other: BIOS)");
inline constexpr auto box = command(code::box, "box", "draw a box, one character for all edges",
                                    op::left, op::top, op::width, op::height, op::fg, op::bg, op::character);

// ---- every command, for the tables that list them ----

// A schema without its counts in its type.
struct CommandInfo {
    uint8_t code;
    const char* name;
    const char* summary;
    bool has_before;  // a parameter byte before the code
    Operand before;   // what it is, when there is one
    const Operand* operands;
    uint8_t operand_count;
    uint8_t cursor_bytes;
    const char* trailer;

    template <size_t B, size_t N>
    constexpr CommandInfo(const Command<B, N>& c)
        : code(c.code), name(c.name), summary(c.summary), has_before(B != 0), before(B != 0 ? c.before[0] : Operand{}),
          operands(c.operands.data()), operand_count(static_cast<uint8_t>(N)), cursor_bytes(c.cursor_bytes()),
          trailer(c.trailer) {}
};

inline constexpr CommandInfo commands[] = {
    reserve_bottom_line, release_bottom_line, copy_region, move_region, save_region, restore_region,
    replay_string, record_string, fill_rect, recolor_rect, fill_chars, vline, hline, repeat_char,
    set_param_mode, save_param_mode, restore_param_mode, set_attr, set_cursor,
    step_up, step_down, step_left, step_right, clear_screen, erase_to_end_of_line, save_slot, restore_slot,
    scroll_up, scroll_down, mark_save_stack, release_save_stack, empty_save_stack, select_backend, box,
};

// One row per command byte from the first on, in order without a gap.
static_assert([] {
    for (size_t i = 0; i < std::size(commands); ++i)
        if (commands[i].code != command_byte::first + i) return false;
    return true;
}());

// ---- the encoder ----

// The bytes of one command: ESC [, the parameter byte, the code, the operands.
struct Encoded {
    std::array<uint8_t, 3 + 1 + 8> bytes{};
    uint8_t count = 0;
    constexpr const uint8_t* begin() const { return bytes.data(); }
    constexpr const uint8_t* end() const { return bytes.data() + count; }
    constexpr const uint8_t* data() const { return bytes.data(); }
    constexpr size_t size() const { return count; }
    constexpr void push(uint8_t b) { bytes[count++] = b; }
};

// The bytes of a command from its listing and its values (the parameter byte's
// first where it takes one), as many as it has.
constexpr Encoded encode(const CommandInfo& c, const int* values) {
    Encoded e;
    e.push(esc);
    e.push(sequence_start);
    if (c.has_before) e.push(encode(c.before.kind, *values++));
    e.push(c.code);
    for (size_t i = 0; i < c.operand_count; ++i) e.push(encode(c.operands[i].kind, values[i]));
    return e;
}

// binary(fill_rect, 10, 3, 40, 12, ' ', 15, 1): each value in its own units
// (coordinates and sizes as numbers, a character as itself), the parameter
// byte first where the command takes one. The number of values is checked
// against the schema when the call compiles.
template <size_t B, size_t N, class... Values>
    requires(sizeof...(Values) == B + N)
constexpr Encoded binary(const Command<B, N>& c, Values... values) {
    const int v[] = {static_cast<int>(values)..., 0};
    return encode(CommandInfo(c), v);
}

// The command of that name, or nullptr.
constexpr const CommandInfo* find_command(std::string_view name) {
    for (const CommandInfo& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// Binary mode whatever mode is in force: the mode saved, then binary mode
// selected ("1" is the number 1 in text mode and a byte other than 32h in
// binary mode); restore_param_mode goes back.
inline constexpr std::array<Encoded, 2> enter_binary_mode = {binary(save_param_mode), binary(set_param_mode, '1')};

}  // namespace common::binary
