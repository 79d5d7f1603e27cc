// The speed and port readers, case by case.
#include <gtest/gtest.h>

#include <string>

#include "dos/sersetup/number.h"

namespace {

using sersetup::Conversion;

struct Case {
    std::string text;
    int32_t value;
    uint16_t error_position;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ConvertNumber : public testing::TestWithParam<Case> {};

TEST_P(ConvertNumber, GivesValueAndErrorPosition) {
    const Case& c = GetParam();
    EXPECT_EQ(sersetup::convert_number(c.text), (Conversion{c.value, c.error_position}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertNumber, testing::Values(
    Case{"9600", 9600, 0},
    Case{"00012", 12, 0},
    Case{"  42", 42, 0},
    Case{"+7", 7, 0},
    Case{" -7", -7, 0},
    // ran out after the blanks, the sign or '$': just past the end
    Case{"", 0, 1},
    Case{"   ", 0, 4},
    Case{"-", 0, 2},
    Case{"$", 0, 2},
    Case{"-$", 0, 3},
    // stopped at a character that is not a digit of its kind
    Case{"a", 0, 1},
    Case{"12a", 0, 3},
    Case{"1 ", 0, 2},
    Case{"- 5", 0, 2},
    Case{"+-5", 0, 2},
    Case{"\t5", 0, 1},
    Case{"$g", 0, 2},
    Case{"$1G", 0, 3},
    // hexadecimal: all 32 bits, bit 31 negative
    Case{"$FF", 255, 0},
    Case{"$ff", 255, 0},
    Case{"-$10", -16, 0},
    Case{"$960", 2400, 0},
    Case{"$FFFFFFFF", -1, 0},
    Case{"$80000000", INT32_MIN, 0},
    Case{"-$80000000", INT32_MIN, 0},
    Case{"$000000001", 1, 0},
    Case{"$100000000", 0, 10},
    // decimal: -2147483647 to 2147483647, the overflowing digit's position
    Case{"2147483647", 2147483647, 0},
    Case{"-2147483647", -2147483647, 0},
    Case{"2147483648", 0, 10},
    Case{"-2147483648", 0, 11},
    Case{"3000000000", 0, 10},
    Case{"99999999999", 0, 10}));

class ParseLong : public testing::TestWithParam<Case> {};

TEST_P(ParseLong, GivesValueAndErrorPosition) {
    const Case& c = GetParam();
    EXPECT_EQ(sersetup::parse_long(c.text), (Conversion{c.value, c.error_position}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseLong, testing::Values(
    Case{"9600", 9600, 0},
    Case{"-12345", -12345, 0},              // groups 1 and 2345
    Case{"115200", 115200, 0},              // groups 11 and 5200
    Case{"1234567890", 1234567890, 0},      // groups 12, 3456, 7890
    Case{"12345678901", -1949288395, 0},    // last ten: 23, 4567, 8901, wrapped
    Case{"9999999999", 1410065407, 0},      // wraps modulo 2^32
    Case{"abc1234567890", 1234567890, 0},   // only the last ten characters count
    Case{"12a45", 10000, 2},                // middle 1 counted, low 2a45 failed at its 2nd character
    Case{"-12a45", -10000, 2},
    Case{"123456789x", 1234560000, 4},      // high and middle counted, low failed
    Case{"1x345678", 0, 2},                 // middle failed: low not read
    Case{"a234567890", 0, 1},               // high failed: nothing counts
    Case{"--5", 5, 0},                      // the second '-' is the conversion's sign
    Case{"---5", 0, 2},
    Case{"+5", 5, 0},
    Case{"   5", 5, 0},
    Case{"-", 0, 1},
    Case{"", 0, 1},
    Case{"12-345", 119655, 0},              // 120000 + (-345)
    Case{"$960", 2400, 0},
    Case{"$2580", 0, 2}));                  // groups $ and 2580: the first fails

}  // namespace
