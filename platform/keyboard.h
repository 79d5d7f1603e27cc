// The keyboard BIOS (interrupt 16h) as the console driver and the terminal use
// it, and the BIOS keyboard buffer's head and tail words in the BIOS data area.
//
// A keystroke is 16 bits: character code in the low byte, scan code in the
// high byte; extended keys have character code 0.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

namespace platform {

inline constexpr uint16_t bda_keyboard_head = 0x1A;  // word, offset in segment 0040h of the next key
inline constexpr uint16_t bda_keyboard_tail = 0x1C;  // word, offset where the next key will be stored

constexpr uint8_t key_char(uint16_t keystroke) { return static_cast<uint8_t>(keystroke); }
constexpr uint8_t key_scan(uint16_t keystroke) { return static_cast<uint8_t>(keystroke >> 8); }
constexpr uint16_t make_keystroke(uint8_t ch, uint8_t scan) { return static_cast<uint16_t>(ch | (scan << 8)); }

template <class T>
concept KeyboardServices = requires(T& k, const T& ck, uint16_t w) {
    // 00h: waits for the next keystroke, removes it from the buffer and returns it.
    { k.read_keystroke() } -> std::same_as<uint16_t>;
    // 01h: the waiting keystroke, left in the buffer, or nothing.
    { k.peek_keystroke() } -> std::same_as<std::optional<uint16_t>>;
    // 0040:xxxx words, read and written directly (input flush copies head into tail).
    { ck.bios_data_word(w) } -> std::same_as<uint16_t>;
    { k.set_bios_data_word(w, w) } -> std::same_as<void>;
};

}  // namespace platform
