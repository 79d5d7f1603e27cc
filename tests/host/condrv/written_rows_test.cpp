// How tall --rows auto draws a stream: down to the last row that does not
// look like the cleared screen, or the cursor's row when it is drawn.
#include <gtest/gtest.h>

#include <string_view>

#include "host/base/session.h"
#include "host/condrv/written_rows.h"

namespace {

using host::BlinkStyle;

class WrittenRows : public ::testing::Test {
protected:
    WrittenRows() : session(options()) {}
    static host::SessionOptions options() {
        host::SessionOptions o;
        o.rows = host::auto_rows;
        return o;
    }
    void write(std::string_view s) { session.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    uint8_t rows(BlinkStyle blink = BlinkStyle::blink, bool cursor = false) {
        host::PictureLook look;
        look.blink = blink;
        look.cursor = cursor;
        return host::written_rows(session.machine(), 0, look);
    }
    host::Session session;
};

TEST_F(WrittenRows, DownToTheLastRowWithSomethingOnIt) {
    EXPECT_EQ(rows(), 1) << "an empty screen is one row";
    write("first\r\n\r\n\r\nfourth");
    EXPECT_EQ(rows(), 4);
    write("\r\n\r\n");  // the cursor moves on, two rows down: nothing shows there
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(rows(BlinkStyle::blink, true), 6) << "unless the cursor is drawn";
    write("\x1b[200;80H*");
    EXPECT_EQ(rows(), 200) << "one character in the last column of row 200";
}

TEST_F(WrittenRows, BlanksCountOnlyWhereTheyShowABackground) {
    // The whole screen cleared in bright white on black still looks empty.
    write("\x1b[1;37m\x1b[2J\x1b[H\x1b[0mtop");
    EXPECT_EQ(rows(), 1);
    // A blank on blue shows; so does a blank with the blink bit, as a bright background only.
    write("\x1b[10;1H\x1b[44m \x1b[0m");
    EXPECT_EQ(rows(), 10);
    write("\x1b[20;1H\x1b[5m \x1b[0m");
    EXPECT_EQ(rows(BlinkStyle::blink), 10);
    EXPECT_EQ(rows(BlinkStyle::steady), 10);
    EXPECT_EQ(rows(BlinkStyle::bright), 20);
}

TEST_F(WrittenRows, ScrolledArtFillsTheScreen) {
    for (int i = 0; i < 300; ++i) write("line\r\n");
    EXPECT_EQ(rows(), 254) << "the last line scrolled up off the bottom row";
}

TEST(RowsOption, NumbersAndAuto) {
    struct Case {
        const char* text;
        bool ok;
        int rows;  // -1: auto
    } cases[] = {{"25", true, 25}, {"1", true, 1},    {"255", true, 255}, {"auto", true, -1}, {"0", false, 0},
                 {"256", false, 0}, {"", false, 0},  {"-1", false, 0},   {"Auto", false, 0}, {"1000", false, 0},
                 {"2x", false, 0},  {"025", true, 25}};
    for (const Case& c : cases) {
        std::optional<uint8_t> rows = 7;
        EXPECT_EQ(host::parse_rows(c.text, rows), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rows ? int(*rows) : -1, c.rows) << c.text;
        }
    }
}

TEST(RowsOption, FirstLinesOfAText) {
    EXPECT_EQ(host::first_lines("a\nb\nc\n", 2), "a\nb\n");
    EXPECT_EQ(host::first_lines("a\nb\n", 5), "a\nb\n");
    EXPECT_EQ(host::first_lines("", 1), "");
}

}  // namespace
