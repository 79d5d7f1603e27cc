// The stored string: one run of output bytes recorded by 0xE4 into the 512-byte
// store and replayed by 0xE3 through the parser, as if written again.
//
// Recording and replay share string_index. A replay hands its bytes to
// parse_byte, so a string holding 0xE3 or 0xE4 would reach those commands
// again from inside the running replay. Inside a replay, 0xE3 takes its two
// bytes and is otherwise ignored, and 0xE4 is refused (the parser stays out of
// Recording): a replay is never more than one level deep and always ends.
#pragma once

#include <cstdint>

#include "common/binary_commands.h"
#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/operands.h"

namespace condrv {

// 0xE4: every output byte from here up to and including the next 0 goes into the store.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_record_string() {
    if (s_.replaying) return;
    s_.string_index = 0;
    s_.parse_state = ParseState::Recording;
}

// A recording longer than the store wraps: after index 511 the next byte goes to index 0.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_recording(uint8_t b) {
    s_.string_store[s_.string_index] = b;
    if (++s_.string_index == string_store_size) s_.string_index = 0;
    if (b == 0) s_.parse_state = ParseState::Normal;
}

// 0xE3, with its column and row gathered: places the cursor, then plays the
// store up to its first 0; the byte at index 511 is never played. A sequence
// the string leaves unfinished is dropped.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_replay_string() {
    if (s_.replaying) return;
    const Operands<binary::replay_string> op(s_.gather_bytes);
    set_cursor(op.get<0>(), op.get<1>(), s_.video_page);
    s_.replaying = true;
    s_.parse_state = ParseState::Normal;
    s_.string_index = 0;
    for (;;) {
        uint8_t b = s_.string_store[s_.string_index];
        if (b == 0) break;
        if (++s_.string_index == string_store_size) break;
        parse_byte(b);
    }
    s_.parse_state = ParseState::Normal;
    s_.replaying = false;
}

}  // namespace condrv
