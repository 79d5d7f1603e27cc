// The two command tables. Each is searched from its first row; a row with code
// 0 ends it. Codes without a row are drawn as characters by the parser.
#pragma once

#include "condrv/driver/console_driver.h"

namespace condrv {

// Looked up on the final byte of a text-mode sequence.
template <platform::ConsolePc Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::text_command_table[] = {
    {'A', run<&ConsoleDriver::cmd_cursor_up>},
    {'B', run<&ConsoleDriver::cmd_cursor_down>},
    {'C', run<&ConsoleDriver::cmd_cursor_right>},
    {'D', run<&ConsoleDriver::cmd_cursor_left>},
    {'H', run<&ConsoleDriver::cmd_cursor_position>},
    {'J', run<&ConsoleDriver::cmd_erase_display>},
    {'K', run<&ConsoleDriver::cmd_erase_line>},
    {'R', run<&ConsoleDriver::cmd_ignore>},
    {'f', run<&ConsoleDriver::cmd_cursor_position>},
    {'m', run<&ConsoleDriver::cmd_set_attributes>},
    {'s', run<&ConsoleDriver::cmd_save_cursor>},
    {'u', run<&ConsoleDriver::cmd_restore_cursor>},
    {'h', run<&ConsoleDriver::cmd_set_mode>},
    {'l', run<&ConsoleDriver::cmd_reset_mode>},
    {'n', run<&ConsoleDriver::cmd_status_report>},
    {'p', run<&ConsoleDriver::cmd_define_key>},
    {0xEB, run<&ConsoleDriver::cmd_set_param_mode>},
    {0xEC, run<&ConsoleDriver::cmd_save_param_mode>},
    {0xED, run<&ConsoleDriver::cmd_restore_param_mode>},
    {0xFD, run<&ConsoleDriver::cmd_select_backend>},
    {0, nullptr},
};

// Looked up on the command byte of a binary-mode sequence, in ascending order of code.
template <platform::ConsolePc Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::binary_command_table[] = {
    {0xDD, run<&ConsoleDriver::cmd_reserve_bottom_line>},
    {0xDE, run<&ConsoleDriver::cmd_release_bottom_line>},
    {0xDF, run<&ConsoleDriver::cmd_copy_region>},
    {0xE0, run<&ConsoleDriver::cmd_move_region>},
    {0xE1, run<&ConsoleDriver::cmd_save_region>},
    {0xE2, run<&ConsoleDriver::cmd_restore_region>},
    {0xE3, run<&ConsoleDriver::cmd_replay_string>},
    {0xE4, run<&ConsoleDriver::cmd_record_string>},
    {0xE5, run<&ConsoleDriver::cmd_fill_rect>},
    {0xE6, run<&ConsoleDriver::cmd_recolor_rect>},
    {0xE7, run<&ConsoleDriver::cmd_fill_chars>},
    {0xE8, run<&ConsoleDriver::cmd_vline>},
    {0xE9, run<&ConsoleDriver::cmd_hline>},
    {0xEA, run<&ConsoleDriver::cmd_repeat_char>},
    {0xEB, run<&ConsoleDriver::cmd_set_param_mode>},
    {0xEC, run<&ConsoleDriver::cmd_save_param_mode>},
    {0xED, run<&ConsoleDriver::cmd_restore_param_mode>},
    {0xEE, run<&ConsoleDriver::cmd_set_attr>},
    {0xEF, run<&ConsoleDriver::cmd_set_cursor>},
    {0xF0, run<&ConsoleDriver::cmd_step_up>},
    {0xF1, run<&ConsoleDriver::cmd_step_down>},
    {0xF2, run<&ConsoleDriver::cmd_step_left>},
    {0xF3, run<&ConsoleDriver::cmd_step_right>},
    {0xF4, run<&ConsoleDriver::cmd_clear_screen>},
    {0xF5, run<&ConsoleDriver::erase_to_end_of_line>},
    {0xF6, run<&ConsoleDriver::cmd_save_slot>},
    {0xF7, run<&ConsoleDriver::cmd_restore_slot>},
    {0xF8, run<&ConsoleDriver::cmd_scroll_up>},
    {0xF9, run<&ConsoleDriver::cmd_scroll_down>},
    {0xFA, run<&ConsoleDriver::cmd_mark_save_stack>},
    {0xFB, run<&ConsoleDriver::cmd_release_save_stack>},
    {0xFC, run<&ConsoleDriver::cmd_empty_save_stack>},
    {0xFD, run<&ConsoleDriver::cmd_select_backend>},
    {0xFE, run<&ConsoleDriver::cmd_box>},
    {0, nullptr},
};

}  // namespace condrv
