// serterm's Linux host around the modeled PC: a command's output reaches the
// console whole however fast it comes, a refused port and a line that cannot
// be opened end the program with the framing undone, F10 typed on the
// keyboard ends it with status 0, and during a flood every byte reaches the
// console once and in order while keys still go out. A line of the test's own
// (FakeLine) shows what the host asks of any line: its address and format at
// opening, bytes both ways, the UART's new formats, and its end report; and
// why the host stops (F10, the keyboard gone). The window title, a line that
// comes back (reconnect), and when the screen is drawn: an echo at once after
// a quiet spell, a batch only whole.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/far_end.h"

namespace {

namespace fs = std::filesystem;
using host::serterm::HostOptions;
using host::serterm::LineAddress;
using host::serterm::StepResult;
using host::serterm::TerminalHost;
using test_support::HostRig;

TEST_F(HostRig, EveryByteOfAFastCommandReachesTheConsole) {
    settings(std::string("\x00\x01\x00\x03", 4));
    const int lines = 20000;
    std::string body;
    for (int i = 1; i <= lines; ++i) body += "line " + std::to_string(i) + " of the big file, all of it shown\n";
    std::ofstream(dir / "big.txt", std::ios::binary) << body;
    options.lines[0] = LineAddress{"exec", "cat '" + (dir / "big.txt").string() + "'"};

    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    EXPECT_FALSE(fs::exists(dir / "TEMPFILE.VXO"));
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }));
    // The line's terminal turns each newline into CR LF.
    EXPECT_EQ(h.bytes_from_line(), body.size() + lines);
    EXPECT_EQ(h.bytes_to_uart(), h.bytes_from_line());
    EXPECT_EQ(h.bytes_displayed(), h.bytes_from_line());
    EXPECT_EQ(h.machine().uart(0).overruns(), 0u);
    EXPECT_EQ(row(h.machine(), 22), "line 20000 of the big file, all of it shown");
    EXPECT_EQ(row(h.machine(), 24), "[F10] to exit.");
    EXPECT_EQ(h.line_report(), "") << "the command ended with status 0";

    type("\x1b[21~");
    ASSERT_EQ(step_until_stopped(h), StepResult::program_ended);
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_FALSE(h.terminal().installed());
}

TEST_F(HostRig, KeysReachTheRemoteAndItsAnswerTheScreen) {
    options.lines[0] = LineAddress{"exec", "stty -echo; echo ready; od -An -c"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "ready"; }, std::chrono::seconds(10)));
    type("k\x1b[A\x1b[H\x04\x04");  // k, Up, Home, then end of file for od
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }, std::chrono::seconds(10)));
    EXPECT_EQ(row(h.machine(), 1), "   k 033   [   A   g");
}

TEST_F(HostRig, RefusedPortEndsAtStartWithTheReason) {
    settings(std::string("\x05\x0C\x00\x03", 4));
    TerminalHost h(options);
    std::string error;
    EXPECT_FALSE(h.start(error));
    EXPECT_NE(error.find("port index 5"), std::string::npos) << error;
    EXPECT_EQ(h.exit_code(), 1);
    EXPECT_FALSE(fs::exists(dir / "TEMPFILE.VXO"));
}

// The user's own terminal as the line would take F10 with the other keys,
// so nothing could end the program: it is refused, by any name it has.
TEST_F(HostRig, UsersTerminalIsRefusedAsTheLine) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_path = ptsname(master);
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const std::string refused = ": the terminal serterm draws on and reads keys from cannot be its line too";
    struct Case {
        std::string path;
        bool keyboard_on_it;  // the keyboard is the pseudo-terminal; else only the screen
    } cases[] = {
        {"/dev/tty", false},
        {slave_path, true},
        {slave_path, false},
        {"/proc/self/fd/" + std::to_string(slave), true},
    };
    for (const Case& c : cases) {
        HostOptions o = options;
        o.lines[0] = LineAddress{"device", c.path};
        (c.keyboard_on_it ? o.key_fd : o.screen_fd) = slave;
        TerminalHost h(o);
        std::string error;
        EXPECT_FALSE(h.start(error)) << c.path;
        EXPECT_EQ(error, "serterm: COM1: " + c.path + refused) << c.path;
        EXPECT_EQ(h.exit_code(), 1) << c.path;
    }
    close(slave);
    close(master);
}

TEST_F(HostRig, LineThatCannotOpenUndoesTheHook) {
    options.lines[1] = LineAddress{"device", (dir / "no-such-device").string()};
    settings(std::string("\x01\x0C\x00\x03", 4));
    TerminalHost h(options);
    std::string error;
    EXPECT_FALSE(h.start(error));
    EXPECT_EQ(error.rfind("serterm: COM2: ", 0), 0u) << error;
    EXPECT_EQ(h.exit_code(), 1);
    EXPECT_FALSE(h.terminal().installed());
    EXPECT_EQ(h.machine().interrupt_vector(0x0B), 0u);
    EXPECT_EQ(h.machine().in8(0x21) & 0x08, 0x08);
}

TEST_F(HostRig, ScreenIsDrawnAtMostOncePerFrameDuringAFlood) {
    options.lines[0] = LineAddress{"exec", "yes 'a line that keeps on coming' | head -n 30000"};
    int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(null_fd, 0);
    options.screen_fd = null_fd;
    options.frame = std::chrono::milliseconds(16);
    TerminalHost h(options);
    h.set_host_size(80, 25);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(h.bytes_displayed(), 30000u * 29) << "27 characters, CR and LF";
    EXPECT_LE(h.screen_draws(), static_cast<uint64_t>(ms / 16 + 2)) << ms << " ms";
    close(null_fd);
}

// Every byte the far end of a pty line sends, all 256 values in a random
// order, reaches DOS function 02h exactly once and in order while the line is
// kept full; a key typed in the middle of it goes out before the flood is over.
TEST_F(HostRig, FloodReachesTheConsoleWholeAndInOrderWhileKeysGoOut) {
    options.lines[0] = LineAddress{"pty", ""};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    int far = open(h.far_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(far, 0) << h.far_path();

    // What DOS hands to INT 29h, recorded by a routine hooked there in the
    // driver's place.
    struct Recorder {
        pc::Machine* m;
        std::vector<uint8_t> bytes;
    } rec{&h.machine(), {}};
    const uint16_t seg = 0x5000;
    ASSERT_TRUE(h.machine().install_native(
        seg, 0, [](void* r) { auto* p = static_cast<Recorder*>(r); p->bytes.push_back(p->m->registers().al()); },
        &rec));
    h.machine().set_interrupt_vector(0x29, seg, 0);

    std::vector<uint8_t> sent(300000);
    std::mt19937 rng(7);
    for (uint8_t& b : sent) b = static_cast<uint8_t>(rng());
    size_t written = 0;
    uint64_t displayed_when_key_came = 0;
    bool typed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (written < sent.size() || !h.drained() || displayed_when_key_came == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << rec.bytes.size() << " of " << sent.size() << " bytes displayed";
        if (written < sent.size()) {
            ssize_t n = write(far, sent.data() + written, sent.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
        }
        if (!typed && written > sent.size() / 3) {
            type("k");
            typed = true;
        }
        ASSERT_EQ(h.step(1), StepResult::running);
        char got = 0;
        if (typed && displayed_when_key_came == 0 && read(far, &got, 1) == 1) {
            EXPECT_EQ(got, 'k');
            displayed_when_key_came = h.bytes_displayed();
        }
    }
    EXPECT_EQ(rec.bytes.size(), sent.size());
    EXPECT_TRUE(rec.bytes == sent) << "bytes lost, repeated or out of order";
    EXPECT_EQ(h.bytes_to_uart(), sent.size());
    EXPECT_EQ(h.machine().uart(0).overruns(), 0u) << "a byte was offered to a UART that still held one";
    EXPECT_LT(displayed_when_key_came, sent.size()) << "the key waited for the flood to end";
    close(far);
}

// A line of the test's own: a socket pair whose far end the test holds. It
// notes the formats it is told to take and says how it ended in its own words.
class FakeLine : public test_support::SocketTransport {
public:
    explicit FakeLine(int& far_end) : SocketTransport(far_end, "fake") {}
    std::string far_path() const override { return "the fake's far end"; }
    bool apply_format(host::serterm::LineFormat f, std::string&) override {
        formats.push_back(f);
        return true;
    }
    std::string end_report() const override { return closed() ? "the fake line was cut" : ""; }
    void apply_modem_control(uint8_t mcr) override { modem_controls.push_back(mcr); }
    void apply_text_area(uint16_t cols, uint16_t rows) override { text_areas.emplace_back(cols, rows); }
    std::string describe() const override { return "fake 1200 7E1"; }
    // Comes back, on a new socket pair whose far end goes to far_end, once plugged_in is set.
    bool can_reopen() const override { return reopenable; }
    bool reopen(std::string& why) override {
        ++reopen_tries;
        if (!plugged_in) {
            why = "not there";
            return false;
        }
        connect(*far_end_);
        reopened();
        return true;
    }
    std::string reopen_target() const override { return "the fake's socket"; }
    std::vector<host::serterm::LineFormat> formats;
    std::vector<uint8_t> modem_controls;
    std::vector<std::pair<uint16_t, uint16_t>> text_areas;
    bool reopenable = false, plugged_in = false;
    int reopen_tries = 0;
    int* far_end_ = nullptr;
};

class FakeLineRig : public HostRig {
protected:
    // Starts h drawing into a screen of 80 x 25 that goes nowhere.
    void start_drawing(TerminalHost& h) {
        h.set_host_size(80, 25);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
    }
    void SetUp() override {
        HostRig::SetUp();
        null_fd = open("/dev/null", O_WRONLY);
        options.screen_fd = null_fd;
        options.open_line = [this](const LineAddress& address, host::serterm::LineFormat format,
                                   const host::serterm::ExecOptions&, std::string&) {
            if (far >= 0) close(far);
            opened = address;
            opened_format = format;
            auto line = std::make_unique<FakeLine>(far);
            line->far_end_ = &far;
            fake = line.get();
            return std::make_unique<host::serterm::Line>(std::move(line));
        };
    }
    void TearDown() override {
        if (far >= 0) close(far);
        close(null_fd);
        HostRig::TearDown();
    }
    void send(std::string_view s) { ASSERT_EQ(write(far, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string received() {
        char buf[256];
        ssize_t n = read(far, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    int far = -1;
    int null_fd = -1;
    FakeLine* fake = nullptr;
    LineAddress opened;
    host::serterm::LineFormat opened_format;
};

TEST_F(FakeLineRig, PortsLineIsOpenedWithItsAddressAndFormat) {
    settings(std::string("\x01\x30\x00\x03", 4));  // COM2, 2400 bits per second
    options.lines[1] = LineAddress{"exec", "the remote"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    EXPECT_EQ(opened.kind, "exec");
    EXPECT_EQ(opened.target, "the remote");
    EXPECT_EQ(opened_format.divisor, 0x30);
    EXPECT_EQ(opened_format.line_control, 0x03);
    EXPECT_EQ(h.far_path(), "the fake's far end");

    // Without --comN a port uses its default device.
    settings(std::string("\x02\x0C\x00\x03", 4));
    TerminalHost h3(options);
    ASSERT_TRUE(h3.start(error)) << error;
    EXPECT_EQ(opened.kind, "device");
    EXPECT_EQ(opened.target, "/dev/ttyS2");
}

TEST_F(FakeLineRig, BytesGoBothWaysAndTheLinesEndIsToldAfterF10) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    send("hello from the far end");
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "hello from the far end"; }));
    type("k\x1b[A");
    std::string got;
    ASSERT_TRUE(step_until(h, [&] { return (got += received()) == "k\x1b[A"; })) << got;

    close(far);  // the line is cut: the screen stays until F10
    far = -1;
    ASSERT_TRUE(step_until(h, [&] { return !h.line_open(); }));
    EXPECT_EQ(h.step(20), StepResult::running);
    type("\x1b[21~");
    ASSERT_EQ(step_until_stopped(h), StepResult::program_ended);
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_EQ(h.line_report(), "the fake line was cut");
    EXPECT_EQ(h.step(0), StepResult::program_ended) << "once stopped it says so again";
}

// The program reprograms the UART's speed and data format as a DOS program
// does (divisor latch open, divisor, latch closed with the new format): the
// line is told once the latch is closed again, not halfway through.
TEST_F(FakeLineRig, UartFormatChangesReachTheLine) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_NE(fake, nullptr);
    pc::Machine& m = h.machine();
    m.out8(0x3FB, 0x83);  // divisor latch open
    m.out8(0x3F8, 0x01);  // 115200 bits per second
    m.out8(0x3F9, 0x00);
    h.step(0);
    EXPECT_TRUE(fake->formats.empty()) << "told while the latch is open";
    m.out8(0x3FB, 0x1A);  // 7 data bits, even parity, latch closed
    h.step(0);
    ASSERT_EQ(fake->formats.size(), 1u);
    EXPECT_EQ(fake->formats[0].divisor, 1);
    EXPECT_EQ(fake->formats[0].line_control, 0x1A);
    h.step(0);
    EXPECT_EQ(fake->formats.size(), 1u) << "told again without a change";
}

// The line hears how the modem control lines stand once it is open, then each
// change of them, and each change of the text area's size.
TEST_F(FakeLineRig, ModemControlAndTextAreaReachTheLine) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_NE(fake, nullptr);
    pc::Machine& m = h.machine();
    ASSERT_EQ(fake->modem_controls.size(), 1u);
    uint8_t at_start = fake->modem_controls[0];
    EXPECT_EQ(at_start, m.uart(0).modem_control());
    m.out8(0x3FC, static_cast<uint8_t>(at_start | 0x03));  // DTR and RTS raised
    h.step(0);
    h.step(0);
    EXPECT_EQ(fake->modem_controls, (std::vector<uint8_t>{at_start, static_cast<uint8_t>(at_start | 0x03)}));
    EXPECT_TRUE(fake->text_areas.empty()) << "the text area has not changed";
    m.set_bios_data_byte(0x84, 42);  // 43 rows: 42 above the status line
    h.step(0);
    h.step(0);
    EXPECT_EQ(fake->text_areas, (std::vector<std::pair<uint16_t, uint16_t>>{{80, 42}}));
}

TEST_F(FakeLineRig, KeyboardGoneStopsTheHostWithStatusOne) {
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    close(keys[1]);
    keys[1] = -1;
    ASSERT_EQ(step_until_stopped(h, std::chrono::seconds(10)), StepResult::keyboard_gone);
    EXPECT_EQ(h.exit_code(), 1);
    EXPECT_FALSE(h.terminal().installed());
    EXPECT_EQ(h.line_report(), "") << "the line is still open";
}

// The window title names the port and the line as it describes itself, with
// the status line first when the window hides it, and says when the line ends.
TEST_F(FakeLineRig, WindowTitleSaysWhatTheLineIsAndWhatBecameOfIt) {
    TerminalHost h(options);
    start_drawing(h);
    ASSERT_TRUE(step_until(h, [&] { return h.title_sent() == "COM1 fake 1200 7E1"; })) << h.title_sent();
    h.set_host_size(80, 24);  // one row short: the status line goes into the title
    ASSERT_TRUE(step_until(h, [&] { return h.title_sent() == "[F10] to exit. - COM1 fake 1200 7E1"; }))
        << h.title_sent();
    close(far);
    far = -1;
    ASSERT_TRUE(step_until(h, [&] { return h.title_sent() == "[F10] to exit. - COM1 fake 1200 7E1: line hung up"; }))
        << h.title_sent();
    EXPECT_EQ(h.line_state(), "line hung up");
}

// A serial-port server that agrees to take the speed changes what the line
// is: the title says so at once, not at the next resize.
TEST_F(HostRig, TitleFollowsTheSpeedASerialPortServerTakes) {
    test_support::FarEnd server;
    std::string error;
    LineAddress address;
    ASSERT_TRUE(host::serterm::parse_line_address("telnet:127.0.0.1:" + server.port, address, error)) << error;
    options.lines[0] = address;
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.screen_fd = null_fd;
    TerminalHost h(options);
    h.set_host_size(80, 25);
    ASSERT_TRUE(h.start(error)) << error;
    server.accept_it();
    std::string name = "COM1 telnet:127.0.0.1:" + server.port;
    EXPECT_TRUE(step_until(h, [&] { return h.title_sent() == name; }, std::chrono::seconds(10))) << h.title_sent();
    const uint8_t do_com_port[] = {255, 253, 44};
    ASSERT_EQ(write(server.fd, do_com_port, sizeof do_com_port), 3);
    EXPECT_TRUE(step_until(h, [&] { return h.title_sent() == name + " 9600 8N1"; }, std::chrono::seconds(10)))
        << h.title_sent();
    close(null_fd);
}

// With reconnect, a line that goes away is tried again until it comes back;
// the program goes on meanwhile, the title says it waits, and once back the
// line has the UART's format of that moment and carries bytes both ways.
TEST_F(FakeLineRig, LineThatGoesAwayIsOpenedAgainWhenItComesBack) {
    options.reconnect = true;
    options.reconnect_interval = std::chrono::milliseconds(20);
    TerminalHost h(options);
    start_drawing(h);
    fake->reopenable = true;
    send("before ");
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "before"; }));

    close(far);  // unplugged
    far = -1;
    ASSERT_TRUE(step_until(h, [&] { return fake->reopen_tries >= 3; }));
    EXPECT_EQ(h.line_state(), "waiting for the fake's socket");
    EXPECT_EQ(h.title_sent(), "COM1 fake 1200 7E1: waiting for the fake's socket");
    EXPECT_EQ(h.step(0), StepResult::running);
    pc::Machine& m = h.machine();
    m.out8(0x3FB, 0x83);  // the program changes the speed meanwhile: 57600
    m.out8(0x3F8, 0x02);
    m.out8(0x3F9, 0x00);
    m.out8(0x3FB, 0x03);
    fake->formats.clear();

    fake->plugged_in = true;  // back
    ASSERT_TRUE(step_until(h, [&] { return h.line_open(); }));
    EXPECT_EQ(h.reconnects(), 1u);
    ASSERT_FALSE(fake->formats.empty());
    EXPECT_EQ(fake->formats.back().divisor, 2);
    ASSERT_TRUE(step_until(h, [&] { return h.title_sent() == "COM1 fake 1200 7E1"; })) << h.title_sent();
    send("after");
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "before after"; })) << row(h.machine(), 0);
    type("k");
    std::string got;
    ASSERT_TRUE(step_until(h, [&] { return (got += received()) == "k"; })) << got;
}

// A line that comes back and ends again at once, however it ends (its far
// end gone, or closed before a byte), is tried again no more often than
// reconnect_interval says, not as fast as the loop runs.
TEST_F(FakeLineRig, LineThatEndsAsSoonAsItComesBackIsTriedAtTheIntervalOnly) {
    options.reconnect = true;
    options.reconnect_interval = std::chrono::milliseconds(100);
    TerminalHost h(options);
    start_drawing(h);
    fake->reopenable = fake->plugged_in = true;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        if (far >= 0) {
            if (h.reconnects() % 2) send("x");  // one end comes after a byte, the next without any
            close(far);
            far = -1;
        }
        ASSERT_EQ(h.step(10), StepResult::running);
    }
    EXPECT_GE(h.reconnects(), 3u);
    EXPECT_LE(h.reconnects(), 11u) << "tries in one second at an interval of 100 ms";
}

// A key's echo after a quiet spell is drawn as soon as it has been read, not
// a frame later (the frame here is long, so that waiting for it would show);
// a draw that changes nothing (the key's own pass) does not start a frame.
TEST_F(FakeLineRig, EchoAfterAQuietSpellIsDrawnWithoutWaitingForAFrame) {
    options.frame = std::chrono::milliseconds(300);
    TerminalHost h(options);
    start_drawing(h);
    for (int i = 0; i < 3; ++i) h.step(0);
    for (int round = 0; round < 3; ++round) {
        poll(nullptr, 0, 350);  // a quiet spell
        h.step(0);
        uint64_t draws = h.screen_draws();
        type("k");
        std::string got;
        ASSERT_TRUE(step_until(h, [&] { return (got += received()) == "k"; })) << got;
        auto echoed = std::chrono::steady_clock::now();
        send("k");
        while (h.screen_draws() == draws && std::chrono::steady_clock::now() - echoed < std::chrono::seconds(2)) h.step(0);
        auto waited = std::chrono::steady_clock::now() - echoed;
        EXPECT_EQ(h.screen_draws(), draws + 1);
        EXPECT_LT(waited, std::chrono::milliseconds(150)) << "the echo waited for a frame";
        EXPECT_EQ(row(h.machine(), 0), std::string(static_cast<size_t>(round + 1), 'k'));
    }
}

// What comes in one write after a quiet spell (a pop-up, drawn by the remote
// in one go) is drawn once, whole: never after only some of its bursts have
// reached the screen.
TEST_F(FakeLineRig, BatchAfterAQuietSpellIsDrawnOnlyWhole) {
    TerminalHost h(options);
    start_drawing(h);
    for (int i = 0; i < 3; ++i) h.step(0);
    for (int round = 0; round < 5; ++round) {
        std::string popup;
        for (int r = 0; r < 12; ++r)
            popup += "\x1b[" + std::to_string(r + 5) + ";20H" + std::string(40, static_cast<char>('a' + r + round));
        ASSERT_GT(popup.size(), 2 * TerminalHost::burst_bytes);
        poll(nullptr, 0, 40);  // longer than a frame: a quiet spell
        h.step(0);
        uint64_t draws = h.screen_draws(), shown = h.bytes_displayed();
        send(popup);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (h.bytes_displayed() < shown + popup.size() && std::chrono::steady_clock::now() < deadline) {
            h.step(0);
            if (h.screen_draws() != draws) {
                ASSERT_EQ(h.bytes_displayed(), shown + popup.size()) << "drawn half way, round " << round;
            }
        }
        ASSERT_EQ(h.bytes_displayed(), shown + popup.size());
        if (h.screen_draws() == draws) h.step(0);
        EXPECT_EQ(h.screen_draws(), draws + 1) << "round " << round;
    }
}

// F10 typed while a remote floods the line ends the program at once, the line still open.
TEST_F(HostRig, F10EndsTheProgramDuringAFlood) {
    options.lines[0] = LineAddress{"exec", "exec yes flooding the line"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return h.bytes_displayed() > 200000; }));
    type("\x1b[21~");
    uint64_t before = h.bytes_displayed();
    ASSERT_EQ(step_until_stopped(h, std::chrono::seconds(10)), StepResult::program_ended);
    EXPECT_EQ(h.exit_code(), 0);
    EXPECT_TRUE(h.line_open()) << "the flood was still going";
    EXPECT_LT(h.bytes_displayed() - before, 1000000u) << "F10 waited behind the flood";
}

// A device line on a pseudo-terminal, which has no modem lines: the title
// says so once the device has been asked, the line keys and breaks fail
// nothing, and bytes still pass both ways.
TEST_F(HostRig, DeviceWithoutModemLinesSaysSoAndGoesOn) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string slave_path = ttyname(slave);
    close(slave);  // the line opens it itself
    fcntl(master, F_SETFL, O_NONBLOCK);
    options.lines[0] = LineAddress{"device", slave_path};
    options.break_length = std::chrono::milliseconds(20);
    options.pulse = std::chrono::milliseconds(20);
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return h.title().ends_with(" (no modem lines)"); }, std::chrono::seconds(10)))
        << h.title();
    EXPECT_EQ(h.title(), "COM1 " + slave_path + " 9600 8N1 (no modem lines)");
    type("\x1d" "d\x1dr\x1d" "b\x1dp" "ok");
    std::string got;
    ASSERT_TRUE(step_until(h, [&] {
        char buf[16];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= 2;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(got, "ok");
    EXPECT_TRUE(h.line_open());
    close(master);
}

}  // namespace
