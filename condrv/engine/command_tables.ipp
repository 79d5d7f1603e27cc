// The two command tables. Each is searched from its first row; a row with code
// 0 ends it. Codes without a row are drawn as characters by the parser.
#pragma once

#include "condrv/driver/console_driver.h"

namespace condrv {

// Looked up on the final byte of a text-mode sequence.
template <class Pc>
    requires platform::ConsolePc<Pc>
const typename ConsoleDriver<Pc>::CommandRow ConsoleDriver<Pc>::text_command_table[] = {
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
    {0xEB, &ConsoleDriver::cmd_set_param_mode},
    {0xEC, &ConsoleDriver::cmd_save_param_mode},
    {0xED, &ConsoleDriver::cmd_restore_param_mode},
    {0xFD, &ConsoleDriver::cmd_select_backend},
    {0, nullptr},
};

}  // namespace condrv
