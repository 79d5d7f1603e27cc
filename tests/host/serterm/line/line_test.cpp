// The lines behind the COM ports: devices, pseudo-terminals, commands.
#include "host/serterm/line/device.h"
#include "host/serterm/line/line.h"
#include "host/serterm/line/line_kinds.h"
#include "host/serterm/line/pty.h"
#include "host/serterm/line/telnet_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/serterm/wait.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using namespace host::serterm;
using Clock = std::chrono::steady_clock;

// Reads from the line until it has want bytes, ends, or the deadline passes;
// at most chunk bytes per read, as a caller with little room would.
std::string read_from(Transport& line, size_t want, size_t chunk = 4096, int deadline_ms = 10000) {
    std::string got;
    // The buffer's size is the room offered to the line, so a small chunk makes the line hand its
    // bytes over in pieces. The last read may take the result past want by up to chunk - 1 bytes.
    std::vector<uint8_t> buf(chunk);
    auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
    // On a timeout the bytes so far are returned without a failure; callers compare the result
    // with what they expected.
    while (got.size() < want && Clock::now() < deadline) {
        ReadResult r = line.read_some(buf);
        if (r.status == ReadStatus::Data) {
            got.append(reinterpret_cast<char*>(buf.data()), r.count);
            // More may be ready already, so it reads again before it waits.
            continue;
        }
        if (r.status == ReadStatus::Closed) break;
        // The wait is cut at 50 ms so that the deadline is looked at again even when the line
        // stays silent.
        wait_for_input(line.fd(), -1, 50);
    }
    return got;
}

// Reads until the line ends (deadline 10 s); returns everything it gave.
std::string read_to_end(Transport& line) {
    // No string reaches SIZE_MAX bytes, so the read stops just for the end of the line or the
    // deadline, and the check below tells which.
    std::string got = read_from(line, SIZE_MAX);
    EXPECT_TRUE(line.closed()) << "line did not end in time";
    return got;
}

// A view, not a copy: the string has to live as long as the span is used. A temporary made in the
// call's own arguments lasts until that statement ends, which is enough for write_all.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(LineFormat, DivisorAndLineControlGiveTermiosSettings) {
    struct Case {
        // The UART's clock gives 115200 divided by this: 12 is 9600, 48 is 2400. Divisor 5 gives
        // 23040, which is 1.2 times 19200 while 38400 is 1.67 times it, so 19200 is the nearer.
        uint16_t divisor;
        // Bits 0-1 are the data bits less five, bit 2 the longer stop, bit 3 parity on, bit 4
        // even, bit 5 fixed parity. 0x1A is 2 + 8 + 0x10: seven bits, even. 0xC3 adds bits 6 and 7
        // to 0x03 and must read the same as 0x03.
        uint8_t lcr;
        const char* summary;
        tcflag_t cflag;
    } cases[] = {
        {12, 0x03, "9600 8N1", CS8},
        {1, 0x03, "115200 8N1", CS8},
        {384, 0x03, "300 8N1", CS8},
        {48, 0x03, "2400 8N1", CS8},
        {5, 0x03, "19200 8N1", CS8},      // 23040: nearest standard speed by ratio
        {1047, 0x03, "110 8N1", CS8},
        {65535, 0x03, "50 8N1", CS8},     // below the slowest speed
        {12, 0x1A, "9600 7E1", CS7 | PARENB},
        {12, 0x0B, "9600 8O1", CS8 | PARENB | PARODD},
        {12, 0x2B, "9600 8M1", CS8 | PARENB | PARODD | CMSPAR},
        {12, 0x3B, "9600 8S1", CS8 | PARENB | CMSPAR},
        {12, 0x07, "9600 8N2", CS8 | CSTOPB},
        {12, 0x00, "9600 5N1", CS5},
        {12, 0xC3, "9600 8N1", CS8},      // break and divisor latch bits are not format
    };
    for (const Case& c : cases) {
        TermiosFormat f;
        std::string error;
        ASSERT_TRUE(termios_format({c.divisor, c.lcr}, f, error)) << error;
        EXPECT_EQ(f.summary, c.summary);
        // Compared whole, so a stray flag fails the test too; the speed is not part of this value.
        EXPECT_EQ(f.cflag, c.cflag) << c.summary;
    }
    TermiosFormat f;
    std::string error;
    // Divisor 0 has to be refused before any speed is worked out, as it would be a division by
    // zero.
    EXPECT_FALSE(termios_format({0, 0x03}, f, error));
    EXPECT_EQ(error, "divisor 0 gives no line speed");
}

TEST(LineFormat, DeviceSettingsAreRawWithTheFormat) {
    // Starts from settings with line editing, echo, signals, CR and LF translation and both kinds
    // of flow control on, so that each one that must go is seen to go.
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ISIG;
    cooked.c_cflag = CS8 | CRTSCTS | HUPCL;
    TermiosFormat f;
    std::string error;
    ASSERT_TRUE(termios_format({48, 0x1E}, f, error));  // 2400 7E2
    termios t = device_termios(cooked, f);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS7));
    // The mask includes flags that must be off as well as on: PARODD and CRTSCTS are missing from
    // the expected value. CLOCAL and CREAD are added, and HUPCL is carried over from the old
    // settings.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL),
              tcflag_t(PARENB | CSTOPB | CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN 1 and VTIME 0 a read is satisfied by the first byte and no timer runs.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetispeed(&t), B2400);
    EXPECT_EQ(cfgetospeed(&t), B2400);
}

TEST(LineAddress, SshUserHostAndPort) {
    // The user ends at the last @, so a@b@host is user a@b on host "host". Brackets keep the
    // colons of an IPv6 address apart from the one before the port. With no port given it is 22.
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        const char* port;
    } cases[] = {
        {"ssh:bbs.example.org", "", "bbs.example.org", "22"},
        {"ssh:me@shell.example.org:2222", "me", "shell.example.org", "2222"},
        {"ssh:a@b@host", "a@b", "host", "22"},
        {"ssh:[::1]:2200", "", "::1", "2200"},
    };
    for (const Case& c : cases) {
        LineAddress a;
        std::string error;
        ASSERT_TRUE(parse_line_address(c.text, a, error)) << c.text << ": " << error;
        EXPECT_EQ(a.kind, "ssh");
        EXPECT_EQ(a.target, c.user);
        EXPECT_EQ(a.network.host, c.host);
        EXPECT_EQ(a.network.port, c.port);
    }
    // Each message begins with the address as it was typed and then a colon, which is why the bare
    // "ssh:" shows two.
    for (auto [text, message] : {std::pair{"ssh:", "ssh:: no host name or address"},
                                 std::pair{"ssh:@host", "ssh:@host: no user name before the @"},
                                 std::pair{"ssh:host:0", "ssh:host:0: port 0 is not from 1 to 65535"}}) {
        LineAddress a;
        std::string error;
        EXPECT_FALSE(parse_line_address(text, a, error)) << text;
        EXPECT_EQ(error, message);
    }
}

TEST(LineAddress, PtyExecAndDevicePaths) {
    LineAddress a;
    std::string error;
    ASSERT_TRUE(parse_line_address("pty", a, error));
    EXPECT_EQ(a.kind, "pty");
    // Text after the prefix is kept whole, blanks included, since it is a shell command.
    ASSERT_TRUE(parse_line_address("exec:cat /etc/motd", a, error));
    EXPECT_EQ(a.kind, "exec");
    EXPECT_EQ(a.target, "cat /etc/motd");
    // No prefix matches a plain path, so it is taken as a device.
    ASSERT_TRUE(parse_line_address("/dev/ttyUSB0", a, error));
    EXPECT_EQ(a.kind, "device");
    EXPECT_EQ(a.target, "/dev/ttyUSB0");
    EXPECT_FALSE(parse_line_address("exec:", a, error));
    EXPECT_EQ(error, "exec: needs a command");
    EXPECT_FALSE(parse_line_address("", a, error));
    // Ports count from 0 here, the same as the ttyS names do.
    EXPECT_EQ(default_device(0), "/dev/ttyS0");
    EXPECT_EQ(default_device(3), "/dev/ttyS3");
}

TEST(LineAddress, NetworkLines) {
    LineAddress a;
    std::string error;
    // The address object is used again for each parse, so these checks also show that the host and
    // port of the line before are replaced.
    ASSERT_TRUE(parse_line_address("tcp:localhost:5000", a, error)) << error;
    EXPECT_EQ(a.kind, "tcp");
    EXPECT_EQ(a.network.host, "localhost");
    EXPECT_EQ(a.network.port, "5000");
    ASSERT_TRUE(parse_line_address("telnet:bbs.example.org", a, error)) << error;
    EXPECT_EQ(a.kind, "telnet");
    EXPECT_EQ(a.network.port, "23") << "telnet's own port by default";
    ASSERT_TRUE(parse_line_address("telnet:[::1]:2323", a, error)) << error;
    EXPECT_EQ(a.network.host, "::1");
    EXPECT_EQ(a.network.port, "2323");
    EXPECT_FALSE(parse_line_address("tcp:localhost", a, error)) << "raw TCP has no port of its own";
    EXPECT_EQ(error, "tcp:localhost: no port: write HOST:PORT");
}

// The table of kinds: each kind's example is read as that kind and nothing
// else, each has a --help row, and a name no kind has opens nothing.
TEST(LineKinds, EachKindsExampleIsReadAsThatKindAndListedInTheHelp) {
    // The help comes from the built program itself, not from the table, so a row missing from its
    // output is noticed. The single quotes keep a build directory with blanks in one word.
    std::string help = test_support::output_of("'" BIN_DIR "/serterm' --help");
    for (const LineKind& kind : line_kinds()) {
        LineAddress a;
        std::string error;
        ASSERT_TRUE(parse_line_address(kind.example, a, error)) << kind.example << ": " << error;
        EXPECT_EQ(a.kind, kind.name) << kind.example;
        // Compares addresses, not contents: the lookup has to return the entry in the table
        // itself, and line_kinds() has to give the same table at each call.
        EXPECT_EQ(find_line_kind(kind.name), &kind);
        // The two blanks on either side make this match a whole column; a usage text that is just
        // part of a longer one would not count.
        EXPECT_NE(help.find("  " + std::string(kind.usage) + "  "), std::string::npos) << kind.usage;
        EXPECT_NE(help.find(std::string(kind.help)), std::string::npos) << kind.help;
    }
    // The kind with an empty prefix is the fallback for text that no other prefix fits. With two
    // of them the choice would depend on their order, and with none a device path could not be
    // read.
    EXPECT_EQ(std::count_if(line_kinds().begin(), line_kinds().end(), [](const LineKind& k) { return k.prefix.empty(); }), 1)
        << "one kind takes any other text";
    std::string error;
    // The address is built by hand, because the parser has no way to produce an unknown kind.
    EXPECT_FALSE(open_line({"no such kind", "x"}, {}, {}, error));
    EXPECT_EQ(error, "no kind of line is called no such kind");
}

// The settings' format in RFC 2217's terms, as a telnet line sends it to a serial-port server.
TEST(ComPortFormat, FromTheDivisorAndLineControl) {
    // Uses the same divisor and line control bits as the termios table. The stop bit flag means
    // one and a half with five data bits, as in 0x04, and two with eight, as in 0x0F. 0x2A is
    // seven bits with fixed parity 1 (mark); 0x3B adds the even bit and becomes space.
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        ComPortFormat want;
    } cases[] = {
        {12, 0x03, {9600, 8, ComPortFormat::none, ComPortFormat::one}},
        {1, 0x1A, {115200, 7, ComPortFormat::even, ComPortFormat::one}},
        {0x30, 0x0F, {2400, 8, ComPortFormat::odd, ComPortFormat::two}},
        {5, 0x04, {19200, 5, ComPortFormat::none, ComPortFormat::one_and_a_half}},  // 23040: the nearest standard speed
        {384, 0x2A, {300, 7, ComPortFormat::mark, ComPortFormat::one}},
        {96, 0x3B, {1200, 8, ComPortFormat::space, ComPortFormat::one}},
    };
    for (const Case& c : cases) {
        ComPortFormat f = com_port_format({c.divisor, c.lcr});
        EXPECT_EQ(f.baud, c.want.baud) << c.divisor;
        // The cast makes a failure print the line control value as a number; a uint8_t would be
        // printed as a character.
        EXPECT_EQ(f.data_size, c.want.data_size) << int(c.lcr);
        EXPECT_EQ(f.parity, c.want.parity) << int(c.lcr);
        EXPECT_EQ(f.stop_size, c.want.stop_size) << int(c.lcr);
    }
}

// A pseudo-terminal pair standing in for a serial device: the slave's path is
// the "device", the master is the far end of the cable.
struct FakeSerial {
    int master = -1, slave = -1;
    std::string path;
    FakeSerial() {
        char name[128];
        // Both ends stay open in the test. Holding the slave keeps the terminal and its settings
        // alive between opens by the code under test, and gives the test a descriptor to inspect
        // them through.
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    // A descriptor that a test has closed itself is set to -1 first; closing -1 just fails and
    // touches nothing else.
    ~FakeSerial() {
        close(master);
        close(slave);
    }
};

TEST(DeviceTransport, TakesTheDeviceRawWithTheRecordsFormatAndPutsItBack) {
    FakeSerial dev;
    termios before{};
    // Taken before the line opens the device, for the comparison after it has been closed.
    ASSERT_EQ(tcgetattr(dev.slave, &before), 0);
    std::string error;
    {
        // The inner block matters: the line is destroyed at its end, and that has to happen before
        // the settings are read again below.
        auto line = DeviceTransport::open(dev.path, {12, 0x1A}, error);
        ASSERT_TRUE(line) << error;
        EXPECT_EQ(line->format().summary, "9600 7E1");
        termios t{};
        // Settings belong to the terminal and not to a descriptor, so what the line set through
        // its own open is visible through dev.slave.
        ASSERT_EQ(tcgetattr(dev.slave, &t), 0);
        // (A pseudo-terminal keeps the speed but forces 8 bits without parity.)
        EXPECT_EQ(cfgetospeed(&t), B9600);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);

        // Bytes both ways, unchanged (CR and LF included).
        std::string from_far = "AT\r\n\x00\xff";
        ASSERT_EQ(write(dev.master, from_far.data(), from_far.size()), ssize_t(from_far.size()));
        EXPECT_EQ(read_from(*line, from_far.size()), from_far);
        ASSERT_TRUE(line->write_all(bytes_of("OK\r\n"), 1000));
        char back[8] = {};
        ASSERT_EQ(read(dev.master, back, 4), 4);
        EXPECT_EQ(std::string(back, 4), "OK\r\n");

        // The program reprograms the UART: the device follows.
        ASSERT_TRUE(line->apply_format({1, 0x03}, error)) << error;
        EXPECT_EQ(line->format().summary, "115200 8N1");
        ASSERT_EQ(tcgetattr(dev.slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), B115200);
        // A format that cannot be set is refused and changes nothing: the summary is still the one
        // from the last good call.
        EXPECT_FALSE(line->apply_format({0, 0x03}, error));
        EXPECT_EQ(line->format().summary, "115200 8N1");

        // A second terminal cannot share the port (not even running as root).
        EXPECT_FALSE(DeviceTransport::open(dev.path, {12, 0x03}, error));
        // The line above is still open here, and that is the whole reason for this failure; the
        // same open succeeds once the block has ended.
        EXPECT_EQ(error, dev.path + " is in use by another program");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(dev.slave, &after), 0);
    // The four flag words are compared one by one, so a failure tells which group was not put
    // back.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(DeviceTransport::open(dev.path, {12, 0x03}, error)) << "released after use: " << error;
}

TEST(DeviceTransport, FailuresAreOneClearLine) {
    std::string error;
    EXPECT_FALSE(DeviceTransport::open("/nonexistent/ttyS9", {12, 3}, error));
    EXPECT_EQ(error, "cannot open /nonexistent/ttyS9: No such file or directory");
    // This path opens without trouble, so the refusal must come from asking whether it is a
    // terminal.
    EXPECT_FALSE(DeviceTransport::open("/dev/null", {12, 3}, error));
    EXPECT_EQ(error, "/dev/null is not a terminal device");
    FakeSerial dev;
    // The device is good and the format is not; the message still starts with the path, so the
    // user knows which line it is about.
    EXPECT_FALSE(DeviceTransport::open(dev.path, {0, 3}, error));
    EXPECT_EQ(error, dev.path + ": divisor 0 gives no line speed");
}

TEST(DeviceTransport, FarEndGoneEndsTheLine) {
    FakeSerial dev;
    std::string error;
    auto line = DeviceTransport::open(dev.path, {1, 3}, error);
    ASSERT_TRUE(line) << error;
    close(dev.master);  // the device goes away under the open line
    // Keeps the destructor from closing this number a second time, when it might already belong to
    // some other file.
    dev.master = -1;
    // What was read does not matter; the call is there to drive the line until it notices the
    // hang-up.
    read_to_end(*line);
    EXPECT_EQ(line->error(), dev.path + ": line hung up");
    EXPECT_EQ(line->state(), "line hung up");
    // Once ended, the line gives -1, which poll ignores, so a loop that still waits on it is not
    // woken again and again.
    EXPECT_EQ(line->fd(), -1);
}

// A device that goes away comes back at the same path (here a link, as udev
// or socat make one), with the speed and format it had last, taken for this
// program alone again; until then each try says why it failed.
TEST(DeviceTransport, GoneDeviceIsOpenedAgainAsItWas) {
    const test_support::ScratchDir scratch{"serterm-reopen"};
    // The two pseudo-terminals may have different paths, so the line is opened by a link whose
    // name stays the same while what it points to changes.
    std::string link = scratch.path + "/ttyUSB0";
    // Held by pointer so that the device can be taken away in the middle of the test.
    auto first = std::make_unique<FakeSerial>();
    ASSERT_EQ(symlink(first->path.c_str(), link.c_str()), 0);
    std::string error;
    auto line = DeviceTransport::open(link, {12, 0x03}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_TRUE(line->can_reopen());
    EXPECT_EQ(line->describe(), link + " 9600 8N1");
    // Changes the format after opening. The reopened line must come back at 115200 and not at the
    // 9600 it was first given.
    ASSERT_TRUE(line->apply_format({1, 0x03}, error)) << error;

    first.reset();  // unplugged: the device and its link go
    unlink(link.c_str());
    read_to_end(*line);
    EXPECT_EQ(line->state(), "line hung up");
    EXPECT_EQ(line->reopen_target(), link);
    // A failed try leaves the line closed but still usable for another try; nothing about the
    // target or the format is lost.
    EXPECT_FALSE(line->reopen(error));
    EXPECT_EQ(error, "cannot open " + link + ": No such file or directory");
    EXPECT_TRUE(line->closed());

    FakeSerial second;  // plugged in again
    ASSERT_EQ(symlink(second.path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(line->reopen(error)) << error;
    EXPECT_FALSE(line->closed());
    // Success has to clear the old hang-up text, or a live line would go on showing the reason for
    // its last end.
    EXPECT_EQ(line->state(), "");
    EXPECT_EQ(line->error(), "");
    EXPECT_EQ(line->describe(), link + " 115200 8N1");
    termios t{};
    ASSERT_EQ(tcgetattr(second.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(DeviceTransport::open(link, {12, 0x03}, error)) << "taken for this program alone again";
    std::string hello = "back again";
    ASSERT_EQ(write(second.master, hello.data(), hello.size()), ssize_t(hello.size()));
    EXPECT_EQ(read_from(*line, hello.size()), hello);
    // Closes the line while its device still exists. Left to the end of the scope, second would go
    // first, as it was declared later.
    line.reset();
    unlink(link.c_str());
}

TEST(PtyTransport, FarEndPassesBytesUnchangedAndMayComeAndGo) {
    std::string error;
    auto line = PtyTransport::open(error);
    ASSERT_TRUE(line) << error;
    struct stat st{};
    // The path the line reports must be a real character device that another program can open.
    ASSERT_EQ(stat(line->far_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(line->name(), "pty " + line->far_path());
    // The second visit shows that the first one's leaving did no lasting harm to the line.
    for (int visit = 0; visit < 2; ++visit) {
        // O_NOCTTY keeps this terminal from becoming the test's controlling terminal.
        int far = open(line->far_path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(far, 0);
        // Bytes that a terminal in its usual mode would change or act on: CR and LF would be
        // translated, ^C would raise a signal and DEL would erase.
        std::string msg = "hello\r\n\x03\x7f";
        ASSERT_EQ(write(far, msg.data(), msg.size()), ssize_t(msg.size()));
        EXPECT_EQ(read_from(*line, msg.size()), msg);
        ASSERT_TRUE(line->write_all(bytes_of("\x1b[A\r"), 1000));
        char back[4];
        ASSERT_EQ(read(far, back, 4), 4);
        EXPECT_EQ(std::string(back, 4), "\x1b[A\r");
        close(far);
        // The far side leaving is not the end of the line, and does not wake the loop.
        WakeReasons w = wait_for_input(line->fd(), -1, 20);
        EXPECT_TRUE(w.timeout);
        // Empty and not Closed: with no one at the far end the line is just silent, and the caller
        // must not treat it as ended.
        EXPECT_EQ(line->read_some(std::span<uint8_t>(reinterpret_cast<uint8_t*>(back), 4)).status, ReadStatus::Empty);
    }
}

ExecOptions exec_options() {
    ExecOptions o;
    // Finds the compiled description for the tests; commands started with these options can then
    // run with TERM set to serterm.
    o.terminfo_dir = find_terminfo_dir();
    return o;
}

// Returns null on failure after noting the error. It cannot use an assertion that returns, because
// it has a result to give, so callers that use the line check it themselves.
std::unique_ptr<ExecTransport> start(const std::string& command, const ExecOptions& o = exec_options()) {
    std::string error;
    auto line = ExecTransport::start(command, o, error);
    EXPECT_TRUE(line) << error;
    return line;
}

TEST(ExecTransport, CatEchoesEveryByteBack) {
    // The command's terminal set raw first, so bytes pass unchanged; "R" says when.
    auto line = start("stty raw -echo && printf R && exec cat");
    ASSERT_TRUE(line);
    // Waits until stty has run. Bytes sent earlier would meet a terminal that still echoes and
    // translates, and the comparison would fail.
    ASSERT_EQ(read_from(*line, 1), "R");
    std::mt19937 rng(8);
    std::string sent(64 * 1024, '\0');
    for (char& c : sent) c = static_cast<char>(rng());
    std::string got;
    // Write and read in turns so neither direction's buffer stays full.
    for (size_t i = 0; i < sent.size(); i += 1024) {
        // Turns of 1024 bytes keep the test from blocking: writing all 64 KiB first could fill
        // both directions while cat waits for someone to read.
        ASSERT_TRUE(line->write_all(bytes_of(sent.substr(i, 1024)), 5000));
        // Asks for what is still owed up to the end of this piece. At i = 2048 with 2048 bytes
        // back that is 1024; if an earlier read came up short, the rest is asked for here. Cat
        // returns no more than it was sent, so the subtraction does not go below zero.
        got += read_from(*line, i + 1024 - got.size());
    }
    ASSERT_EQ(got.size(), sent.size());
    // Compared as a truth value so that a failure does not print 64 KiB of random bytes.
    EXPECT_TRUE(got == sent);
}

TEST(ExecTransport, SlowReaderGetsEveryByteOfAMegabyteInOrder) {
    const test_support::ScratchDir scratch{"serterm-line"};
    std::string file = scratch.path + "/big";
    std::mt19937 rng(1);
    std::string data(1 << 20, '\0');
    // Random bytes make a lost or swapped piece visible, which a repeated pattern might hide.
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(file, std::ios::binary) << data;

    auto line = start("stty raw -echo && exec cat " + file);
    ASSERT_TRUE(line);
    // Small reads with pauses: the command is held up meanwhile, nothing is dropped.
    std::string got;
    // A megabyte in reads of at most 700 bytes takes at least 1498 of them.
    std::vector<uint8_t> buf(700);
    auto deadline = Clock::now() + std::chrono::seconds(60);
    int reads = 0;
    while (!line->closed() && Clock::now() < deadline) {
        ReadResult r = line->read_some(buf);
        if (r.status == ReadStatus::Data) {
            got.append(reinterpret_cast<char*>(buf.data()), r.count);
            // A pause after each 200 reads with data, so at least seven in all. Meanwhile the
            // terminal's buffer can fill, and the command has to wait in its write.
            if (++reads % 200 == 0) poll(nullptr, 0, 5);
        } else if (r.status == ReadStatus::Empty) {
            wait_for_input(line->fd(), -1, 100);
        }
    }
    std::remove(file.c_str());
    // Tells a timeout from lost data: if the 60 seconds ran out, the sizes below would say nothing
    // useful.
    ASSERT_TRUE(line->closed()) << "still open after " << got.size() << " bytes";
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    // Present once the command has been collected. It is a raw wait status, hence WEXITSTATUS on
    // the next line.
    ASSERT_TRUE(line->exit_status());
    EXPECT_EQ(WEXITSTATUS(*line->exit_status()), 0);
}

TEST(ExecTransport, CommandEndingIsReportedWithItsStatus) {
    struct Case {
        // The $$ in the third command is the shell's own process id, so it kills itself and the
        // end is reported as a signal. 127 is the shell's status for a command it cannot find, so
        // even that case is a started line that ends and not a failed start.
        const char* command;
        const char* error;
    } cases[] = {
        {"true", "exec:true: command ended with status 0"},
        {"exit 3", "exec:exit 3: command ended with status 3"},
        {"kill -9 $$", "exec:kill -9 $$: command ended by signal 9"},
        {"nonexistent-command-here", "exec:nonexistent-command-here: command ended with status 127"},
    };
    for (const Case& c : cases) {
        auto line = start(c.command);
        ASSERT_TRUE(line);
        read_to_end(*line);
        EXPECT_EQ(line->error(), c.error);
        EXPECT_TRUE(wait_for_input(line->fd(), -1, 0).timeout) << "a closed line must not wake the loop";
    }
}

TEST(ExecTransport, OutputBeforeTheEndIsNotLost) {
    auto line = start("printf 'last words'");
    ASSERT_TRUE(line);
    // The command may be gone before the first read. Its output has to be handed up before the
    // line reports its end.
    EXPECT_EQ(read_to_end(*line), "last words");
}

TEST(ExecTransport, CommandSeesOurTerminalDescriptionAndScreenSize) {
    ExecOptions o = exec_options();
    ASSERT_FALSE(o.terminfo_dir.empty()) << "compiled description not found next to the test program";
    // The user's own COLORTERM (truecolor, say) promises more than this screen has.
    setenv("COLORTERM", "truecolor", 1);
    // The bars mark where each value ends, so an empty one would show. The size from stty follows
    // the last bar.
    auto line = start("printf '%s|%s|%s|%s|' \"$TERM\" \"$TERMINFO\" \"$LC_ALL\" \"$COLORTERM\"; stty size", o);
    // The command has its own copy of the environment by now, so removing the variable here cannot
    // change what it prints.
    unsetenv("COLORTERM");
    ASSERT_TRUE(line);
    // The blank-separated size is rows then columns. The line ends in CR LF because the terminal
    // turns the command's LF into both.
    EXPECT_EQ(read_to_end(*line), "serterm|" + o.terminfo_dir + "|C|serterm|24 80\r\n");
    EXPECT_EQ(start("true", o)->term(), "serterm");

    // curses-style output through the description: cursor placement as the driver reads it.
    line = start("tput cup 4 9; tput kcud1; tput khome || printf none", o);
    // tput counts from 0 and the sequence from 1, so row 4, column 9 becomes 5;10. The description
    // has no Home key, so the last tput fails and the shell prints "none".
    EXPECT_EQ(read_to_end(*line), "\x1b[5;10H\x1b[Bnone");
}

TEST(ExecTransport, WithoutTheCompiledDescriptionTermIsAnsiSys) {
    ExecOptions o;
    o.terminfo_dir = "/nonexistent";
    // Without a colon the form ${TERMINFO-unset} gives "unset" just for a variable that does not
    // exist; an empty TERMINFO would print as nothing.
    auto line = start("printf '%s|%s' \"$TERM\" \"${TERMINFO-unset}\"", o);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->term(), "ansi.sys");
    EXPECT_EQ(read_to_end(*line), "ansi.sys|unset");
}

TEST(ExecTransport, TerminalIsSetUpForThisScreen) {
    // Tabs become blanks, LF becomes CR LF, erase is ^H (what Backspace sends).
    auto line = start("printf 'a\\tb\\n'; stty -a | grep -o '; erase = [^;]*'");
    ASSERT_TRUE(line);
    // After the a the next tab stop is column 8, so the tab becomes seven blanks.
    EXPECT_EQ(read_to_end(*line), "a       b\r\n; erase = ^H\r\n");
}

// True while the process exists and is not a zombie (an orphan's zombie may
// wait for a reaper that never comes where the tests run).
bool running(pid_t pid) {
    // The second field of this file is the program's name in parentheses, and it may hold blanks
    // or parentheses of its own. Searching for the last one finds the field's end; the state
    // letter is two characters further on.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    // A process that no longer exists has no such file, so the text is empty and nothing is found:
    // not running. Z is a zombie and X a dead process.
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

// The process ids a command printed, one per line, before "ready".
std::vector<pid_t> pids_from(Transport& line) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // These commands go on sleeping after they print, so the end of the line cannot be waited for.
    // Short reads of 20 ms are joined until the word has arrived, even if it came in pieces.
    while (got.find("ready") == std::string::npos && !line.closed() && Clock::now() < deadline)
        got += read_from(line, SIZE_MAX, 4096, 20);
    std::vector<pid_t> pids;
    std::istringstream in(got);
    // The extraction skips blanks, CR and LF alike, so the terminal's CR LF needs no care.
    for (std::string word; in >> word && word != "ready";) pids.push_back(static_cast<pid_t>(std::stol(word)));
    return pids;
}

// Destroying the line (F10, the program ending) ends the command and
// everything it started, however they treat SIGHUP and whatever process group
// they are in; nothing is left running.
TEST(ExecTransport, DestroyingTheLineEndsTheWholeSession) {
    // $! is the last background job and $$ the shell, whose id stays the same through exec. "set
    // -m" gives each job its own process group, so a signal to the shell's group does not reach
    // it. A stopped job does not act on SIGHUP until it is continued.
    struct Case {
        const char* what;
        const char* command;
    } cases[] = {
        {"plain command", "echo $$; echo ready; exec sleep 1000"},
        {"SIGHUP ignored, background job in the same group",
         "trap '' HUP; sleep 1000 & echo $!; echo $$; echo ready; exec sleep 1001"},
        {"SIGHUP ignored, background job in a group of its own (job control)",
         "set -m; trap '' HUP; sleep 1000 & echo $!; echo $$; echo ready; exec sleep 1001"},
        {"shell gone at once, job left in a group of its own",
         "set -m; trap '' HUP; sleep 1000 & echo $!; echo ready; exec sh -c 'trap \"exit 0\" HUP; sleep 1001'"},
        {"stopped job", "set -m; sleep 1000 & kill -STOP $!; echo $!; echo $$; echo ready; exec sleep 1001"},
    };
    for (const Case& c : cases) {
        auto line = start(c.command);
        ASSERT_TRUE(line);
        std::vector<pid_t> pids = pids_from(*line);
        ASSERT_FALSE(pids.empty()) << c.what;
        // Without this the check after the reset would also pass for processes that had never run.
        for (pid_t pid : pids) EXPECT_TRUE(running(pid)) << c.what << ": " << pid << " before";
        auto t0 = Clock::now();
        // The step under test: the destructor has to end the session and return with nothing left
        // running.
        line.reset();
        // The commands sleep for 1000 s: ending them must not wait for that.
        // The bound leaves room for a machine loaded by a parallel test run.
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10)) << c.what;
        for (pid_t pid : pids) {
            EXPECT_FALSE(running(pid)) << c.what << ": " << pid << " left running";
            // Clean-up for a failed run, so that sleepers do not stay on the machine for a quarter
            // of an hour.
            if (running(pid)) kill(pid, SIGKILL);
        }
        // The session must also be struck off the list kept for the case of a signal, or a later
        // one could hit process ids that have been given to others.
        EXPECT_EQ(RemoteSession::noted_count(), 0) << c.what;
    }
}

// A signal that ends the program ends the remote command's session first,
// however its processes treat SIGHUP, and still ends the program with that signal.
TEST(ExecTransport, SignalThatEndsTheProgramEndsTheSession) {
    // Each of these ends a program by default. The list goes beyond the usual three so that the
    // less common ones are covered too.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGXCPU}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        // The signal has to kill a whole program, so a child plays that part and the test survives
        // to look at the result.
        pid_t program = fork();
        if (program == 0) {
            close(report[0]);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDERR_FILENO);  // "serterm: ended by ..."
            std::string error;
            auto line = ExecTransport::start("set -m; trap '' HUP; sleep 1000 & echo $!; echo $$; echo ready; exec sleep 1001",
                                        exec_options(), error);
            // _exit leaves at once, without running the test framework's own exit work a second
            // time in the child. The two codes tell a failed start from a failed report.
            if (!line) _exit(90);
            std::string pids;
            for (pid_t pid : pids_from(*line)) pids += std::to_string(pid) + " ";
            if (write(report[1], pids.data(), pids.size()) != static_cast<ssize_t>(pids.size())) _exit(91);
            close(report[1]);
            // Stays alive with the line open until the signal comes; the line's destructor is not
            // reached in the normal way.
            for (;;) pause();
        }
        // The parent's copy of the write end has to go, or the read below could not see the end of
        // the pipe.
        close(report[1]);
        std::string got;
        char buf[64];
        pollfd p{report[0], POLLIN, 0};
        // Ends when the pipe is finished, when a read fails, or when nothing arrives for 15
        // seconds, which is longer than the 10 the child allows itself to collect the ids.
        for (ssize_t n; poll(&p, 1, 15000) == 1 && (n = read(report[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        close(report[0]);
        std::vector<pid_t> pids;
        std::istringstream in(got);
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        // Done before the assertion, because that returns from the test and would leave the child
        // waiting forever.
        if (pids.size() != 2u) kill(program, SIGKILL);
        ASSERT_EQ(pids.size(), 2u) << strsignal(sig) << ": " << got;
        kill(program, sig);
        // If the deadline passes this stays 0, which reads as a normal exit, so the check for the
        // signal fails as it should.
        int st = 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (waitpid(program, &st, WNOHANG) != program && Clock::now() < deadline) poll(nullptr, 0, 5);
        // The program must die by the very signal it was sent and not exit with a code, so that
        // its parent sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << strsignal(sig) << ": status " << st;
        for (pid_t pid : pids) {
            EXPECT_FALSE(running(pid)) << strsignal(sig) << ": " << pid << " left running";
            if (running(pid)) kill(pid, SIGKILL);
        }
    }
}

// When the command ends, what it left running in its session goes with it.
TEST(ExecTransport, CommandEndingEndsWhatItLeftRunning) {
    // The job ignores SIGHUP, has a group of its own and holds none of the terminal's streams. So
    // the line can end while the job lives on, and ending it takes a deliberate step.
    auto line = start("trap '' HUP; set -m; sleep 1000 < /dev/null > /dev/null 2>&1 & echo $!; echo ready");
    ASSERT_TRUE(line);
    std::vector<pid_t> pids = pids_from(*line);
    ASSERT_EQ(pids.size(), 1u);
    // The line is ended but not destroyed, so it is the command's own end that has to clear away
    // the job.
    read_to_end(*line);
    EXPECT_EQ(line->error(), line->name() + ": command ended with status 0");
    EXPECT_FALSE(running(pids[0])) << "the background job outlived the command";
    if (running(pids[0])) kill(pids[0], SIGKILL);
}

TEST(OpenLine, ChoosesTheLineByItsAddress) {
    std::string error;
    auto pty = open_line({"pty", {}}, {}, {}, error);
    ASSERT_TRUE(pty) << error;
    // The cast gives null for any other type, so this checks which class was made and not just
    // that something was.
    EXPECT_TRUE(dynamic_cast<PtyTransport*>(&pty->transport()));
    EXPECT_EQ(pty->describe(), "pty " + pty->far_path());
    // Neither a pseudo-terminal nor a command can be opened again; the device line above is the
    // one that can.
    EXPECT_FALSE(pty->can_reopen());
    auto exec = open_line({"exec", "true"}, {}, exec_options(), error);
    ASSERT_TRUE(exec) << error;
    EXPECT_TRUE(dynamic_cast<ExecTransport*>(&exec->transport()));
    EXPECT_EQ(exec->describe(), "exec:true");
    EXPECT_FALSE(exec->can_reopen());
    EXPECT_FALSE(open_line({"device", "/dev/null"}, {}, {}, error));
}

TEST(TerminalDescription, FoundNextToAnInstalledProgram) {
    const test_support::ScratchDir scratch{"serterm-prefix"};
    std::string prefix = scratch.path;
    // An empty file is enough, since the search asks whether the entry exists. Entries are kept in
    // a directory named by their first letter, here s.
    ASSERT_EQ(std::system(("mkdir -p " + prefix + "/bin " + prefix + "/share/serkit/terminfo/s && touch " + prefix +
                           "/share/serkit/terminfo/s/serterm")
                              .c_str()),
              0);
    // The search starts from the program's path, leaves bin and looks under share. The program
    // file itself is not made here, so the path alone decides.
    EXPECT_EQ(find_terminfo_dir(prefix + "/bin/serterm"), prefix + "/share/serkit/terminfo");
}

TEST(TerminalDescription, CompiledEntryDescribesTheDriver) {
    std::string dir = find_terminfo_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(terminfo_entry_exists(dir, "serterm"));
    auto run = [&](const std::string& args) {
        // LINES and COLUMNS would override the size in the description, so they are taken out. The
        // streams are pointed away from the terminal the tests run in, and error text is dropped
        // because the status says enough.
        std::string cmd = "env -u LINES -u COLUMNS TERMINFO='" + dir + "' tput -T serterm " + args + " </dev/null 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int st = pclose(p);
        // tput fails for a capability the entry does not have. The marker keeps that apart from
        // one that is there and prints nothing.
        return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? out : "<absent>";
    };
    EXPECT_EQ(run("cup 4 9"), "\x1b[5;10H");
    EXPECT_EQ(run("kcuu1"), "\x1b[A");
    EXPECT_EQ(run("kcud1"), "\x1b[B");
    EXPECT_EQ(run("kcuf1"), "\x1b[C");
    EXPECT_EQ(run("kcub1"), "\x1b[D");
    EXPECT_EQ(run("kbs"), "\b");
    EXPECT_EQ(run("setaf 1"), "\x1b[31m");
    EXPECT_EQ(run("clear"), "\x1b[2J");
    EXPECT_EQ(run("lines"), "24\n");
    EXPECT_EQ(run("cols"), "80\n");
    // The other extended keys send bytes that printable keys send too: not described.
    for (const char* cap : {"khome", "kend", "kpp", "knp", "kich1", "kdch1", "kf1", "kf9", "ed", "ht", "xenl"})
        EXPECT_EQ(run(cap), "<absent>") << cap;
}

}  // namespace

namespace {

// A curses menu run as the remote host: the Down key serterm sends must move
// the selection (a description with DOS key codes has it cancel the menu),
// and everything drawn must be the driver's own text-mode commands.
TEST(TerminalDescription, CursesMenuFollowsTheCursorKeysAndDrawsWithDriverCommands) {
    if (access("/usr/bin/dialog", X_OK) != 0) GTEST_SKIP() << "dialog is not installed";
    const test_support::ScratchDir scratch{"serterm-menu"};
    std::string result = scratch.path + "/choice";
    // The choice is written to descriptor 3, which goes to the file, so the drawing on the
    // terminal and the answer do not mix.
    auto line = start("dialog --output-fd 3 --menu Pick 12 40 3 1 one 2 two 3 three 3>" + result);
    ASSERT_TRUE(line);
    // The menu does not end by itself, so this read is expected to run into its short deadline;
    // the loop below goes on if the drawing was slow.
    std::string screen = read_from(*line, SIZE_MAX, 4096, 300);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // "three" is the last item, so once it has come the items before it have been drawn too.
    while (screen.find("three") == std::string::npos && !line->closed() && Clock::now() < deadline)
        screen += read_from(*line, SIZE_MAX, 4096, 100);
    ASSERT_NE(screen.find("three"), std::string::npos) << "menu not drawn";
    ASSERT_TRUE(line->write_all(bytes_of("\x1b[B"), 1000));
    // Gives dialog time to take the cursor key as a key of its own before Enter follows.
    poll(nullptr, 0, 100);
    ASSERT_TRUE(line->write_all(bytes_of("\r"), 1000));
    // Collects the rest of the drawing as well, so the check of the sequences covers the whole run
    // from first to last byte.
    screen += read_to_end(*line);
    std::ifstream in(result);
    std::string choice((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(result.c_str());
    // The first item is selected at the start, so one step down gives 2. A 1 would mean the key
    // was ignored, and an empty answer that the menu was cancelled.
    EXPECT_EQ(choice, "2");

    // Every escape sequence is ESC [ parameters and a final the driver's text mode knows.
    const std::string known = "ABCDHJKfmsuhln";
    for (size_t i = screen.find('\x1b'); i != std::string::npos; i = screen.find('\x1b', i + 1)) {
        ASSERT_LT(i + 1, screen.size());
        ASSERT_EQ(screen[i + 1], '[') << "not a CSI sequence at " << i;
        // Skips the parameters to reach the final letter: in ESC [ 5 ; 1 0 H with ESC at i, the
        // search starts at the 5 and stops at i + 6, the H.
        size_t f = screen.find_first_not_of("0123456789;?=", i + 2);
        ASSERT_NE(f, std::string::npos);
        // The message shows the whole sequence, from ESC to its final, so f - i + 1 characters:
        // seven in that example.
        EXPECT_NE(known.find(screen[f]), std::string::npos) << "unknown final " << screen[f] << " in "
                                                              << screen.substr(i, f - i + 1);
    }
}

}  // namespace
