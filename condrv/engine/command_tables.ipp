// The two command tables. Each is searched from its first row; a row with code
// 0 ends it. Codes without a row are drawn as characters by the parser.
#pragma once

#include "condrv/driver/console_driver.h"

namespace condrv {

// Looked up on the final byte of a text-mode sequence.
template <platform::ConsolePc Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::text_command_table[] = {
    {text_final::cursor_up, run<&ConsoleDriver::cmd_cursor_up>},
    {text_final::cursor_down, run<&ConsoleDriver::cmd_cursor_down>},
    {text_final::cursor_right, run<&ConsoleDriver::cmd_cursor_right>},
    {text_final::cursor_left, run<&ConsoleDriver::cmd_cursor_left>},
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

// Looked up on the command byte of a binary-mode sequence, in ascending order of code.
template <platform::ConsolePc Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::binary_command_table[] = {
    {command_byte::reserve_bottom_line, run<&ConsoleDriver::cmd_reserve_bottom_line>},
    {command_byte::release_bottom_line, run<&ConsoleDriver::cmd_release_bottom_line>},
    {command_byte::copy_region, run<&ConsoleDriver::cmd_copy_region>},
    {command_byte::move_region, run<&ConsoleDriver::cmd_move_region>},
    {command_byte::save_region, run<&ConsoleDriver::cmd_save_region>},
    {command_byte::restore_region, run<&ConsoleDriver::cmd_restore_region>},
    {command_byte::replay_string, run<&ConsoleDriver::cmd_replay_string>},
    {command_byte::record_string, run<&ConsoleDriver::cmd_record_string>},
    {command_byte::fill_rect, run<&ConsoleDriver::cmd_fill_rect>},
    {command_byte::recolor_rect, run<&ConsoleDriver::cmd_recolor_rect>},
    {command_byte::fill_chars, run<&ConsoleDriver::cmd_fill_chars>},
    {command_byte::vline, run<&ConsoleDriver::cmd_vline>},
    {command_byte::hline, run<&ConsoleDriver::cmd_hline>},
    {command_byte::repeat_char, run<&ConsoleDriver::cmd_repeat_char>},
    {command_byte::set_param_mode, run<&ConsoleDriver::cmd_set_param_mode>},
    {command_byte::save_param_mode, run<&ConsoleDriver::cmd_save_param_mode>},
    {command_byte::restore_param_mode, run<&ConsoleDriver::cmd_restore_param_mode>},
    {command_byte::set_attr, run<&ConsoleDriver::cmd_set_attr>},
    {command_byte::set_cursor, run<&ConsoleDriver::cmd_set_cursor>},
    {command_byte::step_up, run<&ConsoleDriver::cmd_step_up>},
    {command_byte::step_down, run<&ConsoleDriver::cmd_step_down>},
    {command_byte::step_left, run<&ConsoleDriver::cmd_step_left>},
    {command_byte::step_right, run<&ConsoleDriver::cmd_step_right>},
    {command_byte::clear_screen, run<&ConsoleDriver::cmd_clear_screen>},
    {command_byte::erase_to_end_of_line, run<&ConsoleDriver::erase_to_end_of_line>},
    {command_byte::save_slot, run<&ConsoleDriver::cmd_save_slot>},
    {command_byte::restore_slot, run<&ConsoleDriver::cmd_restore_slot>},
    {command_byte::scroll_up, run<&ConsoleDriver::cmd_scroll_up>},
    {command_byte::scroll_down, run<&ConsoleDriver::cmd_scroll_down>},
    {command_byte::mark_save_stack, run<&ConsoleDriver::cmd_mark_save_stack>},
    {command_byte::release_save_stack, run<&ConsoleDriver::cmd_release_save_stack>},
    {command_byte::empty_save_stack, run<&ConsoleDriver::cmd_empty_save_stack>},
    {command_byte::select_backend, run<&ConsoleDriver::cmd_select_backend>},
    {command_byte::box, run<&ConsoleDriver::cmd_box>},
    {0, nullptr},
};

}  // namespace condrv
