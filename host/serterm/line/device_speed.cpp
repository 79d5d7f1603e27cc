// termios2 lives in the kernel's headers, which clash with the C library's
// <termios.h>: this file includes only the kernel's.
#include "host/serterm/line/device_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace host::serterm {

bool set_device_speed(int fd, uint32_t bps) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = bps;
    t.c_ospeed = bps;
    int r;
    do {
        r = ioctl(fd, TCSETS2, &t);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

uint32_t device_speed(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace host::serterm
