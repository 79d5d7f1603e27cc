// Speeds a terminal device runs at that termios has no code for: set and read
// in bits per second through termios2 and BOTHER, which Linux's serial drivers
// (and pseudo-terminals) take for any speed.
#pragma once

#include <cstdint>

namespace host::serterm {

// Sets the device's input and output speed to bps, leaving its other settings.
// False, with errno set, when the device refuses it.
bool set_device_speed(int fd, uint32_t bps);
// The device's output speed in bits per second; 0 when it cannot be read.
uint32_t device_speed(int fd);

}  // namespace host::serterm
