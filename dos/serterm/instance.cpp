// The terminal built for the modeled PC.
#include "dos/serterm/instance.h"

#include "dos/serterm/main_loop.ipp"
#include "dos/serterm/serial.ipp"

namespace serterm {
template class Terminal<pc::Machine>;
}
