// The number readers of sersetup's command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace sersetup {

// A converted number and where its reading failed: the 1-based position of the
// character it stopped at, 0 for success (the value is then 0 on failure).
struct Conversion {
    int32_t value = 0;
    uint16_t error_position = 0;
    friend bool operator==(const Conversion&, const Conversion&) = default;
};

// The ordinary number conversion: leading blanks, one optional sign, then
// decimal digits or '$' and hexadecimal digits, and nothing after them.
// Decimal values run from -2147483647 to 2147483647; hexadecimal ones use all
// 32 bits, bit 31 making them negative.
Conversion convert_number(std::string_view text);

// The reader of the speed: one leading '-' is taken as the sign, the last ten
// characters of the rest are cut into groups of at most four digits from the
// right (high, middle, low), and each group is read with convert_number and
// weighted by 10^8, 10^4 and 1. The first group that fails stops the reading,
// the groups before it still count, and its error position is the result's.
// The arithmetic wraps modulo 2^32.
Conversion parse_long(std::string_view text);

}  // namespace sersetup
