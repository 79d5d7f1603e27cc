// What a PC must offer for the serial terminal to run on it: the keyboard BIOS
// it reads keys from, the I/O ports of its UART and interrupt controller, and
// the processor and memory its receive handler is placed in.
#pragma once

#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/processor.h"

namespace platform {

template <class T>
concept TerminalPc = KeyboardServices<T> && ProcessorServices<T> && PortServices<T>;

}  // namespace platform
