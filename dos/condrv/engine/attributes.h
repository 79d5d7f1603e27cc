// What the values of "m" do to the text attribute, one rule per value, in a
// table built while the driver compiles.
#pragma once

#include <array>
#include <cstdint>

namespace condrv {

// ANSI colour numbers have red in bit 0 and blue in bit 2; the PC the other way round.
inline constexpr uint8_t pc_colour(uint8_t ansi) {
    return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1));
}

// What each value does to the attribute: it becomes (attribute & keep) | set.
struct AttributeChange {
    uint8_t keep = 0xFF;
    uint8_t set = 0;
};

// A row for every byte value, so that a lookup needs no test: every value
// without a change of its own, 48 and up among them, keeps the attribute.
inline constexpr std::array<AttributeChange, 256> attribute_changes = [] {
    std::array<AttributeChange, 256> t{};
    t[0] = {0x00, 0x07};
    t[1] = {0xFF, 0x08};
    t[5] = {0xFF, 0x80};
    t[7] = {0x88, 0x70};  // black on white, bright and blink kept
    t[8] = {0x00, 0x00};
    for (uint8_t c = 0; c < 8; ++c) {
        t[30 + c] = {0xF8, pc_colour(c)};
        t[40 + c] = {0x8F, static_cast<uint8_t>(pc_colour(c) << 4)};
    }
    return t;
}();

inline constexpr uint8_t attribute_after(uint8_t attr, uint8_t v) {
    AttributeChange c = attribute_changes[v];
    return static_cast<uint8_t>((attr & c.keep) | c.set);
}

}  // namespace condrv
