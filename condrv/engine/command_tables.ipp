// The two command tables. Each is searched from its first row; a row with code
// 0 ends it. Codes without a row are drawn as characters by the parser.
#pragma once

#include "condrv/driver/console_driver.h"

namespace condrv {

// Looked up on the final byte of a text-mode sequence.
template <class Pc>
    requires platform::ConsolePc<Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::text_command_table[] = {
    {'A', &ConsoleDriver::cmd_cursor_up},
    {'B', &ConsoleDriver::cmd_cursor_down},
    {'C', &ConsoleDriver::cmd_cursor_right},
    {'D', &ConsoleDriver::cmd_cursor_left},
    {'H', &ConsoleDriver::cmd_cursor_position},
    {'J', &ConsoleDriver::cmd_erase_display},
    {'K', &ConsoleDriver::cmd_erase_line},
    {'R', &ConsoleDriver::cmd_ignore},
    {'f', &ConsoleDriver::cmd_cursor_position},
    {'m', &ConsoleDriver::cmd_set_attributes},
    {'s', &ConsoleDriver::cmd_save_cursor},
    {'u', &ConsoleDriver::cmd_restore_cursor},
    {'h', &ConsoleDriver::cmd_set_mode},
    {'l', &ConsoleDriver::cmd_reset_mode},
    {'n', &ConsoleDriver::cmd_status_report},
    {'p', &ConsoleDriver::cmd_define_key},
    {0xEB, &ConsoleDriver::cmd_set_param_mode},
    {0xEC, &ConsoleDriver::cmd_save_param_mode},
    {0xED, &ConsoleDriver::cmd_restore_param_mode},
    {0xFD, &ConsoleDriver::cmd_select_backend},
    {0, nullptr},
};

// Looked up on the command byte of a binary-mode sequence, in ascending order of code.
template <class Pc>
    requires platform::ConsolePc<Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::binary_command_table[] = {
    {0xDD, &ConsoleDriver::cmd_reserve_bottom_line},
    {0xDE, &ConsoleDriver::cmd_release_bottom_line},
    {0xDF, &ConsoleDriver::cmd_copy_region},
    {0xE0, &ConsoleDriver::cmd_move_region},
    {0xE1, &ConsoleDriver::cmd_save_region},
    {0xE2, &ConsoleDriver::cmd_restore_region},
    {0xE3, &ConsoleDriver::cmd_replay_string},
    {0xE4, &ConsoleDriver::cmd_record_string},
    {0xE5, &ConsoleDriver::cmd_fill_rect},
    {0xE6, &ConsoleDriver::cmd_recolor_rect},
    {0xE7, &ConsoleDriver::cmd_fill_chars},
    {0xE8, &ConsoleDriver::cmd_vline},
    {0xE9, &ConsoleDriver::cmd_hline},
    {0xEA, &ConsoleDriver::cmd_repeat_char},
    {0xEB, &ConsoleDriver::cmd_set_param_mode},
    {0xEC, &ConsoleDriver::cmd_save_param_mode},
    {0xED, &ConsoleDriver::cmd_restore_param_mode},
    {0xEE, &ConsoleDriver::cmd_set_attr},
    {0xEF, &ConsoleDriver::cmd_set_cursor},
    {0xF0, &ConsoleDriver::cmd_step_up},
    {0xF1, &ConsoleDriver::cmd_step_down},
    {0xF2, &ConsoleDriver::cmd_step_left},
    {0xF3, &ConsoleDriver::cmd_step_right},
    {0xF4, &ConsoleDriver::cmd_clear_screen},
    {0xF5, &ConsoleDriver::erase_to_end_of_line},
    {0xF6, &ConsoleDriver::cmd_save_slot},
    {0xF7, &ConsoleDriver::cmd_restore_slot},
    {0xF8, &ConsoleDriver::cmd_scroll_up},
    {0xF9, &ConsoleDriver::cmd_scroll_down},
    {0xFA, &ConsoleDriver::cmd_mark_save_stack},
    {0xFB, &ConsoleDriver::cmd_release_save_stack},
    {0xFC, &ConsoleDriver::cmd_empty_save_stack},
    {0xFD, &ConsoleDriver::cmd_select_backend},
    {0xFE, &ConsoleDriver::cmd_box},
    {0, nullptr},
};

}  // namespace condrv
