// The console driver on the modeled PC: the one machine type it is built for.
#pragma once

#include "dos/condrv/driver/console_driver.h"
#include "pc/machine.h"

namespace condrv {
extern template class ConsoleDriver<pc::Machine>;
using PcConsoleDriver = ConsoleDriver<pc::Machine>;
}  // namespace condrv
