// The console driver's command language by name: the bytes that frame a
// sequence, the final bytes of the text-mode commands, the command bytes of
// the binary-mode commands, and how binary mode sends its values. The driver's
// command tables are built from these names, and every program that speaks
// the language (serterm's status line, the demo host, the benchmarks, the
// tests) writes its commands with them.
//
// A sequence is ESC [, its parameters, then the byte that names the command:
// in text mode decimal parameters separated by ';' and one of the finals
// below; in binary mode up to five raw parameter bytes below first_command_byte,
// a command byte, then the bytes that command gathers.
#pragma once

#include <cstdint>

namespace common {

inline constexpr uint8_t esc = 0x1B;
inline constexpr uint8_t sequence_start = '[';  // after ESC

// Final bytes of the text-mode commands.
namespace text_final {
inline constexpr uint8_t cursor_up = 'A';
inline constexpr uint8_t cursor_down = 'B';
inline constexpr uint8_t cursor_right = 'C';
inline constexpr uint8_t cursor_left = 'D';
inline constexpr uint8_t cursor_position = 'H';
inline constexpr uint8_t cursor_position_f = 'f';  // the same command under another final
inline constexpr uint8_t erase_display = 'J';
inline constexpr uint8_t erase_line = 'K';
inline constexpr uint8_t position_report = 'R';    // a report arriving as output: swallowed
inline constexpr uint8_t set_attributes = 'm';
inline constexpr uint8_t save_cursor = 's';
inline constexpr uint8_t restore_cursor = 'u';
inline constexpr uint8_t set_mode = 'h';
inline constexpr uint8_t reset_mode = 'l';
inline constexpr uint8_t status_report = 'n';
inline constexpr uint8_t define_key = 'p';
}  // namespace text_final

// Command bytes, in binary mode from 0xDD up. The parameter-mode commands
// (0xEB to 0xED) and the back end selection (0xFD) are final bytes of text
// mode as well.
namespace command_byte {
inline constexpr uint8_t reserve_bottom_line = 0xDD;
inline constexpr uint8_t release_bottom_line = 0xDE;
inline constexpr uint8_t copy_region = 0xDF;
inline constexpr uint8_t move_region = 0xE0;
inline constexpr uint8_t save_region = 0xE1;
inline constexpr uint8_t restore_region = 0xE2;
inline constexpr uint8_t replay_string = 0xE3;
inline constexpr uint8_t record_string = 0xE4;
inline constexpr uint8_t fill_rect = 0xE5;
inline constexpr uint8_t recolor_rect = 0xE6;
inline constexpr uint8_t fill_chars = 0xE7;
inline constexpr uint8_t vline = 0xE8;
inline constexpr uint8_t hline = 0xE9;
inline constexpr uint8_t repeat_char = 0xEA;
inline constexpr uint8_t set_param_mode = 0xEB;
inline constexpr uint8_t save_param_mode = 0xEC;
inline constexpr uint8_t restore_param_mode = 0xED;
inline constexpr uint8_t set_attr = 0xEE;
inline constexpr uint8_t set_cursor = 0xEF;
inline constexpr uint8_t step_up = 0xF0;
inline constexpr uint8_t step_down = 0xF1;
inline constexpr uint8_t step_left = 0xF2;
inline constexpr uint8_t step_right = 0xF3;
inline constexpr uint8_t clear_screen = 0xF4;
inline constexpr uint8_t erase_to_end_of_line = 0xF5;
inline constexpr uint8_t save_slot = 0xF6;
inline constexpr uint8_t restore_slot = 0xF7;
inline constexpr uint8_t scroll_up = 0xF8;
inline constexpr uint8_t scroll_down = 0xF9;
inline constexpr uint8_t mark_save_stack = 0xFA;
inline constexpr uint8_t release_save_stack = 0xFB;
inline constexpr uint8_t empty_save_stack = 0xFC;
inline constexpr uint8_t select_backend = 0xFD;
inline constexpr uint8_t box = 0xFE;

// Command bytes start here and follow each other without a gap; in binary
// mode a byte below is a parameter byte.
inline constexpr uint8_t first = reserve_bottom_line;
}  // namespace command_byte

// The parameter of 0xEB that selects text mode: the character 2 (in text mode
// the number 50). Every other value selects binary mode, so "1" does so from
// either mode.
inline constexpr uint8_t text_param_mode = 0x32;

// Values in binary mode: a coordinate (column, row, left, top, last row) is
// sent as value + 21h, so "!" is 0; a size, count, step, slot or colour as
// value + 20h, so a space is 0; a character as itself. Both are 8-bit and wrap.
namespace value_byte {
inline constexpr uint8_t coord_offset = 0x21;
inline constexpr uint8_t size_offset = 0x20;
constexpr uint8_t coord(uint8_t byte) { return static_cast<uint8_t>(byte - coord_offset); }
constexpr uint8_t size(uint8_t byte) { return static_cast<uint8_t>(byte - size_offset); }
constexpr uint8_t from_coord(int value) { return static_cast<uint8_t>(value + coord_offset); }
constexpr uint8_t from_size(int value) { return static_cast<uint8_t>(value + size_offset); }
}  // namespace value_byte

}  // namespace common
