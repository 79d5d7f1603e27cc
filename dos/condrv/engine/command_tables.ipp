// The two command tables, each ended by a row with code 0. A final byte is
// looked up in the text table from its first row; the binary table has one row
// for each command byte, in order, so the parser takes a command's row from its
// code. Codes without a row are drawn as characters. The binary table also
// says what each command gathers after its command byte; the parser's
// gathering state reads it from there.
#pragma once

#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/command_table_rules.h"

namespace condrv {

// Looked up on the final byte of a text-mode sequence.
template <platform::ConsolePc Pc>
constexpr typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::text_command_table[] = {
    {text_final::cursor_up, run<&ConsoleDriver::cmd_cursor_move<Direction::Up>>},
    {text_final::cursor_down, run<&ConsoleDriver::cmd_cursor_move<Direction::Down>>},
    {text_final::cursor_right, run<&ConsoleDriver::cmd_cursor_move<Direction::Right>>},
    {text_final::cursor_left, run<&ConsoleDriver::cmd_cursor_move<Direction::Left>>},
    {text_final::cursor_position, run<&ConsoleDriver::cmd_cursor_position>},
    {text_final::erase_display, run<&ConsoleDriver::cmd_erase_display>},
    {text_final::erase_line, run<&ConsoleDriver::cmd_erase_line>},
    {text_final::position_report, run<&ConsoleDriver::cmd_ignore>},
    {text_final::cursor_position_f, run<&ConsoleDriver::cmd_cursor_position>},
    {text_final::set_attributes, run<&ConsoleDriver::cmd_set_attributes>},
    {text_final::save_cursor, run<&ConsoleDriver::cmd_save_cursor>},
    {text_final::restore_cursor, run<&ConsoleDriver::cmd_restore_cursor>},
    {text_final::set_mode, run<&ConsoleDriver::cmd_set_mode>},
    {text_final::reset_mode, run<&ConsoleDriver::cmd_reset_mode>},
    {text_final::status_report, run<&ConsoleDriver::cmd_status_report>},
    {text_final::define_key, run<&ConsoleDriver::cmd_define_key>},
    {command_byte::set_param_mode, run<&ConsoleDriver::cmd_set_param_mode>},
    {command_byte::save_param_mode, run<&ConsoleDriver::cmd_save_param_mode>},
    {command_byte::restore_param_mode, run<&ConsoleDriver::cmd_restore_param_mode>},
    {command_byte::select_backend, run<&ConsoleDriver::cmd_select_backend>},
    {0, nullptr},
};

// Looked up on the command byte of a binary-mode sequence: one row for every
// command byte, in ascending order of code. What a command gathers after its
// code comes from its schema: the cursor bytes (a column and a row, which place
// the cursor before the rest is gathered), then the operands its handler reads.
template <platform::ConsolePc Pc>
constexpr typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::binary_command_table[] = {
    {binary::reserve_bottom_line, run<&ConsoleDriver::cmd_reserve_bottom_line>},
    {binary::release_bottom_line, run<&ConsoleDriver::cmd_release_bottom_line>},
    {binary::copy_region, run<&ConsoleDriver::cmd_copy_region>},
    {binary::move_region, run<&ConsoleDriver::cmd_move_region>},
    {binary::save_region, run<&ConsoleDriver::cmd_save_region>},
    {binary::restore_region, run<&ConsoleDriver::cmd_restore_region>},
    {binary::replay_string, run<&ConsoleDriver::cmd_replay_string>},
    {binary::record_string, run<&ConsoleDriver::cmd_record_string>},
    {binary::fill_rect, run<&ConsoleDriver::cmd_fill_rect>},
    {binary::recolor_rect, run<&ConsoleDriver::cmd_recolor_rect>},
    {binary::fill_chars, run<&ConsoleDriver::cmd_fill_chars>},
    {binary::vline, run<&ConsoleDriver::cmd_vline>},
    {binary::hline, run<&ConsoleDriver::cmd_hline>},
    {binary::repeat_char, run<&ConsoleDriver::cmd_repeat_char>},
    {binary::set_param_mode, run<&ConsoleDriver::cmd_set_param_mode>},
    {binary::save_param_mode, run<&ConsoleDriver::cmd_save_param_mode>},
    {binary::restore_param_mode, run<&ConsoleDriver::cmd_restore_param_mode>},
    {binary::set_attr, run<&ConsoleDriver::cmd_set_attr>},
    {binary::set_cursor, run<&ConsoleDriver::cmd_set_cursor>},
    {binary::step_up, run<&ConsoleDriver::cmd_step<Direction::Up>>},
    {binary::step_down, run<&ConsoleDriver::cmd_step<Direction::Down>>},
    {binary::step_left, run<&ConsoleDriver::cmd_step<Direction::Left>>},
    {binary::step_right, run<&ConsoleDriver::cmd_step<Direction::Right>>},
    {binary::clear_screen, run<&ConsoleDriver::cmd_clear_screen>},
    {binary::erase_to_end_of_line, run<&ConsoleDriver::erase_to_end_of_line>},
    {binary::save_slot, run<&ConsoleDriver::cmd_save_slot>},
    {binary::restore_slot, run<&ConsoleDriver::cmd_restore_slot>},
    {binary::scroll_up, run<&ConsoleDriver::cmd_scroll_window<Direction::Up>>},
    {binary::scroll_down, run<&ConsoleDriver::cmd_scroll_window<Direction::Down>>},
    {binary::mark_save_stack, run<&ConsoleDriver::cmd_mark_save_stack>},
    {binary::release_save_stack, run<&ConsoleDriver::cmd_release_save_stack>},
    {binary::empty_save_stack, run<&ConsoleDriver::cmd_empty_save_stack>},
    {binary::select_backend, run<&ConsoleDriver::cmd_select_backend>},
    {binary::box, run<&ConsoleDriver::cmd_box>},
    {0, nullptr},
};


// Built while the driver compiles, once the table has been checked.
template <platform::ConsolePc Pc>
constexpr typename ConsoleDriver<Pc>::CommandIndex ConsoleDriver<Pc>::text_command_index = [] {
    using namespace command_table_rules;
    static_assert(ends_with_code_0(text_command_table));
    static_assert(finals_unique_and_gather_nothing(text_command_table), "one row per final byte, gathering nothing");
    return index_table(text_command_table);
}();

}  // namespace condrv
