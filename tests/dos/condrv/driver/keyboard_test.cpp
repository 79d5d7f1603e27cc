// Keyboard input while a read waits in the keyboard BIOS: Ctrl-Break arriving
// during the wait, and the keystroke that ends it.
#include <gtest/gtest.h>

#include <vector>

#include "host/base/session.h"

namespace {

// Presses Ctrl-Break and then the given key while the read waits.
struct BreakThenKey {
    pc::Machine* m;
    uint16_t key;
    static bool hook(void* ctx) {
        auto* self = static_cast<BreakThenKey*>(ctx);
        self->m->raise_interrupt(0x1B);
        self->m->set_key_wait_hook(nullptr, nullptr);  // once
        return self->m->push_keystroke(self->key);
    }
};

TEST(CtrlBreakDuringARead, AnExtendedKeyReplacesTheOwedThree) {
    host::Session s;
    BreakThenKey press{&s.machine(), platform::make_keystroke(0, 0x3D)};  // F3
    s.machine().set_key_wait_hook(&BreakThenKey::hook, &press);
    uint8_t got[2] = {};
    EXPECT_EQ(s.dos().read(got), condrv::status_done);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0x3D);  // the 3 is gone
    EXPECT_EQ(s.driver().state().pending_scan, 0);
}

TEST(CtrlBreakDuringARead, AnOrdinaryKeyIsFollowedByTheThree) {
    host::Session s;
    BreakThenKey press{&s.machine(), platform::make_keystroke('a', 0x1E)};
    s.machine().set_key_wait_hook(&BreakThenKey::hook, &press);
    uint8_t got[2] = {};
    EXPECT_EQ(s.dos().read(got), condrv::status_done);
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 3);
}

TEST(InputFlush, CopiesTheHeadWordIntoTheTailWord) {
    host::Session s;
    pc::Machine& m = s.machine();
    m.push_keystroke(platform::make_keystroke('a', 0x1E));
    m.push_keystroke(platform::make_keystroke('b', 0x30));
    uint16_t head = m.bios_data_word(platform::bda_keyboard_head);
    EXPECT_EQ(s.dos().request(platform::device_command::input_flush), condrv::status_done);
    EXPECT_EQ(m.bios_data_word(platform::bda_keyboard_head), head);
    EXPECT_EQ(m.bios_data_word(platform::bda_keyboard_tail), head);
    EXPECT_EQ(m.keystrokes_waiting(), 0u);
}

}  // namespace
