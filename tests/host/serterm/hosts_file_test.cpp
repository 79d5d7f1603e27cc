// The hosts file: entries read with their keys in the file's order, and every
// fault one line naming the file, line and column.
#include "host/serterm/hosts_file.h"
#include "tests/support/scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace host::serterm;

// Writes TOML text to a scratch hosts file, reads it back through read_hosts_file and compares the
// status, the entries and the error text. The fixture owns the directory, the path, the parsed
// file and the message; its read helper replaces the file's contents before each parse, so one
// test can run many texts in turn. A separate test without the fixture checks where the hosts file
// is looked for and how paths in entries are expanded. That test changes the process environment
// and puts it back at its end.
class HostsFileTest : public ::testing::Test {
protected:
    HostsFileStatus read(const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // named stream still open at the next line could leave the text in its buffer and the
        // reader would see an empty file.
        std::ofstream(path) << text;
        return read_hosts_file(path, file, error);
    }
    test_support::ScratchDir scratch{"serterm-hosts"};
    // Members are initialised in the order they are declared: scratch has to come before dir, and
    // dir before path, since each is built from the one before.
    std::string dir = scratch.path, path = dir + "/hosts.toml", error;
    HostsFile file;
};

TEST_F(HostsFileTest, EntriesWithEveryKeyInTheFilesOrder) {
    ASSERT_EQ(read("# my lines\n"
                   "[usb]\nline = \"/dev/ttyUSB0\"\nspeed = 921600\ndata = \"7E1\"\nreconnect = true\n"
                   "[bbs]\nline = \"telnet:bbs.example.org\"\nlog = \"~/bbs-%Y.log\"\nrecord = \"b.cast\"\n"
                   "download_dir = \"~/Downloads\"\nscrollback = 5000\nmenu_key = \"^A\"\n"
                   "[acorn]\nline = \"ssh:me@example.org:2222\"\n"),
              HostsFileStatus::ok)
        << error;
    // An assertion, not an expectation: the lookups below are pointless if the count is wrong.
    ASSERT_EQ(file.entries.size(), 3u);
    EXPECT_EQ(file.names(), "usb, bbs, acorn");
    const HostEntry* usb = file.find("usb");
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->address.kind, "device");
    EXPECT_EQ(usb->speed, 921600u);
    // 7E1 in the UART's line control bits: 2 for seven data bits, 8 for parity on, 0x10 for even
    // parity, and no stop bit flag, which makes 0x1A.
    EXPECT_EQ(usb->line_control, 0x1A);
    EXPECT_EQ(usb->reconnect, true);
    // A key the entry does not give stays without a value, so the caller can tell "not set" from a
    // set one; the same holds for the speed of bbs below.
    EXPECT_FALSE(usb->log);
    const HostEntry* bbs = file.find("bbs");
    ASSERT_TRUE(bbs);
    EXPECT_EQ(bbs->address.kind, "telnet");
    EXPECT_EQ(bbs->log, "~/bbs-%Y.log");
    EXPECT_EQ(bbs->record, "b.cast");
    EXPECT_EQ(bbs->download_dir, "~/Downloads");
    EXPECT_EQ(bbs->scrollback, 5000);
    EXPECT_EQ(bbs->menu_key, "^A");
    EXPECT_FALSE(bbs->speed);
    EXPECT_EQ(file.find("acorn")->line, "ssh:me@example.org:2222");
    // A name with no entry gives a null pointer, which is why the finds above are asserted before
    // they are used.
    EXPECT_FALSE(file.find("nowhere"));
}

TEST_F(HostsFileTest, EachFaultNamesFileLineAndColumn) {
    struct Case {
        // Backslashes doubled here reach the file as TOML escapes, so the reader decodes them to
        // real control bytes and must then show those as \x0a or \x1b in its message.
        const char* text;
        const char* message;  // after "FILE:"
    } cases[] = {
        {"[bbs]\nline = \"telnet:bbs\"\nspeeed = 2400\n",
         "3:1: unknown key 'speeed' in [bbs] (the keys are line, speed, data, download_dir, log, record, reconnect, "
         "scrollback, menu_key)"},
        {"[bbs]\nline = \"telnet:bbs\"\nspeed = \"fast\"\n", "3:9: 'speed' in [bbs] must be a number of bits per second"},
        {"[bbs]\nline = \"telnet:bbs\"\nspeed = 0\n", "3:9: speed 0 is not from 1 to 4294967295"},
        {"[bbs]\nline = \"telnet:bbs\"\ndata = \"8Q1\"\n",
         "3:8: data format '8Q1' is not DATA BITS (5-8), PARITY (N, O, E, M or S) and STOP BITS (1 or 2), as in 8N1 "
         "or 7E1"},
        {"[bbs]\nline = \"tcp:bbs\"\n", "2:8: tcp:bbs: no port: write HOST:PORT"},
        // What the file holds is quoted with its control bytes shown: the message stays one line.
        {"[bbs]\nline = \"pty\"\ndata = \"8N1\\n\\u001b]0;x\\u0007\"\n",
         "3:8: data format '8N1\\x0a\\x1b]0;x\\x07' is not DATA BITS (5-8), PARITY (N, O, E, M or S) and STOP "
         "BITS (1 or 2), as in 8N1 or 7E1"},
        {"[bbs]\nreconnect = 1\nline = \"pty\"\n", "2:13: 'reconnect' in [bbs] must be true or false"},
        {"[bbs]\nline = \"pty\"\nlog = \"\"\n", "3:7: 'log' in [bbs] must be a string that is not empty"},
        {"\n[bbs]\nspeed = 2400\n", "2:1: [bbs] has no line (line = \"LINE\")"},
        {"[bbs]\nline = \"pty\"\nmenu_key = \"F10\"\n", "3:12: 'F10' cannot be the menu key: give a control key, ^A to ^Z (not ^H, ^I or ^M, which are "
                                    "Backspace, Tab and Enter), ^\\, ^], ^^ or ^_"},
        {"line = \"pty\"\n", "1:1: 'line' is not an entry: an entry is a table, [line]"},
        {"[bbs]\nline = \"pty\n", "2:12: Error while parsing string: unescaped control characters other than TAB (U+0009) are "
                                   "explicitly prohibited"},
        {"[bbs]\nline = \"pty\"\n[bbs]\n", "3:1: Error while parsing table header: cannot redefine existing table 'bbs'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text), HostsFileStatus::malformed) << c.text;
        // The whole message is compared, so the path, the position and the wording are all fixed:
        // for the misspelt key the error is the path, then ":3:1: unknown key 'speeed'" and the
        // list of keys.
        EXPECT_EQ(error, path + ":" + c.message) << c.text;
    }
    // A file that is not there has its own status, apart from malformed, and its message carries
    // the system's reason and no line or column.
    std::filesystem::remove(path);
    EXPECT_EQ(read_hosts_file(path, file, error), HostsFileStatus::unreadable);
    EXPECT_EQ(error, "cannot read the hosts file " + path + ": No such file or directory");
}

TEST(HostsFilePaths, DefaultPlaceAndEntryPaths) {
    // Both values are copied into strings before the first setenv, because changing the
    // environment may invalidate what getenv returned. After that saved_xdg is used just as a flag
    // for "was set".
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    const char* saved_xdg = getenv("XDG_CONFIG_HOME");
    std::string xdg = saved_xdg ? saved_xdg : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_hosts_path(), "/home/someone/.config/serterm/hosts.toml");
    // A relative XDG_CONFIG_HOME is passed over and the place under HOME is used, the same as when
    // it is unset.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(default_hosts_path(), "/home/someone/.config/serterm/hosts.toml");
    setenv("XDG_CONFIG_HOME", "/etc/xdg-here", 1);
    EXPECT_EQ(default_hosts_path(), "/etc/xdg-here/serterm/hosts.toml");

    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 mean January 2027.
    t.tm_year = 2027 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    // Leaves it to mktime to find out whether summer time applies, so the hour stays 3 in local
    // time.
    t.tm_isdst = -1;
    std::time_t when = mktime(&t);
    EXPECT_EQ(entry_path("~/logs/bbs-%Y-%m-%d.log", when), "/home/someone/logs/bbs-2027-01-02.log");
    EXPECT_EQ(entry_path("~", when), "/home/someone");
    // A tilde is expanded at the start of the path and left alone further in; %% gives one percent
    // sign and %H the hour as two digits, 03.
    EXPECT_EQ(entry_path("a~/b %% %H", when), "a~/b % 03");
    EXPECT_EQ(entry_path("/plain/path", when), "/plain/path");

    setenv("HOME", saved_home.c_str(), 1);
    // Unset and empty are different states, so a variable that was not there is removed again and
    // not set to "".
    if (saved_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
