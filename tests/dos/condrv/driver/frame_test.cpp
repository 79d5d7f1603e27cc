// The device-driver frame as DOS meets it: the image and its device header,
// initialisation, the request dispatch and its status words, the stack switch
// of the interrupt entry, and the fast console output entry.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/base/session.h"
#include "host/condrv/render.h"

namespace {

namespace rh = platform::request_header;
using condrv::status_busy;
using condrv::status_done;
using condrv::status_error;
using pc::dos_layout::console_driver_segment;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A PC with the driver's image loaded but not yet initialised, and the kernel that talks to it.
struct Booting {
    pc::Machine m;
    condrv::PcConsoleDriver d{m};
    pc::DosKernel dos{m};
    Booting() {
        EXPECT_TRUE(d.load_image(console_driver_segment));
        dos.set_console(console_driver_segment);
    }
};

TEST(DeviceHeader, LaysOutTheConsoleDevice) {
    Booting b;
    const pc::Memory& mem = b.m.memory();
    const uint16_t seg = console_driver_segment;
    EXPECT_EQ(mem.read16(seg, 0), 0xFFFF);
    EXPECT_EQ(mem.read16(seg, 2), 0xFFFF);
    EXPECT_EQ(mem.read16(seg, 4), 0x8013);
    std::string name;
    for (uint16_t i = 10; i < 18; ++i) name += static_cast<char>(mem.read8(seg, i));
    EXPECT_EQ(name, "CON     ");
    // The strategy and interrupt offsets of the header lead to the driver's routines.
    b.m.registers().es = 0x0100;
    b.m.registers().bx = 0x0020;
    EXPECT_TRUE(b.m.far_call(seg, mem.read16(seg, 6)));
    EXPECT_EQ(b.d.state().request_ptr, (condrv::FarPtr{0x0020, 0x0100}));
}

TEST(Initialisation, SignsOnHooksTheVectorsAndKeepsTheImage) {
    Booting b;
    pc::DosKernel::EndAddress end;
    EXPECT_EQ(b.dos.initialise(end), status_done);
    EXPECT_EQ(end.segment, console_driver_segment);
    EXPECT_EQ(end.offset, condrv::image::size);
    EXPECT_EQ(b.m.interrupt_vector(0x29), (uint32_t{console_driver_segment} << 16) | condrv::image::fast_output_entry);
    EXPECT_EQ(b.m.interrupt_vector(0x1B), (uint32_t{console_driver_segment} << 16) | condrv::image::ctrl_break_entry);
    // The sign-on text is drawn by teletype output (CR LF included), not parsed.
    std::string_view text = condrv::sign_on_text;
    std::string row0 = host::render_text(b.m, 0).substr(0, text.size() - 2);
    EXPECT_EQ(row0, text.substr(0, text.size() - 2));
    EXPECT_EQ(b.m.cursor(0), (platform::CursorPosition{0, 1}));
    // It is kept scrambled in the image.
    EXPECT_NE(b.m.memory().read8(console_driver_segment, condrv::image::sign_on), text[0]);
}

TEST(Initialisation, TheHostSessionLoadsTheDriverThroughIt) {
    host::Session s;
    EXPECT_EQ(s.end_address().segment, console_driver_segment);
    EXPECT_EQ(s.end_address().offset, condrv::image::size);
    EXPECT_EQ(s.machine().interrupt_vector(0x29) >> 16, console_driver_segment);
    // The host cleared the screen after the sign-on; the driver's cursor copy still
    // remembers where the sign-on ended, until the next output reads the BIOS cursor.
    EXPECT_EQ(host::render_text(s.machine(), 0).find_first_not_of('\n'), std::string::npos);
    EXPECT_EQ(s.driver().state().cursor_row, 1);
}

// Requests that do nothing leave everything but the geometry as it was, with a
// key waiting, a scan code owed and bytes injected.
TEST(Dispatch, StatusWordsOfTheCodesThatDoNothing) {
    host::Session s;
    s.write(bytes_of("\x1b[\"q\";\"xyz\"p"));
    s.machine().push_keystroke(platform::make_keystroke('q', 0x10));
    ASSERT_EQ(s.dos().peek().byte, 'x');  // "xyz" is injected now
    s.machine().push_keystroke(platform::make_keystroke('k', 0x25));
    s.machine().raise_interrupt(0x1B);
    for (unsigned code = 1; code < 256; ++code) {
        if (code >= 4 && code <= 9) continue;  // the input and output requests
        if (code == 11) continue;              // output flush
        std::string before = host::render_json(s, 0);
        uint16_t want = (code >= 13) ? status_error : status_done;
        EXPECT_EQ(s.dos().request(static_cast<uint8_t>(code)), want) << "code " << code;
        EXPECT_EQ(host::render_json(s, 0), before) << "code " << code;
        EXPECT_EQ(s.machine().keystrokes_waiting(), 1u);
    }
}

TEST(Dispatch, EveryRequestRefreshesTheGeometryFirst) {
    host::Session s;
    s.machine().set_bios_data_byte(pc::bda::rows_minus_one, 42);
    EXPECT_EQ(s.dos().request(200), status_error);
    EXPECT_EQ(s.driver().state().screen_rows, 43);
    s.machine().set_bios_data_byte(pc::bda::rows_minus_one, 9);
    EXPECT_EQ(s.dos().request(platform::device_command::input_status), status_busy);
    EXPECT_EQ(s.driver().state().screen_rows, 10);
}

TEST(Dispatch, ByteCountZeroCompletesAtOnce) {
    host::Session s;
    std::string before = host::render_json(s, 0);
    EXPECT_EQ(s.dos().request(platform::device_command::input, 0), status_done);  // nothing waiting, no wait
    EXPECT_EQ(s.dos().request(platform::device_command::output, 0), status_done);
    EXPECT_EQ(s.dos().request(platform::device_command::output_verify, 0), status_done);
    EXPECT_EQ(host::render_json(s, 0), before);
}

TEST(Dispatch, ReadAndWriteLeaveTheByteCountAlone) {
    host::Session s;
    s.write(bytes_of("hi"));
    EXPECT_EQ(s.dos().header_word(rh::count), 2);
    EXPECT_EQ(s.machine().cell(0, 0, 1).ch, 'i');
    s.machine().push_keystroke(platform::make_keystroke('a', 0x1E));
    uint8_t got = 0;
    EXPECT_EQ(s.dos().read({&got, 1}), status_done);
    EXPECT_EQ(got, 'a');
    EXPECT_EQ(s.dos().header_word(rh::count), 1);
}

TEST(Dispatch, OutputVerifyWritesLikeOutput) {
    host::Session s;
    s.machine().memory().write8(pc::dos_layout::buffer_segment, 0, 'Z');
    EXPECT_EQ(s.dos().request(platform::device_command::output_verify, 1), status_done);
    EXPECT_EQ(s.machine().cell(0, 0, 0).ch, 'Z');
}

TEST(Dispatch, OutputFlushDropsInjectedInput) {
    host::Session s;
    s.write(bytes_of("\x1b[\"q\";\"xyz\"p"));
    s.machine().push_keystroke(platform::make_keystroke('q', 0x10));
    ASSERT_EQ(s.dos().peek().byte, 'x');
    EXPECT_EQ(s.dos().request(platform::device_command::output_flush), status_done);
    EXPECT_EQ(s.dos().request(platform::device_command::input_status), status_busy);  // the next read would wait
}

// What the interrupt entry's stack switch looks like from inside a request: the
// key-wait hook runs while a read waits in the keyboard BIOS.
struct InsideRead {
    pc::Machine* m;
    uint16_t ss = 0, sp = 0, saved_ax = 0, saved_es = 0;
    bool interrupts = false;
    static bool hook(void* ctx) {
        auto* self = static_cast<InsideRead*>(ctx);
        pc::Registers& r = self->m->registers();
        self->ss = r.ss;
        self->sp = r.sp;
        self->interrupts = self->m->interrupts_enabled();
        // The caller's registers were saved on the driver stack: AX first, ES last.
        self->saved_ax = self->m->memory().read16(r.ss, static_cast<uint16_t>(condrv::image::stack_top - 2));
        self->saved_es = self->m->memory().read16(r.ss, r.sp);
        r.ax = 0xDEAD;  // clobbered while in the driver
        return self->m->push_keystroke(platform::make_keystroke('k', 0x25));
    }
};

TEST(InterruptEntry, RunsOnTheDriverStackAndRestoresTheCaller) {
    host::Session s;
    InsideRead inside{&s.machine()};
    s.machine().set_key_wait_hook(&InsideRead::hook, &inside);
    s.machine().registers().ax = 0x1234;
    s.machine().registers().si = 0x5678;
    uint8_t got = 0;
    EXPECT_EQ(s.dos().read({&got, 1}), status_done);
    EXPECT_EQ(got, 'k');
    EXPECT_EQ(inside.ss, console_driver_segment);
    EXPECT_EQ(inside.sp, condrv::image::stack_top - 9 * 2);
    EXPECT_TRUE(inside.interrupts);  // reads wait with interrupts enabled
    EXPECT_EQ(inside.saved_ax, 0x1234);
    EXPECT_EQ(inside.saved_es, pc::dos_layout::kernel_segment);
    const pc::Registers& r = s.machine().registers();
    EXPECT_EQ(r.ss, pc::dos_layout::kernel_segment);
    EXPECT_EQ(r.sp, pc::dos_layout::kernel_stack_top);
    EXPECT_EQ(r.ax, 0x1234);
    EXPECT_EQ(r.si, 0x5678);
    EXPECT_EQ(s.driver().state().caller_ss, pc::dos_layout::kernel_segment);
    EXPECT_EQ(s.driver().state().caller_sp, pc::dos_layout::kernel_stack_top);
}

TEST(InterruptEntry, AReadGivenUpStillSwitchesBack) {
    host::Session s;
    s.machine().registers().dx = 0x4242;
    uint8_t got[3] = {};
    s.machine().push_keystroke(platform::make_keystroke('a', 0x1E));
    EXPECT_THROW(s.dos().read(got), pc::KeyboardStarved);
    EXPECT_EQ(s.machine().registers().ss, pc::dos_layout::kernel_segment);
    EXPECT_EQ(s.machine().registers().sp, pc::dos_layout::kernel_stack_top);
    EXPECT_EQ(s.machine().registers().dx, 0x4242);
    EXPECT_TRUE(s.machine().interrupts_enabled());
}

TEST(FastOutput, SkipsTheGeometryRefreshAndTheStackSwitch) {
    host::Session s;
    auto refreshes = [&] { return s.machine().video_calls(platform::VideoFunction::read_video_mode); };
    uint64_t before = refreshes();
    s.int29(0x1B);  // ESC: parsed, nothing drawn
    EXPECT_EQ(refreshes(), before);
    s.write(bytes_of("\x1b"));  // a write request refreshes once before the parser
    EXPECT_EQ(refreshes(), before + 1);
    s.machine().registers().ss = 0x3000;
    s.machine().registers().sp = 0x0100;
    s.machine().disable_interrupts();
    s.int29('A');  // ends the sequence ESC ESC A: draws A
    EXPECT_TRUE(s.machine().interrupts_enabled());
    EXPECT_EQ(s.machine().registers().ss, 0x3000);
    EXPECT_EQ(s.machine().cell(0, 0, 0).ch, 'A');
}

// An output request built by hand, its transfer area anywhere in memory, sent
// through the header's strategy and interrupt entries as DOS sends it.
uint16_t output_request(host::Session& s, uint16_t seg, uint16_t off, uint16_t count) {
    pc::Machine& m = s.machine();
    const uint16_t hseg = 0x2000;
    m.memory().write8(hseg, rh::length, platform::request_header::transfer_length);
    m.memory().write8(hseg, rh::command, platform::device_command::output);
    m.memory().write16(hseg, rh::status, 0);
    m.memory().write16(hseg, rh::transfer, off);
    m.memory().write16(hseg, rh::transfer + 2, seg);
    m.memory().write16(hseg, rh::count, count);
    m.registers().es = hseg;
    m.registers().bx = 0;
    EXPECT_TRUE(m.far_call(console_driver_segment, m.memory().read16(console_driver_segment, 6)));
    EXPECT_TRUE(m.far_call(console_driver_segment, m.memory().read16(console_driver_segment, 8)));
    return m.memory().read16(hseg, rh::status);
}

TEST(WriteRequest, TransferAreaGoesOnAtTheStartOfItsSegment) {
    host::Session s;
    pc::Memory& mem = s.machine().memory();
    const char* text = "ABCDEFGH";
    for (uint16_t i = 0; i < 8; ++i) mem.write8(0x3000, static_cast<uint16_t>(0xFFFC + i), static_cast<uint8_t>(text[i]));
    s.machine().set_cursor_position(0, 0, 0);
    EXPECT_EQ(output_request(s, 0x3000, 0xFFFC, 8), status_done);
    std::string row;
    for (uint8_t col = 0; col < 8; ++col) row += static_cast<char>(s.machine().cell(0, 0, col).ch);
    EXPECT_EQ(row, "ABCDEFGH");
}

TEST(WriteRequest, EachByteIsReadAfterThePreviousOneIsDrawn) {
    // The transfer area is the screen itself, from cell 1 on, where the cursor
    // stands: drawing 'x' sets the attribute byte after it to 07h, which is then
    // read as the next byte, a BEL. Read ahead, it would have been 'A'.
    host::Session s;
    pc::Memory& mem = s.machine().memory();
    mem.write8(pc::colour_text_segment, 2, 'x');
    mem.write8(pc::colour_text_segment, 3, 'A');
    s.machine().set_cursor_position(0, 0, 1);
    EXPECT_EQ(output_request(s, pc::colour_text_segment, 2, 2), status_done);
    EXPECT_EQ(s.machine().bells(), 1u);
    EXPECT_EQ(s.machine().cell(0, 0, 1).ch, 'x');
    EXPECT_EQ(s.machine().cursor(0), (platform::CursorPosition{2, 0}));
}

TEST(FastOutput, TheCharacterComesInAL) {
    host::Session s;
    s.machine().registers().ax = 0x0E00 | 'w';
    EXPECT_TRUE(s.machine().raise_interrupt(0x29));
    EXPECT_EQ(s.machine().cell(0, 0, 0).ch, 'w');
}

}  // namespace
