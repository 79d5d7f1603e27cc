// serterm's command line: a malformed one is one line on standard error that
// names the program, and exit status 2, before anything is opened or read; a
// file it cannot make is status 1, with the settings file left unread;
// --list prints the serial devices and ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using namespace test_support;

struct Outcome {
    int status = -1;
    std::string out, err;
    bool settings_left = false;
};

// Runs serterm with args in an empty folder (so no settings file is read and
// none is deleted; with settings, sersetup writes one first), standard input
// from /dev/null.
Outcome serterm(const std::string& args, bool settings = false, const std::string& env = "") {
    const test_support::ScratchDir scratch{"serterm-cli"};
    const std::string dir = scratch.path;
    std::string cmd = "cd '" + dir + "' && " + (settings ? "'" BIN_DIR "/sersetup' 9600 1 && " : "") + env + " timeout 20 '" BIN_DIR
                      "/serterm' " + args + " < /dev/null > out 2> err; echo $? > status";
    run(cmd);
    Outcome r;
    r.status = std::stoi(slurp(dir + "/status"));
    r.out = slurp(dir + "/out");
    r.err = slurp(dir + "/err");
    r.settings_left = exists(dir + "/TEMPFILE.VXO");
    return r;
}

TEST(SertermCommandLine, MalformedIsOneLineAndStatusTwo) {
    struct Case {
        const char* args;
        const char* message;  // the whole line on standard error
    } cases[] = {
        {"--bogus", "serterm: The following argument was not expected: --bogus (see serterm --help)\n"},
        {"one two", "serterm: The following argument was not expected: two (see serterm --help)\n"},
        {"--speed 0", "serterm: --speed: speed '0' is not a number of bits per second from 1 to 4294967295\n"},
        {"--speed fast", "serterm: --speed: speed 'fast' is not a number of bits per second from 1 to 4294967295\n"},
        {"--data 8N3",
         "serterm: --data: data format '8N3' is not DATA BITS (5-8), PARITY (N, O, E, M or S) and STOP BITS (1 or 2), "
         "as in 8N1 or 7E1\n"},
        {"--port 5", "serterm: --port: 5 is not a COM port number from 1 to 4 (see serterm --help)\n"},
        {"--port x", "serterm: --port: x is not a COM port number from 1 to 4 (see serterm --help)\n"},
        {"--scrollback abc", "serterm: --scrollback: abc is not a number of rows from 0 to 100000 (see serterm --help)\n"},
        {"--scrollback 100001",
         "serterm: --scrollback: 100001 is not a number of rows from 0 to 100000 (see serterm --help)\n"},
        {"--scrollback -5", "serterm: --scrollback: -5 is not a number of rows from 0 to 100000 (see serterm --help)\n"},
        {"--pulse 0", "serterm: --pulse: 0 is not a number of milliseconds from 1 to 60000 (see serterm --help)\n"},
        {"--pulse 1e3", "serterm: --pulse: 1e3 is not a number of milliseconds from 1 to 60000 (see serterm --help)\n"},
        {"--com5 pty", "serterm: The following argument was not expected: --com5 (see serterm --help)\n"},
        {"--com1", "serterm: --com1: 1 required LINE missing (see serterm --help)\n"},
        {"--com1 pty --com1 pty", "serterm: --com1: At Most 1 required but received 2 (see serterm --help)\n"},
        {"--com2 ''", "serterm: --com2: an empty LINE names no line\n"},
        {"--com1 exec:", "serterm: --com1: exec: needs a command\n"},
        {"--com1 tcp:localhost", "serterm: --com1: tcp:localhost: no port: write HOST:PORT\n"},
        {"--com1 tcp::23", "serterm: --com1: tcp::23: no host name or address\n"},
        {"--com3 telnet:::1", "serterm: --com3: telnet:::1: an IPv6 address goes in brackets, as in [::1]:23\n"},
        {"--com1 telnet:bbs:99999", "serterm: --com1: telnet:bbs:99999: port 99999 is not from 1 to 65535\n"},
        {"--log-append", "serterm: --log-append requires --log (see serterm --help)\n"},
        {"--log-timestamps", "serterm: --log-timestamps requires --log (see serterm --help)\n"},
        {"--log", "serterm: --log: 1 required FILE missing (see serterm --help)\n"},
        {"--com1 pty --pty-link ''", "serterm: --pty-link: an empty PATH names nothing\n"},
        {"--com1 pty --log ''", "serterm: --log: an empty FILE names nothing\n"},
        {"--com1 pty --record ''", "serterm: --record: an empty FILE names nothing\n"},
        {"--menu-key ^M",
         "serterm: --menu-key: '^M' cannot be the menu key: give a control key, ^A to ^Z (not ^H, ^I or ^M, which are "
         "Backspace, Tab and Enter), ^\\, ^], ^^ or ^_\n"},
        // Control bytes of the command line are shown, not sent to the user's terminal.
        {"\"$(printf '\\055-\\033]2;owned\\007')\"",
         "serterm: The following argument was not expected: --\\x1b]2;owned\\x07 (see serterm --help)\n"},
    };
    for (const Case& c : cases) {
        Outcome r = serterm(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST(SertermCommandLine, HelpAndVersionSucceed) {
    Outcome help = serterm("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: serterm [OPTIONS]"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    Outcome version = serterm("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("serterm ", 0), 0u) << version.out;
}

TEST(SertermCommandLine, FileThatCannotBeMadeIsStatusOneAndLeavesTheSettings) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--com1 pty --log /nonexistent/dir/log", "serterm: --log /nonexistent/dir/log: No such file or directory\n"},
        {"--com1 pty --record /nonexistent/dir/x.cast",
         "serterm: --record /nonexistent/dir/x.cast: No such file or directory\n"},
        {"--com1 pty --log \"$(printf '/nonexistent/\\033[2J')\"",
         "serterm: --log /nonexistent/\\x1b[2J: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Outcome r = serterm(c.args, true);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_TRUE(r.settings_left) << c.args;
    }
    // A link asked for a line that is not a pty: refused once the port is known.
    Outcome r = serterm("--com1 'exec:true' --pty-link link", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "serterm: --pty-link: COM1 is not on a pty line\n");
}

// The hosts file from XDG_CONFIG_HOME: --hosts-list prints its entries and
// lines; a name it lacks lists those it has; a fault is FILE:LINE:COLUMN and
// status 2, with nothing opened and no settings file written or read.
TEST(SertermCommandLine, HostsFileListUnknownNamesAndFaults) {
    const test_support::ScratchDir scratch{"serterm-hosts-cli"};
    const std::string config = scratch.path;
    std::filesystem::create_directories(config + "/serterm");
    std::string file = config + "/serterm/hosts.toml";
    std::string env = "XDG_CONFIG_HOME=" + config;
    std::ofstream(file) << "[usb]\nline = \"/dev/ttyUSB0\"\n[bbs]\nline = \"telnet:bbs.example.org\"\n";

    Outcome list = serterm("--hosts-list", false, env);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "usb\t/dev/ttyUSB0\nbbs\ttelnet:bbs.example.org\n");

    Outcome unknown = serterm("nowhere", true, env);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "serterm: no entry 'nowhere' in " + file + " (it has usb, bbs)\n");
    EXPECT_TRUE(unknown.settings_left);

    std::ofstream(file) << "[usb]\nline = \"/dev/ttyUSB0\"\nsped = 9600\n";
    Outcome typo = serterm("usb", true, env);
    EXPECT_EQ(typo.status, 2);
    EXPECT_EQ(typo.err, "serterm: " + file +
                            ":3:1: unknown key 'sped' in [usb] (the keys are line, speed, data, download_dir, log, "
                            "record, reconnect, scrollback, menu_key)\n");
    EXPECT_TRUE(typo.settings_left);

    // An entry's download folder is --download-dir's: a folder that is not there is said as it is.
    std::ofstream(file) << "[dl]\nline = \"exec:true\"\ndownload_dir = \"" + config + "/nowhere\"\n";
    Outcome folder = serterm("dl", true, env);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "serterm: --download-dir " + config + "/nowhere: No such file or directory\n");

    Outcome other = serterm("--hosts " + config + "/missing.toml --hosts-list");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "serterm: cannot read the hosts file " + config + "/missing.toml: No such file or directory\n");
}

// Each line of --list is a device that exists, or a link to one.
TEST(SertermCommandLine, ListPrintsDevicesThatExistAndEnds) {
    Outcome r = serterm("--list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& line : lines_of(r.out)) {
        size_t arrow = line.find(" -> ");
        std::string path = arrow == std::string::npos ? line : line.substr(0, arrow);
        EXPECT_TRUE(exists(path)) << line;
        EXPECT_EQ(path.rfind("/dev/", 0), 0u) << line;
    }
}

}  // namespace
