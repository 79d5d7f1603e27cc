// serterm's network lines against real peers started on loopback ports: a
// raw TCP server (tests/host/serterm/peers/tcp_peer.py), Debian's telnet server
// run on one accepted connection (peers/accept_exec.py, as inetd would), and
// ser2net serving one end of a socat pseudo-terminal pair with RFC 2217. The
// terminal runs in-process (TerminalHost), so each check reads the modeled
// screen's cells: what the remote host drew, in which cell and colour.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/serterm/session_files.h"
#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/loopback.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::serterm::LineAddress;
using host::serterm::StepResult;
using host::serterm::TerminalHost;
using test_support::free_port;
using test_support::listening;
using test_support::Peer;
using test_support::all_glyphs;
using test_support::expect_all_glyphs;
using test_support::poll_until;
using test_support::slurp;

const std::string peers = SOURCE_DIR "/tests/host/serterm/peers/";

class NetworkLines : public test_support::HostRig {
protected:
    // The port a peer wrote once it listens (deadline 10 s); empty if it never did.
    std::string port_in(const std::string& name) {
        std::string p;
        poll_until([&] { return !(p = slurp(dir / name)).empty(); }, 10000);
        while (!p.empty() && p.back() == '\n') p.pop_back();
        return p;
    }
};

TEST_F(NetworkLines, RawTcpCarriesAMegabyteOfEveryByteAndTypedKeysInOrder) {
    // 1 MiB of every byte value in turn (ESC is never followed by '[', so
    // nothing in it is a command), then a screen the test knows.
    std::string stream;
    for (int i = 0; i < 4096; ++i)
        for (int v = 0; v < 256; ++v) stream += static_cast<char>(v);
    std::string known = "\x1b[0m\x1b[2J\x1b[H";
    for (int r = 0; r < 24; ++r) known += "\x1b[" + std::to_string(r + 1) + ";1Hknown row " + std::to_string(r);
    known += "\x1b[1;37;41m\x1b[24;60Hthe end";
    stream += known;
    std::ofstream(dir / "send.bin", std::ios::binary) << stream;
    Peer server;
    ASSERT_TRUE(server.start({"python3", peers + "tcp_peer.py", (dir / "port").string(), (dir / "send.bin").string(),
                              (dir / "recv.bin").string()}));
    std::string port = port_in("port");
    ASSERT_FALSE(port.empty());
    options.lines[0] = LineAddress{"tcp", {}, {"127.0.0.1", port}};
    std::string error;
    auto log = host::serterm::LineLog::open((dir / "line.log").string(), false, error);
    ASSERT_TRUE(log) << error;
    options.log = log.get();

    TerminalHost h(options);
    ASSERT_TRUE(h.start(error)) << error;
    EXPECT_EQ(h.title(), "COM1 tcp:127.0.0.1:" + port);
    // Keys typed while the flood comes in, each byte value a key can send
    // that the terminal passes on as it is.
    std::string typed;
    for (int v = 0x20; v < 0x7F; ++v) typed += static_cast<char>(v);
    typed += "\r\t\x08";
    type(typed);
    ASSERT_TRUE(step_until(h, [&] { return h.bytes_from_line() == stream.size() && h.drained(); }));
    EXPECT_EQ(h.bytes_to_uart(), stream.size());
    EXPECT_EQ(h.bytes_displayed(), stream.size());
    EXPECT_EQ(h.machine().uart(0).overruns(), 0u);
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row(h.machine(), static_cast<uint8_t>(r)), "known row " + std::to_string(r));
    EXPECT_EQ(row(h.machine(), 23), "known row 23" + std::string(47, ' ') + "the end");
    EXPECT_EQ(h.machine().cell(0, 23, 60).attr, 0x4F);
    EXPECT_EQ(row(h.machine(), 24), "[F10] to exit.");
    std::string got;
    ASSERT_TRUE(step_until(h, [&] { return (got = slurp(dir / "recv.bin")).size() >= typed.size(); }, 10s)) << got;
    EXPECT_EQ(got, typed) << "every key, in order, unchanged";
    press_f10(h);
    EXPECT_EQ(h.line_report(), "") << "the line was still open";
    EXPECT_TRUE(slurp(dir / "line.log") == stream) << "the log holds every byte received, as it came";
}

TEST_F(NetworkLines, RawTcpOverIPv6) {
    std::ofstream(dir / "send.bin", std::ios::binary) << "over IPv6";
    Peer server;
    ASSERT_TRUE(server.start({"python3", peers + "tcp_peer.py", (dir / "port").string(), (dir / "send.bin").string(),
                              (dir / "recv.bin").string(), "--family", "6"}));
    std::string port = port_in("port");
    if (port.empty()) GTEST_SKIP() << "no IPv6 loopback address here";
    options.lines[0] = LineAddress{"tcp", {}, {"::1", port}};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "over IPv6"; }, 10s)) << screen(h.machine());
    press_f10(h);
}

TEST_F(NetworkLines, TelnetServerSeesOurTerminalAndDrawsEveryByte) {
    if (!fs::exists("/usr/sbin/telnetd")) GTEST_SKIP() << "inetutils-telnetd is not installed (scripts/setup.sh)";
    std::ofstream(dir / "glyphs.bin", std::ios::binary) << all_glyphs(10);
    // What the server runs in place of a login: its terminal type and size,
    // coloured text, every byte value (the terminal raw, so that the bytes go
    // out unchanged), then one typed line back in hex.
    // telnetd may start it before the window size has arrived (the client
    // sends it only once asked, and telnetd asks as it starts the program),
    // so it waits for the size, 5 s at most.
    std::ofstream(dir / "remote.sh") << "#!/bin/sh\n"
                                     << "i=0; while [ \"$(stty size)\" = '0 0' ] && [ $i -lt 50 ]; do\n"
                                     << "  sleep 0.1; i=$((i + 1)); done\n"
                                     << "printf 'TERM=%s\\r\\n' \"$TERM\"\n"
                                     << "printf 'SIZE=%s\\r\\n' \"$(stty size)\"\n"
                                     << "printf 'USER=%s\\r\\n' \"$(id -un)\"\n"
                                     << "printf '\\033[1;33;44mCOLOURED\\033[0m\\r\\n'\n"
                                     << "stty raw -echo; cat '" << (dir / "glyphs.bin").string() << "'; stty sane\n"
                                     << "printf 'TYPE: '\n"
                                     << "read -r line\n"
                                     << "printf 'HEX=%s\\r\\n' \"$(printf %s \"$line\" | od -An -tx1 | tr -d ' \\n')\"\n"
                                     << "exec cat > /dev/null\n";
    chmod((dir / "remote.sh").c_str(), 0755);
    // Run as root (as CI does), the server drops to nobody once it has its connection.
    std::vector<std::string> argv = {"python3", peers + "accept_exec.py", (dir / "port").string()};
    bool as_nobody = geteuid() == 0 && test_support::run("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1") == 0;
    if (as_nobody) {
        chmod(dir.c_str(), 0755);
        chmod((dir / "glyphs.bin").c_str(), 0644);
        argv.insert(argv.end(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    argv.insert(argv.end(), {"/usr/sbin/telnetd", "--no-hostinfo", "-E", (dir / "remote.sh").string()});
    Peer server;
    ASSERT_TRUE(server.start(argv, (dir / "telnetd.log").string()));
    std::string port = port_in("port");
    ASSERT_FALSE(port.empty());
    options.lines[0] = LineAddress{"telnet", {}, {"127.0.0.1", port}};

    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    pc::Machine& m = h.machine();
    ASSERT_TRUE(step_until(h, [&] { return find_row(m, "TYPE:") >= 0; }, 20s)) << screen(m);
    // telnetd takes the first name it knows, lower-cased.
    EXPECT_GE(find_row(m, "TERM=ansi"), 0) << screen(m);
    EXPECT_GE(find_row(m, "SIZE=24 80"), 0) << "the text area, told with NAWS\n" << screen(m);
    if (as_nobody) {
        EXPECT_GE(find_row(m, "USER=nobody"), 0) << "the server runs unprivileged\n" << screen(m);
    }
    int coloured = find_row(m, "COLOURED");
    ASSERT_GE(coloured, 0) << screen(m);
    EXPECT_EQ(m.cell(0, static_cast<uint8_t>(coloured), 0).attr, 0x1E) << "bright yellow on blue";
    expect_all_glyphs(m, 10);

    type("h\xC3\xA9llo \xC2\xA0 w\xC3\xB6rld\r");  // é, ö and no-break space: CP437 82h, 94h, FFh (IAC on the wire)
    ASSERT_TRUE(step_until(h, [&] { return find_row(m, "HEX=") >= 0; }, 10s)) << screen(m);
    EXPECT_EQ(row(m, static_cast<uint8_t>(find_row(m, "HEX="))), "HEX=68826c6c6f20ff207794726c64")
        << screen(m);
    press_f10(h);
}

class NetworkFaults : public NetworkLines {
protected:
    // Starts tcp_peer.py sending `text`, with these options; its port.
    std::string serve(const std::string& text, std::vector<std::string> flags = {}) {
        std::ofstream(dir / "send.bin", std::ios::binary) << text;
        std::vector<std::string> argv = {"python3", peers + "tcp_peer.py", (dir / "port").string(),
                                         (dir / "send.bin").string(), (dir / "recv.bin").string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        EXPECT_TRUE(server.start(argv));
        return port_in("port");
    }
    Peer server;
};

TEST_F(NetworkFaults, ServerThatHangsUpLeavesTheScreenUntilF10) {
    for (std::string kind : {"tcp", "telnet"}) {
        const char* scheme = kind == "tcp" ? "tcp" : "telnet";
        std::string port = serve(std::string("last words from ") + scheme + "\r\n", {"--close"});
        ASSERT_FALSE(port.empty());
        options.lines[0] = LineAddress{kind, {}, {"127.0.0.1", port}};
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained(); }, 10s)) << scheme;
        EXPECT_EQ(row(h.machine(), 0), std::string("last words from ") + scheme);
        EXPECT_EQ(h.step(50), StepResult::running) << "the screen stays after the line has gone";
        EXPECT_EQ(h.title(), std::string("COM1 ") + scheme + ":127.0.0.1:" + port +
                                 ": connection closed by the remote host");
        press_f10(h);
        EXPECT_EQ(h.line_report(), std::string(scheme) + ":127.0.0.1:" + port + ": connection closed by the remote host");
        server.stop();
        fs::remove(dir / "port");
    }
}

TEST_F(NetworkFaults, ReconnectBringsTheConnectionBack) {
    for (std::string kind : {"tcp", "telnet"}) {
        const char* scheme = kind == "tcp" ? "tcp" : "telnet";
        std::string port = serve("first connection\r\n", {"--close"});
        ASSERT_FALSE(port.empty());
        options.lines[0] = LineAddress{kind, {}, {"127.0.0.1", port}};
        options.reconnect = true;
        options.reconnect_interval = 20ms;
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return !h.line_open(); }, 10s)) << scheme;
        EXPECT_EQ(row(h.machine(), 0), "first connection");
        server.stop();
        // Nobody listens for a while: the title says what the line waits for.
        for (int i = 0; i < 10; ++i) h.step(20);
        EXPECT_EQ(h.title(), std::string("COM1 ") + scheme + ":127.0.0.1:" + port + ": waiting for 127.0.0.1:" + port);
        // A server on the same port again: the line comes back and its bytes are shown.
        fs::remove(dir / "port");
        std::ofstream(dir / "send.bin", std::ios::binary) << "second connection\r\n";
        ASSERT_TRUE(server.start({"python3", peers + "tcp_peer.py", (dir / "port").string(), (dir / "send.bin").string(),
                                  (dir / "recv.bin").string(), "--port", port}));
        ASSERT_EQ(port_in("port"), port);
        ASSERT_TRUE(step_until(h, [&] { return h.line_open(); }, 10s)) << h.title();
        EXPECT_EQ(h.reconnects(), 1u);
        EXPECT_EQ(h.title(), std::string("COM1 ") + scheme + ":127.0.0.1:" + port);
        ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 1) == "second connection"; }, 10s));
        type("back");
        std::string got;
        ASSERT_TRUE(step_until(h, [&] { return (got = slurp(dir / "recv.bin")).find("back") != std::string::npos; }, 10s))
            << got;
        press_f10(h);
        server.stop();
        fs::remove(dir / "port");
    }
}

TEST_F(NetworkFaults, HostThatCannotBeReachedEndsAtStart) {
    int closed = free_port();  // nothing listens there
    struct Case {
        std::string kind;
        host::serterm::NetAddress address;
        std::string message;
    } cases[] = {
        {"tcp", {"127.0.0.1", std::to_string(closed)},
         "serterm: COM1: cannot connect to 127.0.0.1 port " + std::to_string(closed) + ": Connection refused"},
        {"telnet", {"::1", std::to_string(closed)},
         "serterm: COM1: cannot connect to ::1 port " + std::to_string(closed) + ": "},
        // A name with an empty label: the resolver refuses it without asking any server.
        {"telnet", {"no..such.host", "23"},
         "serterm: COM1: cannot connect to no..such.host port 23: Name or service not known"},
    };
    for (const Case& c : cases) {
        settings(std::string("\x00\x0C\x00\x03", 4));
        options.lines[0] = LineAddress{c.kind, {}, c.address};
        TerminalHost h(options);
        std::string error;
        EXPECT_FALSE(h.start(error));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        EXPECT_EQ(h.exit_code(), 1);
        EXPECT_FALSE(h.terminal().installed()) << "the program has left";
    }
}

TEST_F(NetworkFaults, ServerThatNeverReadsStillTakesF10) {
    for (std::string kind : {"tcp", "telnet"}) {
        std::string port = serve("not listening to you\r\n", {"--no-read", "--rcvbuf", "4096"});
        ASSERT_FALSE(port.empty());
        options.lines[0] = LineAddress{kind, {}, {"127.0.0.1", port}};
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return row(h.machine(), 0) == "not listening to you"; }, 10s));
        // Type far more than the connection holds, as fast as the keyboard takes it.
        std::string chunk(4096, 'x');
        fcntl(keys[1], F_SETFL, O_NONBLOCK);
        uint64_t typed = 0;
        auto start = std::chrono::steady_clock::now();
        while (typed < 512 * 1024 && std::chrono::steady_clock::now() - start < 20s) {
            ssize_t n = write(keys[1], chunk.data(), chunk.size());
            if (n > 0) typed += static_cast<uint64_t>(n);
            ASSERT_EQ(h.step(10), StepResult::running);
        }
        // F10 goes in behind them, as soon as the keyboard has room for it.
        auto f10_at = std::chrono::steady_clock::now();
        std::string f10 = "\x1b[21~";
        StepResult r = StepResult::running;
        while (r == StepResult::running && std::chrono::steady_clock::now() - f10_at < 30s) {
            if (!f10.empty()) {
                ssize_t n = write(keys[1], f10.data(), f10.size());
                if (n > 0) f10.erase(0, static_cast<size_t>(n));
            }
            r = h.step(10);
        }
        EXPECT_EQ(r, StepResult::program_ended) << typed << " bytes typed";
        EXPECT_GT(h.bytes_given_up(), 0u) << "the connection never filled up";
        EXPECT_LT(std::chrono::steady_clock::now() - f10_at, 10s) << "F10 waits behind the keys typed before it";
        fcntl(keys[1], F_SETFL, 0);
        server.stop();
        fs::remove(dir / "port");
    }
}

TEST_F(NetworkLines, SerialPortServerTakesTheSpeedAndPassesEveryByte) {
    if (test_support::run("command -v ser2net >/dev/null && command -v socat >/dev/null") != 0)
        GTEST_SKIP() << "ser2net or socat is not installed (scripts/setup.sh)";
    // A pseudo-terminal pair: ser2net serves one end as its serial port, the
    // test is the device on the other.
    std::string serial = (dir / "serial").string(), device = (dir / "device").string();
    Peer pair;
    ASSERT_TRUE(pair.start({"socat", "PTY,raw,echo=0,link=" + serial, "PTY,raw,echo=0,link=" + device}));
    ASSERT_TRUE(poll_until([&] { return fs::exists(serial) && fs::exists(device); }, 10000));
    int port = free_port();
    std::ofstream(dir / "ser2net.yaml") << "connection: &com1\n"
                                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                                        << "  connector: serialdev," << serial << ",9600n81,local\n";
    Peer server;
    ASSERT_TRUE(server.start({"ser2net", "-n", "-u", "-P", (dir / "ser2net.pid").string(), "-c",
                              (dir / "ser2net.yaml").string()},
                             (dir / "ser2net.log").string()));
    ASSERT_TRUE(listening(port)) << "ser2net does not listen on port " << port;
    int far = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far, 0);

    settings(std::string("\x00\x30\x00\x03", 4));  // COM1, 2400 bits per second, 8N1
    options.lines[0] = LineAddress{"telnet", {}, {"127.0.0.1", std::to_string(port)}};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    pc::Machine& m = h.machine();
    auto speed = [&] { return test_support::output_of("stty -F " + serial + " speed"); };
    auto last_look = std::chrono::steady_clock::now();
    auto speed_becomes = [&](const std::string& want) {
        return step_until(h, [&] {
            if (std::chrono::steady_clock::now() - last_look < 100ms) return false;
            last_look = std::chrono::steady_clock::now();
            return speed() == want;
        }, 10s);
    };
    EXPECT_TRUE(speed_becomes("2400\n")) << "the settings' speed reaches the port: " << speed();
    EXPECT_EQ(h.title(), "COM1 telnet:127.0.0.1:" + std::to_string(port) + " 2400 8N1")
        << "the server took COM-PORT: its speed is the line's";

    std::string glyphs = all_glyphs(10);
    ASSERT_EQ(write(far, glyphs.data(), glyphs.size()), static_cast<ssize_t>(glyphs.size()));
    ASSERT_TRUE(step_until(h, [&] { return h.bytes_from_line() >= glyphs.size() && h.drained(); }, 10s));
    expect_all_glyphs(m, 10);

    std::string typed;
    for (int v = 0x20; v < 0x7F; ++v) typed += static_cast<char>(v);
    typed += "\r\t\x08";
    type(typed + "\xC3\xA9");  // and é, CP437 82h
    std::string got;
    ASSERT_TRUE(step_until(h, [&] {
        char buf[256];
        ssize_t n = read(far, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= typed.size() + 1;
    }, 10s)) << got;
    EXPECT_EQ(got, typed + "\x82") << "typed keys arrive unchanged";

    // The program reprograms the UART (divisor latch open, 9600, closed with
    // 7E1): the port follows. (A pseudo-terminal keeps 8 bits and no parity
    // whatever it is told, so only its speed can be read back.)
    m.out8(0x3FB, 0x83);
    m.out8(0x3F8, 0x0C);
    m.out8(0x3F9, 0x00);
    m.out8(0x3FB, 0x1A);
    EXPECT_TRUE(speed_becomes("9600\n")) << speed();
    press_f10(h);
    close(far);
}

// The control lines against a serial-port server that is not ours:
// pyserial's RFC 2217 PortManager serving its loop:// port, whose CTS follows
// its RTS and DSR its DTR (DCD always up). EVENTS says what the server's port
// was made to do.
class ControlLines : public NetworkLines {
protected:
    std::string serve(std::vector<std::string> flags = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", peers + "rfc2217_peer.py", (dir / "port").string(),
                                         (dir / "events").string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        EXPECT_TRUE(server.start(argv, (dir / "peer.log").string()));
        std::string port = port_in("port");
        options.lines[0] = LineAddress{"telnet", {}, {"127.0.0.1", port}};
        return port;
    }
    std::string events() { return slurp(dir / "events"); }
    // Waits (stepping h) until the server's events end with `tail`.
    bool event_seen(TerminalHost& h, const std::string& tail) {
        return step_until(h, [&] {
            std::string e = events();
            return e.size() >= tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0;
        }, 10s);
    }
    bool title_ends(TerminalHost& h, const std::string& tail) {
        return step_until(h, [&] {
            std::string t = h.title();
            return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
        }, 10s);
    }
    Peer server;
};

TEST_F(ControlLines, ConnectingAndLeavingLeaveTheServersLinesAsTheyWere) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 with pyserial";
    std::string port = serve();
    ASSERT_FALSE(port.empty());
    {
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(title_ends(h, " 9600 8N1 DCD DSR CTS")) << h.title();
        EXPECT_EQ(h.machine().uart(0).modem_status(), pc::uart::msr_dcd | pc::uart::msr_dsr | pc::uart::msr_cts)
            << "the server's lines, as they were, and no change";
        press_f10(h);
    }  // serterm has ended: the connection closes
    ASSERT_TRUE(poll_until([&] { return events().find("end") != std::string::npos; }, 10000)) << events();
    EXPECT_EQ(events(), "end DTR on RTS on\n") << "the program sets only OUT2, and nothing is sent for it";
}

TEST_F(ControlLines, MenuKeysReachTheServerAndItsLinesComeBackToTheUart) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 with pyserial";
    using namespace pc::uart;
    std::string port = serve();
    ASSERT_FALSE(port.empty());
    auto host = std::make_unique<TerminalHost>(options);
    TerminalHost& h = *host;
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    pc::Machine& m = h.machine();
    const uint16_t com1 = 0x3F8;
    ASSERT_TRUE(title_ends(h, " DCD DSR CTS")) << h.title();

    type("\x1d" "d");  // DTR up in the UART (the server's is up already)
    ASSERT_TRUE(event_seen(h, "DTR on\n")) << events();
    type("\x1d" "d");  // and down: the server's DSR follows
    ASSERT_TRUE(event_seen(h, "DTR off\n")) << events();
    ASSERT_TRUE(title_ends(h, " DCD CTS")) << h.title();
    EXPECT_EQ(m.in8(com1 + msr), msr_dcd | msr_cts | msr_ddsr) << "DSR fell, and its delta says so";
    EXPECT_EQ(m.in8(com1 + msr), msr_dcd | msr_cts) << "reading MSR cleared the delta";

    type("\x1dr");
    ASSERT_TRUE(event_seen(h, "RTS on\n")) << events();
    type("\x1dr");
    ASSERT_TRUE(event_seen(h, "RTS off\n")) << events();
    ASSERT_TRUE(title_ends(h, " 9600 8N1 DCD")) << h.title();
    EXPECT_EQ(m.in8(com1 + msr), msr_dcd | msr_dcts);

    // With the modem-status interrupt enabled, the next change raises it.
    m.out8(com1 + ier, m.in8(com1 + ier) | ier_msi);
    type("\x1dr");
    ASSERT_TRUE(step_until(h, [&] { return m.uart(0).modem_status() & msr_cts; }, 10s));
    EXPECT_TRUE(m.uart(0).interrupt_pending() || m.uart(0).modem_status() == (msr_dcd | msr_cts))
        << "raised (or already taken by the program's handler)";

    type("\x1d" "b");
    ASSERT_TRUE(event_seen(h, "BREAK on\n")) << events();
    auto on = std::chrono::steady_clock::now();
    ASSERT_TRUE(event_seen(h, "BREAK on\nBREAK off\n")) << events();
    EXPECT_GE(std::chrono::steady_clock::now() - on, 150ms) << "the break lasts its time";
    press_f10(h);
    host.reset();
    ASSERT_TRUE(poll_until([&] { return events().find("end") != std::string::npos; }, 10000)) << events();
    EXPECT_EQ(events(), "DTR on\nDTR off\nRTS on\nRTS off\nRTS on\nBREAK on\nBREAK off\nend DTR off RTS on\n");
}

// A server that reports its modem state without end, with malformed COM-PORT
// subnegotiations between the reports: memory stays flat, the UART is always
// in a state an 8250 can be in, and F10 leaves.
TEST_F(ControlLines, EndlessAndMalformedReportsLeaveTheUartSoundAndF10Leaves) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 with pyserial";
    using namespace pc::uart;
    std::string port = serve({"--flood"});
    ASSERT_FALSE(port.empty());
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    auto rss_kib = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const pc::Uart8250& u = h.machine().uart(0);
    ASSERT_TRUE(step_until(h, [&] { return h.line()->modem_inputs().changes > 20; }, 10s));
    long before = rss_kib();
    unsigned changes_before = h.line()->modem_inputs().changes;
    auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(h.step(10), StepResult::running);
        uint8_t msr_now = u.modem_status() & msr_inputs;
        ASSERT_TRUE(msr_now == 0 || msr_now == msr_inputs) << int{msr_now};
        ASSERT_EQ(u.line_status() & 0x80, 0);
        ASSERT_TRUE(u.line_status() & lsr_thre);
    }
    EXPECT_GT(h.line()->modem_inputs().changes, changes_before + 10) << "the reports kept coming and were taken";
    EXPECT_LT(rss_kib() - before, 1024) << "memory stays flat";
    EXPECT_TRUE(h.line_open());
    press_f10(h);
}

}  // namespace
