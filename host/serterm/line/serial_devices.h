// The serial devices of the machine, for `serterm --list`.
#pragma once

#include <string>
#include <vector>

namespace host::serterm {

// One line per device, in this order: each link in DEV/serial/by-id (the
// names udev gives USB adapters, stable across replugging) as
// "LINK -> TARGET", TARGET resolved to its device path; then the devices
// DEV/ttyS*, DEV/ttyUSB* and DEV/ttyACM* that exist, in the order of their
// numbers. A ttyS device whose port the kernel found no UART behind (its
// type in SYS/ttySN/type is 0) is left out: the kernel makes those nodes for
// every port it could have. dev and sys are /dev and /sys/class/tty but for tests.
std::vector<std::string> list_serial_devices(const std::string& dev = "/dev", const std::string& sys = "/sys/class/tty");

}  // namespace host::serterm
