/*
 * Takes a terminal device over, sets it raw at the wanted speed and format, and puts its first
 * settings back when it lets go. Opening and reopening both go through take(), which stores the
 * descriptor, the original settings and the format only after every checked step has succeeded. A
 * later format change starts from the settings then in force, so the stored originals remain the
 * ones give_back() restores.
 */
#include "host/serterm/line/device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/serterm/line/device_speed.h"

namespace host::serterm {

namespace {
std::string errno_text(int err) { return std::strerror(err); }
}  // namespace

termios device_termios(const termios& original, const TermiosFormat& format) {
    termios t = original;
    cfmakeraw(&t);
    // The format's bits are ORed in next, so the old size, stop, parity and flow bits must be
    // cleared first: CS7 ORed onto CS8 would still be CS8.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= format.cflag | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, format.speed);
    cfsetospeed(&t, format.speed);
    return t;
}

std::unique_ptr<DeviceTransport> DeviceTransport::open(const std::string& path, LineFormat format, std::string& error) {
    std::unique_ptr<DeviceTransport> line(new DeviceTransport);
    if (!line->take(path, format, error)) return nullptr;
    line->name_ = path;
    return line;
}

bool DeviceTransport::take(const std::string& path, LineFormat format, std::string& error) {
    TermiosFormat tf;
    if (!termios_format(format, tf, error)) {
        error = path + ": " + error;
        return false;
    }
    // Non-blocking also keeps the open itself from waiting for a carrier, since CLOCAL is set only
    // later.
    UniqueFd owned(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!owned.valid()) {
        error = errno == EBUSY ? path + " is in use by another program" : "cannot open " + path + ": " + errno_text(errno);
        return false;
    }
    int fd = owned.get();
    auto fail = [&](std::string text) {
        error = std::move(text);
        return false;
    };
    if (!isatty(fd)) return fail(path + " is not a terminal device");
    // The lock belongs to this open descriptor, so closing it on a later failure gives the lock up
    // too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? path + " is in use by another program"
                                         : "cannot lock " + path + ": " + errno_text(errno));
    termios original{};
    if (tcgetattr(fd, &original) != 0) return fail("cannot read the settings of " + path + ": " + errno_text(errno));
    termios t = device_termios(original, tf);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail("cannot set up " + path + ": " + errno_text(errno));
    if (tf.custom && !set_device_speed(fd, tf.bps))
        return fail(path + " does not take " + std::to_string(tf.bps) + " bits per second: " + errno_text(errno));
    // Other openers (not running as root) are turned away from now on.
    ioctl(fd, TIOCEXCL);
    // Bytes that arrived before the line was taken are not part of the session.
    tcflush(fd, TCIFLUSH);

    fd_ = std::move(owned);
    original_ = original;
    format_ = tf;
    line_format_ = format;
    return true;
}

bool DeviceTransport::reopen(std::string& why) {
    if (!closed_) return true;
    // The old descriptor goes first: its lock and exclusive mode could turn away this object's own
    // new open. If take() then fails, fd_ is empty and the next try has nothing to give back.
    give_back();
    if (!take(name_, line_format_, why)) return false;
    reopened();
    return true;
}

bool DeviceTransport::apply_format(LineFormat format, std::string& error) {
    TermiosFormat tf;
    if (!termios_format(format, tf, error)) return false;
    if (closed_) {
        // Gone for now: the device takes this format when it is opened again.
        format_ = tf;
        line_format_ = format;
        return true;
    }
    termios now{};
    if (tcgetattr(fd(), &now) != 0) {
        error = name_ + ": the line is closed";
        return false;
    }
    termios t = device_termios(now, tf);
    if (tcsetattr(fd(), TCSANOW, &t) != 0) {  // at once, as a UART changes speed
        error = "cannot set up " + name_ + ": " + errno_text(errno);
        return false;
    }
    if (tf.custom && !set_device_speed(fd(), tf.bps)) {
        // The text is built before the old settings go back, since that call may change errno.
        error = name_ + " does not take " + std::to_string(tf.bps) + " bits per second: " + errno_text(errno);
        tcsetattr(fd(), TCSANOW, &now);
        return false;
    }
    format_ = tf;
    line_format_ = format;
    return true;
}

void DeviceTransport::give_back() {
    if (fd_.valid()) {
        ioctl(fd(), TIOCNXCL);
        // Only an interrupted call is repeated; any other error, as from a device that has gone,
        // ends the loop.
        while (tcsetattr(fd(), TCSANOW, &original_) != 0 && errno == EINTR) {
        }
    }
    fd_.reset();
}

DeviceTransport::~DeviceTransport() { give_back(); }

}  // namespace host::serterm
