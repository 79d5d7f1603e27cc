// SAUCE records as art editors write them, for fixtures that carry one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace test_support {

struct SauceFields {
    std::string title = "Fixture", author = "tester", group = "kit", date = "20240102";
    uint8_t data_type = 1, file_type = 1;  // character, ANSi
    uint16_t tinfo1 = 80, tinfo2 = 25;     // width, lines
    uint8_t flags = 0;
    std::string font;  // TInfoS
};

// The 128-byte record, with the end-of-file byte in front of it.
inline std::string sauce_tail(const SauceFields& f) {
    std::string r(128, '\0');
    auto put = [&](size_t at, size_t size, const std::string& text) { r.replace(at, std::min(size, text.size()), text.substr(0, size)); };
    put(0, 7, "SAUCE00");
    put(7, 35, f.title);
    put(42, 20, f.author);
    put(62, 20, f.group);
    put(82, 8, f.date);
    r[94] = char(f.data_type);
    r[95] = char(f.file_type);
    r[96] = char(f.tinfo1 & 0xFF), r[97] = char(f.tinfo1 >> 8);
    r[98] = char(f.tinfo2 & 0xFF), r[99] = char(f.tinfo2 >> 8);
    r[105] = char(f.flags);
    put(106, 22, f.font);
    return "\x1a" + r;
}

}  // namespace test_support
