// The terminal on a modeled PC booted with the console driver: settings, the
// serial hook and its register sequences, the receive ring, the key map, and
// the order of the main loop. Bytes come in through the modeled UART's line
// side and reach the ring only through its interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/session.h"
#include "pc/dos_files.h"
#include "pc/program_dos.h"
#include "dos/serterm/instance.h"

namespace {

using pc::PortAccess;
using platform::make_keystroke;
using serterm::PcTerminal;

// 14 characters, which is why the tests compare the first 14 cells of the bottom row.
constexpr std::string_view status_text = "[F10] to exit.";

// A booted machine, a disk and the terminal under test. start() is left to each test, so that
// settings, UART registers and the interrupt mask can be prepared first. The order of the members
// matters: dos is built from the session and the disk, and term from the session and dos.
class Rig {
public:
    host::Session session;
    pc::ModeledDosFiles disk;
    pc::ProgramDos dos{session.machine(), session.dos(), disk};
    PcTerminal term{session.machine(), {dos, dos, dos, dos}};

    pc::Machine& m() { return session.machine(); }
    // Has to run before start(), which reads the file and deletes it. A failed ASSERT here returns
    // from this helper but does not stop the calling test.
    void settings(std::vector<uint8_t> bytes) { ASSERT_TRUE(disk.put_file("TEMPFILE.VXO", bytes)); }
    uint8_t com() const { return term.serial_port().port_index; }
    void receive(std::string_view bytes) {
        for (char c : bytes) m().line_receive(com(), static_cast<uint8_t>(c));
    }
    // What the terminal has sent on its line.
    std::string wire() {
        // Taking bytes removes them from the line, so a second call gives just what was sent since
        // the first.
        std::string s;
        uint8_t buf[256];
        while (size_t n = m().line_take_transmitted(com(), buf)) s.append(reinterpret_cast<char*>(buf), n);
        return s;
    }
    // Runs passes until the program idles (or ends); returns how many ran.
    int run() {
        int n = 0;
        while (n < 100000) {
            auto p = term.main_loop_pass();
            if (p == PcTerminal::Pass::idle || p == PcTerminal::Pass::ended) break;
            ++n;
        }
        return n;
    }
    std::string row(uint8_t r, uint8_t cols = 80) {
        std::string s;
        for (uint8_t c = 0; c < cols; ++c) s.push_back(static_cast<char>(m().cell(0, r, c).ch));
        return s;
    }
    uint8_t attr(uint8_t r, uint8_t c) { return m().cell(0, r, c).attr; }
    const condrv::DriverState& driver() { return session.driver().state(); }
};

// ---- start-up and settings ----

TEST(TerminalStart, FramesTheScreenReadsAndDeletesTheSettings) {
    Rig rig;
    rig.settings({0x00, 0x0C, 0x00, 0x03});
    rig.term.start();
    EXPECT_FALSE(rig.disk.file("TEMPFILE.VXO").has_value());
    std::string bottom = rig.row(24);
    EXPECT_EQ(bottom.substr(0, 14), status_text);
    EXPECT_EQ(bottom.substr(14, 65), std::string(65, ' '));
    EXPECT_EQ(rig.attr(24, 0), 0x71);
    EXPECT_EQ(rig.attr(24, 78), 0x71);
    EXPECT_EQ(rig.attr(24, 79), 0x07) << "79 cells, not 80";
    EXPECT_EQ(rig.driver().reserve_bottom_line, 0xFF);
    EXPECT_EQ(rig.driver().text_attr, 0x07);
    EXPECT_EQ(rig.m().cursor(0), (platform::CursorPosition{0, 0}));
    EXPECT_EQ(rig.driver().param_mode, condrv::text_param_mode);
    EXPECT_TRUE(rig.term.installed());
    // Each length has to leave out the terminating zero, so the element at that index is the zero
    // itself.
    EXPECT_EQ(serterm::startup_string[serterm::startup_length], 0);
    EXPECT_EQ(serterm::exit_string[serterm::exit_length], 0);
}

TEST(TerminalStart, RemoteOutputScrollsAboveTheStatusLine) {
    Rig rig;
    rig.term.start();
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    for (char c : text) {
        rig.receive(std::string(1, c));
        rig.run();
    }
    EXPECT_EQ(rig.row(23).substr(0, 7), "       ");
    EXPECT_EQ(rig.row(22).substr(0, 7), "line 29");
    EXPECT_EQ(rig.row(24).substr(0, 14), status_text);
}

// With no record the terminal falls back to port index 0 and leaves the UART's own divisor 12
// (115200 / 12 = 9600) and line format alone.
TEST(TerminalStart, MissingFileGoesOnWithCom1AndKeepsTheLineFormat) {
    Rig rig;
    rig.term.start();
    EXPECT_TRUE(rig.term.installed());
    EXPECT_EQ(rig.term.serial_port().base, 0x3F8);
    EXPECT_EQ(rig.m().uart(0).divisor(), 12);
    EXPECT_EQ(rig.m().uart(0).line_control(), 0x03);
    EXPECT_EQ(rig.disk.calls(platform::DosFunction::read_file), 0u) << "nothing opened, nothing read";
    EXPECT_EQ(rig.disk.calls(platform::DosFunction::close_file), 0u);
}

// The fields the file lacks stay 0, and a zero divisor means that neither speed nor format is
// loaded. This is the one-byte file sersetup leaves when a speed gives no divisor.
TEST(TerminalStart, ShortFileGivesItsPortAndLeavesTheSpeed) {
    Rig rig;
    rig.settings({0x01});
    rig.term.start();
    EXPECT_EQ(rig.term.serial_port().base, 0x2F8);
    EXPECT_EQ(rig.term.settings(), (common::SettingsRecord{1, 0, 0, 0}));
    EXPECT_EQ(rig.m().uart(1).divisor(), 12);
    EXPECT_EQ(rig.m().uart(1).line_control(), 0x03);
    EXPECT_EQ(rig.disk.open_file_handles(), 0u);
}

TEST(TerminalStart, RecordSpeedAndFormatGoIntoTheUart) {
    Rig rig;
    rig.settings({0x03, 0x80, 0x01, 0x03});
    rig.term.start();
    EXPECT_EQ(rig.m().uart(3).divisor(), 384);
    EXPECT_EQ(rig.m().uart(3).line_control(), 0x03);
}

TEST(TerminalStart, PortIndexAboveThreeIsRefusedAfterTheFramingIsUndone) {
    Rig rig;
    rig.settings({0x04, 0x0C, 0x00, 0x03});
    uint32_t vector_0c = rig.m().interrupt_vector(0x0C);
    rig.m().start_port_log();
    rig.term.start();
    EXPECT_TRUE(rig.term.ended());
    EXPECT_TRUE(rig.dos.terminated());
    EXPECT_NE(rig.dos.exit_code(), 0);
    EXPECT_NE(rig.term.error().find("port index 4"), std::string_view::npos) << rig.term.error();
    EXPECT_EQ(rig.term.error().find('\n'), std::string_view::npos);
    EXPECT_TRUE(rig.m().port_log().empty()) << "no serial hardware touched";
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), vector_0c);
    EXPECT_FALSE(rig.disk.file("TEMPFILE.VXO").has_value());
    EXPECT_EQ(rig.driver().reserve_bottom_line, 0) << "bottom line released again";
    EXPECT_EQ(rig.row(24).substr(0, 14), status_text);
    EXPECT_EQ(rig.row(0).substr(0, 26), "serterm: TEMPFILE.VXO hold");
    EXPECT_EQ(rig.term.main_loop_pass(), PcTerminal::Pass::ended);
}

TEST(TerminalStart, PortIndexTwoUsesCom3WithCom1sVectorAndMasks) {
    Rig rig;
    rig.settings({0x02, 0x0C, 0x00, 0x03});
    rig.m().out8(0x21, 0xFF);
    rig.term.start();
    const serterm::SerialPort& p = rig.term.serial_port();
    EXPECT_EQ(p.base, 0x3E8);
    EXPECT_EQ(p.vector, 0x0C);
    EXPECT_EQ(p.enable_mask, 0xEF);
    EXPECT_EQ(p.disable_mask, 0x10);
    EXPECT_EQ(p.lsr, 0x3ED);
    EXPECT_EQ(p.msr, 0x3EE);
    EXPECT_EQ(rig.m().in8(0x21), 0xEF);
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), 0x30000100u);
    rig.receive("hi");
    EXPECT_EQ(rig.term.serial_count(), 2);
}

// ---- register sequences ----

TEST(TerminalSerial, InstallAndUninstallInTheirOrder) {
    Rig rig;
    rig.settings({0x00});  // no speed in the record: the UART's is kept
    rig.m().out8(0x3F8 + 4, 0x03);  // DTR and RTS already up
    rig.m().line_receive(0, 'z');  // a byte waiting from before
    rig.m().start_port_log();
    rig.term.start();
    rig.m().stop_port_log();
    auto log = rig.m().port_log();
    // Each entry is port, value and whether it was a write. Bit 7 of line control is cleared first
    // because while it is set 0x3F9 is the divisor's high byte, not the interrupt enable register.
    // The reads of data, line status, modem status and interrupt identification clear what was
    // pending until 0x01 says nothing is left. OUT2 comes last because on a PC it lets the UART's
    // interrupt through to the bus.
    const std::vector<PortAccess> want = {
        {0x21, 0xF8, false}, {0x21, 0xE8, true},   // unmask IRQ 4
        {0x3FB, 0x03, false}, {0x3FB, 0x03, true}, // line control, bit 7 cleared
        {0x3F9, 0x01, true},                       // received-data interrupt
        {0x3F8, 'z', false}, {0x3FD, 0x60, false}, {0x3FE, 0xB0, false}, {0x3FA, 0x01, false},
        {0x3FC, 0x03, false}, {0x3FC, 0x0B, true},  // OUT2 added, DTR and RTS kept
    };
    EXPECT_EQ(std::vector<PortAccess>(log.begin(), log.end()), want);
    // The waiting 'z' was read by the drain and dropped, so old input does not show up as received
    // text.
    EXPECT_EQ(rig.term.serial_count(), 0);
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), 0x30000100u);

    rig.m().start_port_log();
    rig.term.serial_uninstall();
    log = rig.m().port_log();
    // The masks undo the install: 0xE8 | 0x10 = 0xF8 closes IRQ 4 again before the UART is
    // touched, and 0x0B less OUT2 leaves 0x03, so DTR and RTS stay up.
    const std::vector<PortAccess> want_off = {
        {0x21, 0xE8, false}, {0x21, 0xF8, true}, {0x3FB, 0x03, false}, {0x3FB, 0x03, true},
        {0x3F9, 0x00, true}, {0x3FC, 0x0B, false}, {0x3FC, 0x03, true},
    };
    EXPECT_EQ(std::vector<PortAccess>(log.begin(), log.end()), want_off);
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), 0u) << "the previous handler back";
}

TEST(TerminalSerial, InstallLoadsTheRecordsDivisorWithTheLatchOpen) {
    Rig rig;
    rig.settings({0x01, 0x30, 0x00, 0x03});
    rig.m().start_port_log();
    rig.term.start();
    auto log = rig.m().port_log();
    ASSERT_GE(log.size(), 7u);
    // 0x83 is the record's format 0x03 with bit 7 set, which turns 0x2F8 and 0x2F9 into the
    // divisor's low and high bytes until the last write clears it. The mask goes from 0xF8 to 0xF0
    // because COM2 uses IRQ 3. Later accesses are left to the previous test.
    const std::vector<PortAccess> want = {
        {0x21, 0xF8, false}, {0x21, 0xF0, true}, {0x2FB, 0x83, true}, {0x2F8, 0x30, true},
        {0x2F9, 0x00, true}, {0x2FB, 0x83, false}, {0x2FB, 0x03, true},
    };
    EXPECT_EQ(std::vector<PortAccess>(log.begin(), log.begin() + 7), want);
    EXPECT_EQ(rig.m().uart(1).divisor(), 48);
}

// The interrupt identification register names one cause at a time, so with two pending a single
// read of it would not be enough; it has to be read again until it gives 0x01.
TEST(TerminalSerial, DrainLoopsUntilNoInterruptIsPending) {
    Rig rig;
    rig.m().out8(0x3F9, 0x0F);  // every interrupt enabled before: THR empty is pending
    rig.m().line_set_modem_inputs(0, 0x30);  // and a modem status change
    rig.term.start();
    EXPECT_EQ(rig.m().in8(0x3FA), 0x01);
    EXPECT_EQ(rig.m().in8(0x3F9), 0x01);
}

TEST(TerminalSerial, UninstallLeavesTheLineMaskedWhateverInstallFound) {
    Rig rig;
    rig.m().out8(0x21, 0x00);  // IRQ 4 unmasked before the program ran
    rig.term.start();
    rig.term.serial_uninstall();
    // Bit 4 ends up set although it was clear before install: uninstall masks the line rather than
    // putting the old value back.
    EXPECT_EQ(rig.m().in8(0x21), 0x10);
    EXPECT_EQ(rig.m().in8(0x3F9), 0x00);
    EXPECT_EQ(rig.m().in8(0x3FC) & 0x08, 0);
    rig.receive("x");
    EXPECT_EQ(rig.term.serial_count(), 0) << "nothing reaches the ring any more";
}

// ---- the ring ----

TEST(TerminalRing, Holds2047BytesAndLosesTheNewest) {
    Rig rig;
    rig.term.start();
    for (int i = 0; i < 2047; ++i) rig.m().line_receive(0, static_cast<uint8_t>(i));
    EXPECT_EQ(rig.term.serial_count(), 2047);
    rig.receive("ABC");
    EXPECT_EQ(rig.term.serial_count(), 2047) << "the 2048th and later are lost";
    EXPECT_EQ(rig.term.serial_take(), 0);
    rig.receive("D");
    EXPECT_EQ(rig.term.serial_count(), 2047);
    for (int i = 1; i < 2047; ++i) ASSERT_EQ(rig.term.serial_take(), static_cast<uint8_t>(i));
    EXPECT_EQ(rig.term.serial_take(), 'D') << "stored again once one byte was taken";
    EXPECT_EQ(rig.term.serial_count(), 0);
    // The bytes lost to a full ring raised interrupts too, and these have to be ended like the
    // others or the controller would hold back further ones.
    EXPECT_EQ(rig.m().pic().isr(), 0) << "every interrupt ended";
}

// Indices wrap at 2048. Both are moved to 2040 first, then 13 bytes fill 2040 to 2047 and 0 to 4,
// so rx_in is 5 and the count is (5 - 2040) mod 2048 = 13. Equal indices mean empty, which is why
// 2047 bytes fit and not 2048.
TEST(TerminalRing, CountAcrossTheWrapAndTakeFromEmpty) {
    Rig rig;
    rig.term.start();
    EXPECT_EQ(rig.term.serial_count(), 0);
    for (int i = 0; i < 2040; ++i) {
        rig.m().line_receive(0, 'x');
        rig.term.serial_take();
    }
    EXPECT_EQ(rig.term.rx_ring().rx_out, 2040);
    for (int i = 0; i < 13; ++i) rig.m().line_receive(0, static_cast<uint8_t>('a' + i));
    EXPECT_EQ(rig.term.rx_ring().rx_in, 5);
    EXPECT_EQ(rig.term.serial_count(), 13);
    std::string got;
    while (rig.term.serial_count()) got.push_back(static_cast<char>(rig.term.serial_take()));
    EXPECT_EQ(got, "abcdefghijklm");
    // An empty ring gives 0, the same as a received NUL, so a caller has to ask serial_count()
    // first. The indices stay where they are.
    EXPECT_EQ(rig.term.serial_take(), 0);
    EXPECT_EQ(rig.term.rx_ring().rx_in, 5);
    EXPECT_EQ(rig.term.rx_ring().rx_out, 5);
}

// ---- keys ----

struct KeyCase {
    const char* name;
    uint8_t ch, scan;
    std::string sent;
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, SendsTheMappedBytes) {
    const KeyCase& k = GetParam();
    Rig rig;
    rig.term.start();
    ASSERT_TRUE(rig.m().push_keystroke(make_keystroke(k.ch, k.scan)));
    EXPECT_EQ(rig.term.main_loop_pass(), PcTerminal::Pass::key);
    EXPECT_EQ(rig.wire(), k.sent);
    EXPECT_FALSE(rig.term.ended());
}

// A key without a character and without a mapping of its own sends its scan code plus 0x20, modulo
// 256: Home 0x47 gives 0x67 'g', and 0xE0 gives 0. The typed letters d, h, p, k, m and N equal the
// scan codes of F10, the arrows and Alt+C plus 0x20, so these cases show that the letters are not
// taken for those keys.
INSTANTIATE_TEST_SUITE_P(
    Map, TerminalKeys,
    ::testing::Values(KeyCase{"typed_d", 'd', 0x20, "d"}, KeyCase{"typed_h", 'h', 0x23, "h"},
                      KeyCase{"typed_p", 'p', 0x19, "p"}, KeyCase{"typed_k", 'k', 0x25, "k"},
                      KeyCase{"typed_m", 'm', 0x32, "m"}, KeyCase{"typed_N", 'N', 0x31, "N"},
                      KeyCase{"up", 0, 0x48, "\x1b[A"}, KeyCase{"down", 0, 0x50, "\x1b[B"},
                      KeyCase{"left", 0, 0x4B, "\x1b[D"}, KeyCase{"right", 0, 0x4D, "\x1b[C"},
                      KeyCase{"enter", 0x0D, 0x1C, "\r"}, KeyCase{"backspace", 0x08, 0x0E, "\b"},
                      KeyCase{"tab", 0x09, 0x0F, "\t"}, KeyCase{"esc", 0x1B, 0x01, "\x1b"},
                      KeyCase{"ctrl_a", 0x01, 0x1E, "\x01"}, KeyCase{"home", 0, 0x47, "g"},
                      KeyCase{"end", 0, 0x4F, "o"}, KeyCase{"pgup", 0, 0x49, "i"},
                      KeyCase{"pgdn", 0, 0x51, "q"}, KeyCase{"ins", 0, 0x52, "r"},
                      KeyCase{"del", 0, 0x53, "s"}, KeyCase{"f1", 0, 0x3B, "["},
                      KeyCase{"f9", 0, 0x43, "c"}, KeyCase{"ctrl_break", 0, 0x00, " "},
                      KeyCase{"grey_e0", 0, 0xE0, std::string(1, '\0')},
                      KeyCase{"cp437_high", 0x82, 0x00, "\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

// F10 is scan code 0x44. It ends the program within the same pass and sends nothing, and the
// bottom line's text stays on the screen although its reservation is released.
TEST(TerminalKeysSpecial, F10EndsWithTheHookUndoneAndTheStatusLineKept) {
    Rig rig;
    rig.settings({0x00, 0x0C, 0x00, 0x03});
    rig.term.start();
    rig.m().push_keystroke(make_keystroke(0, 0x44));
    EXPECT_EQ(rig.term.main_loop_pass(), PcTerminal::Pass::ended);
    EXPECT_EQ(rig.wire(), "");
    EXPECT_TRUE(rig.dos.terminated());
    EXPECT_EQ(rig.dos.exit_code(), 0);
    EXPECT_FALSE(rig.term.installed());
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), 0u);
    EXPECT_EQ(rig.m().in8(0x21) & 0x10, 0x10);
    EXPECT_EQ(rig.driver().reserve_bottom_line, 0);
    EXPECT_EQ(rig.driver().param_mode, condrv::text_param_mode);
    EXPECT_EQ(rig.row(24).substr(0, 14), status_text);
}

TEST(TerminalKeysSpecial, AltCClearsTheScreenAboveTheStatusLineAndSendsNothing) {
    Rig rig;
    rig.term.start();
    rig.receive("remote text");
    rig.run();
    EXPECT_EQ(rig.row(0).substr(0, 11), "remote text");
    rig.m().push_keystroke(make_keystroke(0, 0x2E));
    EXPECT_EQ(rig.term.main_loop_pass(), PcTerminal::Pass::key);
    EXPECT_EQ(rig.wire(), "");
    EXPECT_EQ(rig.row(0), std::string(80, ' '));
    EXPECT_EQ(rig.row(24).substr(0, 14), status_text);
    EXPECT_EQ(rig.m().cursor(0), (platform::CursorPosition{0, 0}));
    // The key sequence keeps ESC [ 2 J and its terminator for the next cursor key to overwrite.
    EXPECT_EQ(rig.term.key_sequence(), (std::array<uint8_t, 5>{0x1B, '[', '2', 'J', 0}));
    // The clear left four bytes in the buffer; a cursor key sends three, so nothing of the old
    // sequence may follow.
    rig.m().push_keystroke(make_keystroke(0, 0x48));
    rig.term.main_loop_pass();
    EXPECT_EQ(rig.wire(), "\x1b[A");
}

// ---- the main loop's order ----

TEST(TerminalLoop, ReceivedBytesGoFirstOnePerPass) {
    Rig rig;
    rig.term.start();
    // The key is pushed before the bytes arrive and still comes out after them: a pass looks at
    // the ring first and takes one byte from it.
    rig.m().push_keystroke(make_keystroke('k', 0x25));
    rig.receive("abc");
    using P = PcTerminal::Pass;
    EXPECT_EQ(rig.term.main_loop_pass(), P::received);
    EXPECT_EQ(rig.term.serial_count(), 2);
    EXPECT_EQ(rig.term.main_loop_pass(), P::received);
    EXPECT_EQ(rig.term.main_loop_pass(), P::received);
    EXPECT_EQ(rig.m().keystrokes_waiting(), 1u) << "the key waits while bytes do";
    EXPECT_EQ(rig.wire(), "");
    EXPECT_EQ(rig.term.main_loop_pass(), P::key);
    EXPECT_EQ(rig.wire(), "k");
    EXPECT_EQ(rig.term.main_loop_pass(), P::idle);
    EXPECT_EQ(rig.row(0).substr(0, 3), "abc");
}

TEST(TerminalLoop, EveryByteGoesToTheConsoleUnchanged) {
    Rig rig;
    rig.term.start();
    // Binary mode through the line, a cell drawn with a NUL and a control
    // byte as characters is not what the terminal decides: condrv does.
    rig.receive(std::string("\x1b[2J", 4));
    // The explicit length keeps the NUL, which would end a plain C string. A, NUL and B take one
    // cell each, so the column becomes 3.
    rig.receive(std::string("A\0B", 3));
    rig.run();
    EXPECT_EQ(rig.m().cell(0, 0, 0).ch, 'A');
    EXPECT_EQ(rig.driver().cursor_col, 3) << "the NUL was drawn by the driver";
    EXPECT_EQ(rig.m().cell(0, 0, 2).ch, 'B');
}

// Leaves directly, without F10 and with a non-zero status. The second call finds the program
// already ended and must not replace the first status.
TEST(TerminalLoop, LeaveUndoesTheHookOnAnyWayOut) {
    Rig rig;
    rig.term.start();
    rig.term.leave(3);
    EXPECT_TRUE(rig.term.ended());
    EXPECT_EQ(rig.dos.exit_code(), 3);
    EXPECT_EQ(rig.m().interrupt_vector(0x0C), 0u);
    EXPECT_EQ(rig.driver().reserve_bottom_line, 0);
    rig.term.leave(4);
    EXPECT_EQ(rig.dos.exit_code(), 3) << "only once";
}

TEST(TerminalLoop, SendWaitsForTheTransmitter) {
    Rig rig;
    rig.term.start();
    // Ten bytes more than the line holds, so sending has to wait at least once.
    std::string typed(pc::Uart8250::wire_capacity + 10, 'w');
    // The hook runs while a send waits and empties the line, which lets the wait end. It is a
    // static function with a void pointer because the hook takes a plain function and its context.
    struct Drain {
        Rig* rig;
        std::string got;
        static void run(void* d) {
            auto* self = static_cast<Drain*>(d);
            self->got += self->rig->wire();
        }
    } drain{&rig, {}};
    rig.m().set_transmit_wait_hook(0, &Drain::run, &drain);
    for (char c : typed) rig.term.serial_send(static_cast<uint8_t>(c));
    drain.got += rig.wire();
    EXPECT_EQ(drain.got, typed);
}

}  // namespace
