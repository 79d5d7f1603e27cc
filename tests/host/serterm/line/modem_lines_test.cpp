// A device's modem lines as serterm works them: through a fake of the
// ioctls, what reaches the device when the UART's DTR, RTS and break bit
// change, and how the inputs come back; on a real pseudo-terminal, that
// having none is said once and nothing fails.
#include "host/serterm/line/modem_lines.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pc/uart.h"

namespace {

using namespace host::serterm;
using namespace pc::uart;
using Clock = DeviceModemLines::Clock;
using std::chrono::milliseconds;

struct FakePins : ModemPins {
    int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;  // what the kernel gave at open
    int get_error = 0;
    std::vector<std::string>* calls;
    explicit FakePins(std::vector<std::string>* c) : calls(c) {}
    bool get(int& tiocm) override {
        calls->push_back("get");
        if (get_error) {
            errno = get_error;
            return false;
        }
        tiocm = lines;
        return true;
    }
    bool set(int tiocm, bool on) override {
        calls->push_back(std::string(on ? "raise" : "lower") + (tiocm == TIOCM_DTR ? " DTR" : tiocm == TIOCM_RTS ? " RTS" : " ?"));
        lines = on ? lines | tiocm : lines & ~tiocm;
        return true;
    }
    bool set_break(bool on) override {
        calls->push_back(on ? "break on" : "break off");
        return true;
    }
};

TEST(ModemLines, OnlyChangesAfterOpenReachTheDevice) {
    std::vector<std::string> calls;
    auto pins = std::make_unique<FakePins>(&calls);
    FakePins* fake = pins.get();
    DeviceModemLines lines(std::move(pins), milliseconds(50));
    lines.apply_modem_control(mcr_out2);  // the program's start: OUT2 only, DTR and RTS left as they are
    EXPECT_EQ(fake->lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    lines.apply_modem_control(mcr_out2 | mcr_dtr);  // DTR up
    lines.apply_modem_control(mcr_out2 | mcr_dtr | mcr_out1);  // nothing the device carries
    lines.apply_modem_control(mcr_out2 | mcr_rts);  // DTR down, RTS up
    lines.apply_modem_control(mcr_out2);
    lines.apply_break(true);
    lines.apply_break(true);
    lines.apply_break(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"raise DTR", "lower DTR", "raise RTS", "lower RTS", "break on", "break off"}));
}

TEST(ModemLines, InputsAreReadNoOftenerThanTheIntervalAndCountChanges) {
    std::vector<std::string> calls;
    auto pins = std::make_unique<FakePins>(&calls);
    FakePins* fake = pins.get();
    DeviceModemLines lines(std::move(pins), milliseconds(50));
    Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(lines.reported());
    EXPECT_EQ(lines.poll_due_ms(t0), 0);
    lines.poll(t0);
    EXPECT_TRUE(lines.reported());
    EXPECT_EQ(lines.inputs(), msr_cts | msr_dsr);
    EXPECT_EQ(lines.changes(), 1u);
    fake->lines |= TIOCM_CAR | TIOCM_RNG;
    lines.poll(t0 + milliseconds(10));
    EXPECT_EQ(calls.size(), 1u) << "not read again within the interval";
    EXPECT_EQ(lines.poll_due_ms(t0 + milliseconds(10)), 40);
    lines.poll(t0 + milliseconds(50));
    EXPECT_EQ(lines.inputs(), msr_cts | msr_dsr | msr_dcd | msr_ri);
    EXPECT_EQ(lines.changes(), 2u);
    lines.poll(t0 + milliseconds(100));
    EXPECT_EQ(lines.changes(), 2u) << "the same lines are no change";
    EXPECT_EQ(modem_input_names(lines.inputs()), "DCD DSR CTS RI");
    EXPECT_EQ(modem_input_names(0), "");

    fake->get_error = EIO;  // a device going away is the line's to tell
    lines.poll(t0 + milliseconds(150));
    EXPECT_FALSE(lines.none());
    fake->get_error = ENOTTY;
    lines.poll(t0 + milliseconds(200));
    EXPECT_TRUE(lines.none());
    EXPECT_EQ(lines.poll_due_ms(t0 + milliseconds(300)), -1) << "a device with none is not asked again";
}

TEST(ModemLines, PseudoTerminalHasNoneAndNothingFails) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    for (int fd : {master, slave}) {
        DeviceModemLines lines(device_modem_pins(fd), milliseconds(10));
        lines.apply_modem_control(0);
        lines.apply_modem_control(mcr_dtr | mcr_rts);
        lines.poll(Clock::now());
        EXPECT_TRUE(lines.none()) << "fd " << fd;
        EXPECT_EQ(lines.changes(), 1u);
        lines.apply_break(true);
        lines.apply_break(false);
    }
    close(master);
    close(slave);
}

}  // namespace
