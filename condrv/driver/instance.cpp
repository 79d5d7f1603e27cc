// The console driver built for the modeled PC.
//
// The definitions come before instance.h: the command tables are checked while
// this file compiles, and the compiler reads a table's values only where the
// instantiation has not yet been declared extern.
#include "condrv/driver/frame.ipp"
#include "condrv/driver/key_table.ipp"
#include "condrv/driver/keyboard.ipp"

#include "condrv/engine/binary_commands.ipp"
#include "condrv/engine/command_tables.ipp"
#include "condrv/engine/drawing.ipp"
#include "condrv/engine/parser.ipp"
#include "condrv/engine/save_stack.ipp"
#include "condrv/engine/screen.ipp"
#include "condrv/engine/stored_string.ipp"
#include "condrv/engine/text_commands.ipp"

#include "condrv/driver/instance.h"

namespace condrv {
template class ConsoleDriver<pc::Machine>;
}
