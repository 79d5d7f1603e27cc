// The key redefinition table: KeyDefinition records back to back from the
// start of key_param_area up to param_base, looked up for every keystroke the
// input side takes, and the "p" command that turns the parameter record just
// parsed into a definition.
//
// A record is a length byte counting itself, the key (a character code, or 0
// and a scan code) and at least one replacement byte. The table never holds
// two records for one key, and never grows past max_key_table_bytes, so a
// parameter record always has room above it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dos/condrv/driver/console_driver.h"
#include "platform/keyboard.h"

namespace condrv {

// A character code matches on the key byte alone, whatever the scan code; an
// extended key (key byte 0) matches on the scan code after it.
template <platform::ConsolePc Pc>
int ConsoleDriver<Pc>::find_key(uint8_t key, uint8_t scan) const {
    const auto& area = s_.key_param_area;
    unsigned i = 0;
    while (i < s_.param_base) {
        uint8_t len = area[i];
        if (len == 0) break;  // never in a table built by "p"; stops the walk rather than spin
        if (area[i + 1] == key && (key != 0 || area[(i + 2) & 0xFF] == scan)) return static_cast<int>(i);
        i += len;
    }
    return -1;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::lookup_key(uint16_t keystroke) {
    uint8_t ch = platform::key_char(keystroke);
    int at = find_key(ch, platform::key_scan(keystroke));
    if (at < 0) return;
    unsigned i = static_cast<unsigned>(at);
    unsigned key_size = ch == 0 ? 2 : 1;
    uint8_t len = s_.key_param_area[i];
    s_.inject.set(&s_.key_param_area[i + 1 + key_size], static_cast<uint8_t>(len - 1 - key_size));
}

// "p": ESC [ key ; replacement p. The record at param_base becomes the last
// definition of the table when it fits; an older definition of the same key is
// removed first, whether or not the new one fits.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_define_key() {
    auto& area = s_.key_param_area;
    uint8_t base = s_.param_base;
    uint8_t len = area[base];
    uint8_t key = area[(base + 1) & 0xFF];
    if (len <= 2 || (len == 3 && key == 0)) return;  // no key, or no replacement
    s_.inject.clear();  // unread bytes may point into the part of the area that moves
    int old = find_key(key, area[(base + 2) & 0xFF]);
    if (old >= 0) {
        // Everything after the old record, the new record included, moves down over it.
        unsigned from = static_cast<unsigned>(old);
        uint8_t old_len = area[from];
        unsigned end = std::min<unsigned>(unsigned{base} + len, key_param_area_size);
        std::copy(area.begin() + from + old_len, area.begin() + end, area.begin() + from);
        base = static_cast<uint8_t>(base - old_len);
    }
    if (unsigned{base} + len <= max_key_table_bytes) base = static_cast<uint8_t>(base + len);
    s_.param_base = base;
    s_.param_ptr = base;
}

}  // namespace condrv
