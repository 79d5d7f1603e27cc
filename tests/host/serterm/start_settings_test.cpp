// The settings serterm writes for itself from --speed, --data and --port: the
// record sersetup would write, the divisor nearest to any speed, the exact
// speed a device line then runs at, and the one line for a record that holds
// no speed.
#include "host/serterm/start_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/serterm/line/line.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace host::serterm;

TEST(StartSettings, DataFormatsAndSpeeds) {
    struct Data {
        const char* text;
        int lcr;  // -1: refused
    } formats[] = {{"8N1", 0x03}, {"7E1", 0x1A}, {"8N2", 0x07}, {"5N1", 0x00}, {"7o2", 0x0E},
                   {"8M1", 0x2B}, {"8S1", 0x3B}, {"6e1", 0x19}, {"9N1", -1},  {"8X1", -1},
                   {"8N3", -1},   {"8N", -1},    {"8N11", -1},  {"", -1}};
    // The byte follows the UART's line control register: bits 0-1 are data bits minus 5, bit 2 the
    // second stop bit, bits 3-5 the parity. 7E1 is 0x02 + 0x18 = 0x1A, and 8M1 is 0x03 + 0x28 =
    // 0x2B.
    for (Data d : formats) {
        uint8_t lcr = 0xFF;
        std::string error;
        EXPECT_EQ(parse_data_format(d.text, lcr, error), d.lcr >= 0) << d.text;
        if (d.lcr >= 0) EXPECT_EQ(lcr, d.lcr) << d.text;
        else EXPECT_NE(error.find("as in 8N1 or 7E1"), std::string::npos) << error;
    }
    // Signs and a leading space are refused, though strtoul would take them. "96OO" has letters
    // for zeros, and 4294967296 is one more than 32 bits hold.
    for (const char* bad : {"0", "-9600", "+9600", "96OO", "", "4294967296", " 9600"}) {
        uint32_t bps = 0;
        std::string error;
        EXPECT_FALSE(parse_speed(bad, bps, error)) << bad;
    }
    uint32_t bps = 0;
    std::string error;
    ASSERT_TRUE(parse_speed("1500000", bps, error));
    EXPECT_EQ(bps, 1500000u);
}

// A device's speed: the one asked for, exactly, while the UART holds its
// nearest divisor; the divisor's own speed once the program chose another.
TEST(StartSettings, ExactSpeedHoldsWhileTheDivisorIsItsOwn) {
    // The format holds divisor, line control byte and exact speed, 0 for none. 115200 / 50000 is
    // about 2.3, so divisor 2 still belongs to 50000; divisor 12 does not belong to 921600, so
    // 115200 / 12 = 9600 wins. custom marks speeds that have no termios constant of their own,
    // such as 250000.
    struct Case {
        LineFormat format;
        unsigned bps;
        bool custom;
        const char* summary;
    } cases[] = {
        {{1, 0x03, 921600}, 921600, false, "921600 8N1"},
        {{1, 0x03, 1500000}, 1500000, false, "1500000 8N1"},
        {{1, 0x1A, 250000}, 250000, true, "250000 7E1"},
        {{2, 0x03, 50000}, 50000, true, "50000 8N1"},
        {{12, 0x03, 921600}, 9600, false, "9600 8N1"},  // the program set 9600 since
        {{48, 0x03, 0}, 2400, false, "2400 8N1"},
    };
    for (const Case& c : cases) {
        TermiosFormat f;
        std::string error;
        ASSERT_TRUE(termios_format(c.format, f, error)) << error;
        EXPECT_EQ(f.bps, c.bps);
        EXPECT_EQ(f.custom, c.custom) << c.summary;
        EXPECT_EQ(f.summary, c.summary);
    }
}

// Gives each test a folder of its own and an open descriptor on it, which the settings functions
// take in place of a path. scratch comes before dir because dir is initialized from it.
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    }
    void TearDown() override {
        close(fd);
    }
    // Read in binary, so the record's bytes come back unchanged; a missing file gives an empty
    // string.
    std::string file_bytes() {
        std::ifstream in(dir + "/TEMPFILE.VXO", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    test_support::ScratchDir scratch{"serterm-start"};
    std::string dir = scratch.path;
    int fd = -1;
};

TEST_F(SettingsFolder, WritesTheRecordSersetupWouldAndReplacesAnOldOne) {
    std::ofstream(dir + "/TEMPFILE.VXO") << "an older, longer file";
    std::string error;
    ASSERT_TRUE(write_settings_file(fd, {2400, 0x1A, 1}, error)) << error;
    // Port index, divisor low byte, divisor high byte, line control: 115200 / 2400 = 48 = 0x30.
    // Comparing all the bytes also shows that nothing of the longer old file is left.
    EXPECT_EQ(file_bytes(), std::string("\x01\x30\x00\x1A", 4));
    ASSERT_TRUE(write_settings_file(fd, {921600, 0x03, 0}, error)) << error;
    // 921600 is beyond the highest divisor speed, so the record holds the nearest divisor, 1
    // (115200).
    EXPECT_EQ(file_bytes(), std::string("\x00\x01\x00\x03", 4));

    std::optional<PeekedSettings> p = peek_settings_file(fd);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->length, 4u);
    EXPECT_EQ(p->record.divisor(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/TEMPFILE.VXO")) << "peeking leaves the file for the program";
}

TEST_F(SettingsFolder, AFileThatCannotBeWrittenIsOneLine) {
    // A folder of the same name cannot be opened for writing, which makes the write fail even for
    // root.
    std::filesystem::create_directory(dir + "/TEMPFILE.VXO");
    std::string error;
    EXPECT_FALSE(write_settings_file(fd, {}, error));
    EXPECT_EQ(error, "cannot write the settings file TEMPFILE.VXO: access denied");
}

TEST_F(SettingsFolder, NoSpeedInTheFileIsToldWithTheSpeedUsed) {
    struct Case {
        std::string bytes;
        const char* notice;  // "" for none
    } cases[] = {
        {std::string("\x00\x00\x00\x03", 4),
         "TEMPFILE.VXO holds divisor 0, which gives no speed: COM1 runs at 9600 bits per second, the speed the port "
         "had (serterm --speed BPS sets any speed)"},
        {std::string("\x01", 1),
         "TEMPFILE.VXO holds no speed (it ends after 1 of 4 bytes): COM2 runs at 9600 bits per second, the speed the "
         "port had (serterm --speed BPS sets any speed)"},
        {std::string("\x00\x0C\x00\x03", 4), ""},
    };
    for (const Case& c : cases) {
        // Opening this way empties the file first, so the one-byte case keeps nothing of the four
        // bytes before it.
        std::ofstream(dir + "/TEMPFILE.VXO", std::ios::binary) << c.bytes;
        std::optional<PeekedSettings> p = peek_settings_file(fd);
        ASSERT_TRUE(p);
        // The 12 is the divisor the port had, hence 9600 in the notices. One byte is enough to
        // name COM2, since the port index comes first. In the last case 0x0C is a real divisor, so
        // there is no notice.
        EXPECT_EQ(divisor_zero_notice(p, p->record.port_index, 12), c.notice);
    }
    std::filesystem::remove(dir + "/TEMPFILE.VXO");
    EXPECT_FALSE(peek_settings_file(fd)) << "no file, nothing to tell";
    EXPECT_EQ(divisor_zero_notice(std::nullopt, 0, 12), "");
}

}  // namespace
