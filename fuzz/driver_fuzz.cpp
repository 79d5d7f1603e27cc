// libFuzzer target: a whole modeled PC with the console driver loaded, driven
// by one interleaved stream of output writes, INT 29h characters, keystrokes,
// Ctrl-Break and requests of every code. After each step it checks the
// invariants the driver promises about its own state, and that a second PC,
// whose driver takes every write request one call and one byte at a time and
// whose machine takes every scroll by its general path, has come to exactly
// the same state (tests/support/machine_diff.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/base/session.h"
#include "platform/device_driver.h"
#include "tests/support/machine_diff.h"
#include "fuzz/broken.h"

namespace {

using fuzz::broken;

bool inside(const uint8_t* p, uint8_t count, const uint8_t* run, size_t size) {
    return p >= run && p + count <= run + size;
}

void check(const condrv::DriverState& s, const std::vector<uint8_t>* table_before) {
    if (s.param_ptr < s.param_base) broken("param_ptr below param_base");
    if (s.param_base > condrv::max_key_table_bytes) broken("key table above 247 bytes");
    // The table is walked by its length bytes and must end exactly at param_base.
    unsigned at = 0;
    while (at < s.param_base) {
        uint8_t len = s.key_param_area[at];
        if (len < 3 || (len < 4 && s.key_param_area[at + 1] == 0))
            broken("key record shorter than a key and one replacement byte");
        at += len;
    }
    if (at != s.param_base) broken("key records do not end at param_base");
    // A redefinition removes the old record first: no key has two records.
    for (unsigned a = 0; a < s.param_base; a += s.key_param_area[a])
        for (unsigned b = a + s.key_param_area[a]; b < s.param_base; b += s.key_param_area[b])
            if (s.key_param_area[a + 1] == s.key_param_area[b + 1] &&
                (s.key_param_area[a + 1] != 0 || s.key_param_area[a + 2] == s.key_param_area[b + 2]))
                broken("two records for one key");
    if (table_before) {
        for (unsigned i = 0; i < s.param_base; ++i)
            if (i >= table_before->size() || (*table_before)[i] != s.key_param_area[i])
                broken("key table changed without a key definition");
        if (table_before->size() != s.param_base) broken("key table size changed without a key definition");
    }
    if (s.save_top % 2 != 0 || s.save_top > condrv::save_area_size) broken("save_top odd or beyond the area");
    if (s.save_mark > condrv::save_area_size) broken("save_mark beyond the area");
    if (s.string_index >= condrv::string_store_size) broken("string_index outside the store");
    if (!s.inject.is_empty()) {
        // The queue is either the tail of the cursor report or the tail of one
        // key's replacement text: its last byte is the last byte of that run.
        const uint8_t* end = s.inject.ptr() + s.inject.count();
        bool in_report = inside(s.inject.ptr(), s.inject.count(), s.report_buffer.data(), s.report_buffer.size()) &&
                         end == s.report_buffer.data() + s.report_buffer.size();
        bool in_table = false;
        if (inside(s.inject.ptr(), s.inject.count(), s.key_param_area.data(), s.param_base)) {
            for (unsigned rec = 0; rec < s.param_base; rec += s.key_param_area[rec]) {
                unsigned head = s.key_param_area[rec + 1] == 0 ? 3 : 2;  // length, key (0 and scan)
                const uint8_t* text = s.key_param_area.data() + rec + head;
                const uint8_t* rec_end = s.key_param_area.data() + rec + s.key_param_area[rec];
                if (s.inject.ptr() >= text && end == rec_end) in_table = true;
            }
        }
        if (!in_report && !in_table) broken("injected input outside its run");
    }
}

void same(const std::string& difference) {
    if (difference.empty()) return;
    std::fprintf(stderr, "glyph runs and one call at a time differ: %s\n", difference.c_str());
    std::abort();
}

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Session session, one_call;
    one_call.driver().set_glyph_runs(false);
    one_call.machine().set_scroll_shortcut(false);
    // Every step is made on both PCs.
    auto both = [&](auto step) {
        step(session);
        step(one_call);
    };
    // A read never waits for ever: when the buffer runs dry the user "types" a space.
    both([](host::Session& s) {
        pc::Machine& m = s.machine();
        m.set_key_wait_hook([](void* c) { return static_cast<pc::Machine*>(c)->push_keystroke(0x3920); }, &m);
    });
    Reader in{data, size};
    std::vector<uint8_t> buf;
    while (!in.empty()) {
        const auto& s = session.driver().state();
        std::vector<uint8_t> table(s.key_param_area.begin(), s.key_param_area.begin() + s.param_base);
        // Only a text-mode "p" command defines keys; its final byte comes from
        // this step's output or from a replay of the stored string.
        bool may_define_key = std::find(s.string_store.begin(), s.string_store.end(), 'p') != s.string_store.end();
        uint8_t op = in.byte();
        switch (op % 8) {
        case 0: {  // one output write request
            uint8_t len = in.byte();
            buf.clear();
            for (unsigned i = 0; i < len && !in.empty(); ++i) buf.push_back(in.byte());
            for (uint8_t b : buf) may_define_key |= b == 'p';
            both([&](host::Session& x) { x.write(buf); });
            break;
        }
        case 1: {  // a write request whose transfer area lies in the screen or over the cursor words
            uint8_t where = in.byte(), low = in.byte(), len = in.byte();
            pc::DosKernel::FarAddress at{pc::colour_text_segment, static_cast<uint16_t>(where << 8 | low)};
            if (where >= 0xF0) {
                // Within the eight cursor words: the bytes are stored there before the
                // request, and the rest of the data area (the keyboard buffer's bounds
                // among it) stays as the BIOS keeps it.
                at = {pc::bda_segment, static_cast<uint16_t>(pc::bda::cursor_positions + (low & 15))};
                len = static_cast<uint8_t>(std::min<unsigned>(len, 16 - (low & 15)));
            }
            buf.clear();
            for (unsigned i = 0; i < len && !in.empty(); ++i) buf.push_back(in.byte());
            for (uint8_t b : buf) may_define_key |= b == 'p';
            both([&](host::Session& x) {
                for (size_t i = 0; i < buf.size(); ++i)
                    x.machine().memory().write8(at.segment, static_cast<uint16_t>(at.offset + i), buf[i]);
                x.dos().write_from(at, static_cast<uint16_t>(buf.size()));
            });
            break;
        }
        case 2: {  // characters through INT 29h
            uint8_t len = in.byte() & 15;
            for (unsigned i = 0; i < len && !in.empty(); ++i) {
                uint8_t b = in.byte();
                may_define_key |= b == 'p';
                both([&](host::Session& x) { x.int29(b); });
            }
            break;
        }
        case 3: {  // a keystroke
            uint8_t ch = in.byte(), scan = in.byte();
            both([&](host::Session& x) { x.machine().push_keystroke(platform::make_keystroke(ch, scan)); });
            break;
        }
        case 4:  // Ctrl-Break
            both([](host::Session& x) { x.machine().raise_interrupt(platform::ctrl_break_vector); });
            break;
        case 5: {  // an input request
            std::vector<uint8_t> got(in.byte() & 31);
            both([&](host::Session& x) { x.dos().read(got); });
            break;
        }
        case 6:
            both([](host::Session& x) { x.dos().peek(); });
            break;
        case 7:
            if (op == 0xFF) {
                // Another program sets a text mode, picks a display page or
                // moves the BIOS cursor behind the driver's back.
                uint8_t what = in.byte(), value = in.byte(), col = what % 3 == 2 ? in.byte() : 0;
                both([&](host::Session& x) {
                    pc::Machine& m = x.machine();
                    if (what % 3 == 0) m.set_video_mode(value % (pc::highest_text_mode + 1));
                    else if (what % 3 == 1) m.select_active_page(value % pc::display_pages);
                    else m.set_cursor_position(m.active_page(), value, col);
                });
            } else if (op >= 0xF8) {
                // Another program pokes the rows byte of the BIOS data area (0
                // as a CGA BIOS leaves it); the driver picks the new geometry up
                // at its next request, whatever the page size says.
                uint8_t value = in.byte();
                both([&](host::Session& x) { x.machine().set_bios_data_byte(pc::bda::rows_minus_one, value); });
            } else {  // any request code with a byte count of 0
                uint8_t code = in.byte();
                both([&](host::Session& x) { x.dos().request(code); });
            }
            break;
        }
        check(session.driver().state(), may_define_key ? nullptr : &table);
        same(test_support::machine_difference(session, one_call, test_support::Quick{}));
    }
    same(test_support::machine_difference(session, one_call));
    return 0;
}
