// The console driver built for the modeled PC.
//
// The definitions come before instance.h: the command tables are checked while
// this file compiles, and the compiler reads a table's values only where the
// instantiation has not yet been declared extern.
#include "dos/condrv/driver/frame.ipp"
#include "dos/condrv/driver/key_table.ipp"
#include "dos/condrv/driver/keyboard.ipp"

#include "dos/condrv/engine/binary_commands.ipp"
#include "dos/condrv/engine/command_tables.ipp"
#include "dos/condrv/engine/drawing.ipp"
#include "dos/condrv/engine/parser.ipp"
#include "dos/condrv/engine/save_stack.ipp"
#include "dos/condrv/engine/screen.ipp"
#include "dos/condrv/engine/stored_string.ipp"
#include "dos/condrv/engine/text_commands.ipp"

#include "dos/condrv/driver/instance.h"

namespace condrv {
template class ConsoleDriver<pc::Machine>;
}
