// The terminal built for the modeled PC.
#include "serterm/instance.h"

#include "serterm/main_loop.ipp"
#include "serterm/serial.ipp"

namespace serterm {
template class Terminal<pc::Machine>;
}
