// Keyboard input: the handlers of the input requests and the Ctrl-Break entry.
// Bytes come from three sources, always in this order: a scan code owed after
// an extended key, the injected input queue, and the keyboard BIOS, whose
// keystrokes are looked up in the key table first.
#pragma once

#include <cstdint>
#include <optional>

#include "dos/condrv/driver/console_driver.h"
#include "platform/device_driver.h"
#include "platform/keyboard.h"

namespace condrv {

// The next byte of console input; waits in the keyboard BIOS when nothing else is there.
template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::take_input_byte() {
    if (s_.pending_scan != 0) {
        uint8_t b = s_.pending_scan;
        s_.pending_scan = 0;
        return b;
    }
    if (!s_.inject.is_empty()) return s_.inject.take();
    uint16_t k = pc_.read_keystroke();
    lookup_key(k);  // the queue is empty here, so afterwards it holds exactly the replacement
    if (!s_.inject.is_empty()) return s_.inject.take();
    uint8_t ch = platform::key_char(k);
    // An extended key owes its scan code to the next byte. This store also replaces
    // a 3 that Ctrl-Break left while the keyboard was being waited on.
    if (ch == 0) s_.pending_scan = platform::key_scan(k);
    return ch;
}

// Code 4: the whole byte count is delivered, waiting for keystrokes as long as needed.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_read() {
    FarPtr to = request_far(platform::request_header::transfer);
    uint16_t count = request_word(platform::request_header::count);
    for (uint16_t i = 0; i < count; ++i)
        pc_.memory().write8(to.segment, static_cast<uint16_t>(to.offset + i), take_input_byte());
    return status_done;
}

// Code 5: the byte the next read will deliver, left where it is; busy when nothing waits.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_peek() {
    uint8_t answer;
    for (;;) {
        if (s_.pending_scan != 0) {
            answer = s_.pending_scan;
            break;
        }
        if (!s_.inject.is_empty()) {
            answer = s_.inject.front();
            break;
        }
        std::optional<uint16_t> k = pc_.peek_keystroke();
        if (!k) return status_busy;
        if (*k == 0) {  // a keystroke 0000 is thrown away; look again
            pc_.read_keystroke();
            continue;
        }
        lookup_key(*k);
        if (!s_.inject.is_empty()) {
            // Redefined: the replacement is now the injected input, so the key itself goes.
            pc_.read_keystroke();
            answer = s_.inject.front();
        } else {
            answer = platform::key_char(*k);  // 0 for an extended key, which stays waiting
        }
        break;
    }
    set_request_byte(platform::request_header::returned_byte, answer);
    return status_done;
}

// Code 6: a keystroke 0000 waiting counts as something waiting.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_input_status() {
    if (s_.pending_scan == 0 && s_.inject.is_empty() && !pc_.peek_keystroke()) return status_busy;
    return status_done;
}

// Code 7: the owed scan code and the typed-ahead keystrokes go; injected input stays.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_input_flush() {
    s_.pending_scan = 0;
    pc_.set_bios_data_word(platform::bda_keyboard_tail, pc_.bios_data_word(platform::bda_keyboard_head));
    return status_done;
}

// INT 1Bh: Ctrl-C is the next byte read, ahead of injected input and keystrokes.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::ctrl_break_entry() {
    s_.pending_scan = 3;
}

}  // namespace condrv
