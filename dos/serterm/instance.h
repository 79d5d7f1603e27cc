// The terminal on the modeled PC: the one machine type it is built for.
#pragma once

#include "pc/machine.h"
#include "dos/serterm/terminal.h"

namespace serterm {
extern template class Terminal<pc::Machine>;
using PcTerminal = Terminal<pc::Machine>;
}  // namespace serterm
