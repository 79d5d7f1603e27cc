// The modeled PC: memory with the BIOS data area and the colour text buffer,
// and the video BIOS (interrupt 10h) working on them the way a CGA/EGA-class
// BIOS does. All video state lives in the BIOS data area, so a program that
// pokes the raw bytes sees the same machine as one that calls the BIOS.
//
// Every video BIOS call is counted per function number, so tests can assert
// how many calls a piece of output costs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/cell_runs.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/scroll_history.h"
#include "pc/uart.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/processor.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace pc {

// BIOS data area (segment 0040h) offsets used by the video BIOS.
namespace bda {
inline constexpr uint16_t video_mode = 0x49;       // byte
inline constexpr uint16_t columns = 0x4A;          // word
inline constexpr uint16_t page_size = 0x4C;        // word, bytes per display page
inline constexpr uint16_t page_start = 0x4E;       // word, offset of the active page
inline constexpr uint16_t cursor_positions = 0x50; // 8 words: column low byte, row high byte
inline constexpr uint16_t cursor_shape = 0x60;     // word
inline constexpr uint16_t active_page = 0x62;      // byte
inline constexpr uint16_t rows_minus_one = 0x84;   // byte, 0 on adapters that do not keep it
inline constexpr uint16_t keyboard_head = platform::bda_keyboard_head;
inline constexpr uint16_t keyboard_tail = platform::bda_keyboard_tail;
inline constexpr uint16_t keyboard_buffer = 0x1E;      // 16 words, up to 15 keystrokes
inline constexpr uint16_t keyboard_buffer_start = 0x80; // word: offset of the buffer's first word
inline constexpr uint16_t keyboard_buffer_end = 0x82;   // word: offset just past its last word
inline constexpr uint16_t com_ports = 0x00;             // 4 words: base addresses of COM1 to COM4
}  // namespace bda

// How the four COM ports are wired: base address and interrupt line (IRQ 4
// for COM1 and COM3, IRQ 3 for COM2 and COM4, each pair sharing its line).
struct ComWiring {
    uint16_t base;
    uint8_t irq;
};
inline constexpr uint8_t com_port_count = 4;
inline constexpr std::array<ComWiring, com_port_count> com_wiring{{
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

// The COM port whose registers the port address falls in, or -1. The four
// bases differ only in address bits 4 and 8 (2E8h, 2F8h, 3E8h, 3F8h).
inline constexpr int com_of(uint16_t port) {
    if ((port & 0xFEE8) != 0x2E8) return -1;
    return ((port & 0x100) ? 0 : 1) | ((port & 0x10) ? 0 : 2);
}
static_assert([] {
    for (int i = 0; i < com_port_count; ++i)
        for (uint16_t r = 0; r < uart::register_count; ++r)
            if (com_of(static_cast<uint16_t>(com_wiring[i].base + r)) != i) return false;
    return com_of(0x2E7) < 0 && com_of(0x3F0) < 0 && com_of(0x2F0) < 0 && com_of(0x20) < 0 && com_of(0x21) < 0;
}());

// One processor access to an I/O port, as the port log keeps it.
struct PortAccess {
    uint16_t port = 0;
    uint8_t value = 0;
    bool write = false;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};
inline constexpr size_t port_log_capacity = 256;

// A routine of the host program that stands at an address of the modeled memory:
// an interrupt handler or a driver entry. Calling the address runs fn(context).
struct NativeEntry {
    uint16_t segment = 0;
    uint16_t offset = 0;
    void (*fn)(void* context) = nullptr;
    void* context = nullptr;
};
inline constexpr size_t max_native_entries = 16;

// The processor registers that calls into modeled code pass values in (INT 29h
// takes its character in AL, a driver's strategy entry the request address in
// ES:BX, DOS functions their arguments in AH, AL, DS:DX, ...). Host routines
// read and set them here around raise_interrupt and far_call.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0;
    bool carry = false;  // the error flag of DOS calls
    bool zero = false;   // the "nothing waiting" flag of keyboard function 01h
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

inline constexpr uint8_t display_pages = 8;
inline constexpr uint8_t highest_text_mode = 6;

// Columns of the video modes 0 to 6: 40-column modes 0, 1, 4 and 5; 80-column 2, 3 and 6.
inline constexpr uint8_t mode_columns(uint8_t mode) {
    return (mode == 2 || mode == 3 || mode == 6) ? 80 : 40;
}

// The widest text mode an adapter may be set up to run, and the narrowest.
inline constexpr uint8_t max_text_columns = 255;
inline constexpr uint8_t min_text_columns = 40;

struct MachineConfig {
    // EGA/VGA BIOSes keep 0040:0084 (rows minus one) up to date; CGA BIOSes leave it 0.
    bool maintains_rows_byte = true;
    // The columns of the colour text modes 2 and 3: 80, or what a wide-screen
    // adapter's BIOS sets up for them (min_text_columns to max_text_columns).
    uint8_t text_columns = 80;
};

class Machine {
public:
    explicit Machine(MachineConfig config = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    Registers& registers() { return regs_; }
    const Registers& registers() const { return regs_; }

    // ---- video BIOS, interrupt 10h ----
    void set_video_mode(uint8_t mode);                                     // 00h
    void set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {     // 02h
        count(platform::VideoFunction::set_cursor_position);
        uint8_t* c = cursor_slot(page);
        c[0] = col;
        c[1] = row;
    }
    platform::CursorPosition read_cursor_position(uint8_t page) {          // 03h
        count(platform::VideoFunction::read_cursor_position);
        const uint8_t* c = cursor_slot(page);
        return {c[0], c[1]};
    }
    void scroll_window_up(uint8_t lines, uint8_t attr, platform::Window w) {    // 06h
        count(platform::VideoFunction::scroll_window_up);
        // One line up from the top row is the scroll a stream of text makes on
        // every line: the caller's constants pick it here, and line_up takes
        // the usual 80 columns by moves of fixed sizes.
        if (lines == 1 && w.top == 0 && w.left == 0 && scroll_shortcut_)
            line_up(attr, w.bottom, w.right);
        else
            scroll(lines, attr, w, true);
    }
    void scroll_window_down(uint8_t lines, uint8_t attr, platform::Window w) {  // 07h
        count(platform::VideoFunction::scroll_window_down);
        scroll(lines, attr, w, false);
    }
    platform::Cell read_char_attr(uint8_t page) {                          // 08h
        count(platform::VideoFunction::read_char_attr);
        uint32_t a = cursor_cell_address(page);
        return {memory_.read8(a), memory_.read8(a + 1)};
    }
    void write_char_attr(uint8_t ch, uint8_t attr, uint8_t page, uint16_t n) {  // 09h
        count(platform::VideoFunction::write_char_attr);
        if (n == 1) {
            // The driver's per-character call: one cell, no run.
            uint32_t off = cursor_cell_offset(page);
            if (off < text_room - 1) {
                uint8_t* cell = text_buffer() + off;
                cell[0] = ch;
                cell[1] = attr;
            }
            return;
        }
        write_run(ch, attr, page, n, true);
    }
    void write_char_only(uint8_t ch, uint8_t page, uint16_t n) {           // 0Ah
        count(platform::VideoFunction::write_char_only);
        write_run(ch, 0, page, n, false);
    }
    void teletype_output(uint8_t ch);                                      // 0Eh
    platform::VideoModeInfo read_video_mode() {                            // 0Fh
        count(platform::VideoFunction::read_video_mode);
        const uint8_t* b = bda_bytes();
        return {b[bda::columns], b[bda::video_mode], b[bda::active_page]};
    }
    // Function 05h: select the active display page.
    void select_active_page(uint8_t page);

    // ---- teletype glyphs on one row as one step (platform::GlyphRuns) ----
    // The video calls write the cursor words of the BIOS data area and cells
    // from B800:0000 to the end of the memory; a run's glyphs must lie elsewhere.
    bool video_writes_reach(const uint8_t* p, size_t n) const {
        auto at = [](const uint8_t* q) { return reinterpret_cast<uintptr_t>(q); };
        const uintptr_t from = at(p), to = at(p) + n, bda = at(bda_bytes());
        return (from < bda + 0x100 && to > bda) || to > at(memory_.data() + linear(colour_text_segment, 0));
    }
    platform::GlyphCursor glyph_cursor() const {
        const uint8_t* b = bda_bytes();
        const uint8_t page = b[bda::active_page];
        const uint8_t* c = cursor_slot(page);
        return {b[bda::columns], page, {c[0], c[1]}};
    }
    // k times 0Fh, 03h, 09h with a count of 1 and 02h one column on, as one step:
    // the cells written in one pass, the cursor stored once, each count up by k.
    [[gnu::always_inline]] void glyph_run(const platform::GlyphCursor& at, const uint8_t* glyphs, uint8_t k,
                                          uint8_t attr) {
        // The cells of the cursor's row lie one after another; those the memory
        // cannot hold are left out, as function 09h leaves each of them out.
        const uint32_t off = (at.page & 7) * bda_word(bda_bytes(), bda::page_size) +
                             (uint32_t{at.cursor.row} * at.columns + at.cursor.col) * 2;
        cursor_steps(at, k);
        video_calls_[static_cast<uint8_t>(platform::VideoFunction::write_char_attr)] += k;
        if (off < text_room)
            common::store_glyph_cells(text_buffer() + off, glyphs, std::min<uint32_t>(k, (text_room - off) / 2), attr);
    }
    // k times 0Fh, 03h and 02h one column on, as one step (the caller stores the cells).
    [[gnu::always_inline]] void cursor_steps(const platform::GlyphCursor& at, uint8_t k) {
        cursor_slot(at.page)[0] = static_cast<uint8_t>(at.cursor.col + k);
        glyph_steps_ += k;
    }

    // ---- keyboard BIOS, interrupt 16h ----
    // 00h. With the buffer empty it runs the key-wait hook until a keystroke arrives;
    // a host without a hook (or whose hook gives up) must not ask (see KeyWaitHook).
    uint16_t read_keystroke();
    std::optional<uint16_t> peek_keystroke();                              // 01h
    // What the keyboard hardware and its interrupt do for a key press: append the
    // keystroke to the buffer. False (nothing stored) when the buffer is full.
    bool push_keystroke(uint16_t keystroke);
    size_t keystrokes_waiting() const;
    // Called while function 00h waits on an empty buffer; it may push keystrokes.
    // It returns false to give up, in which case read_keystroke throws KeyboardStarved.
    using KeyWaitHook = bool (*)(void* context);
    void set_key_wait_hook(KeyWaitHook hook, void* context) {
        key_wait_hook_ = hook;
        key_wait_context_ = context;
    }

    // ---- interrupts ----
    // Registers a host routine at seg:off; false when the table of entries is full.
    bool install_native(uint16_t segment, uint16_t offset, void (*fn)(void*), void* context);
    // Calls whatever routine the interrupt vector points at, as INT n would. False
    // when no routine stands at that address (the call then does nothing).
    bool raise_interrupt(uint8_t vector);
    // Calls the routine at seg:off (a far call); false when none stands there.
    bool far_call(uint16_t segment, uint16_t offset);
    uint32_t interrupt_vector(uint8_t vector) const;  // segment << 16 | offset
    void set_interrupt_vector(uint8_t vector, uint16_t segment, uint16_t offset);
    // The processor's interrupt flag (CLI/STI): hardware interrupts wait while it is clear.
    // Enabling them lets a waiting hardware interrupt in at once, as STI does.
    void disable_interrupts() { interrupts_enabled_ = false; }
    void enable_interrupts() {
        interrupts_enabled_ = true;
        if (pic_.pending() >= 0) deliver_interrupts();
    }
    bool interrupts_enabled() const { return interrupts_enabled_; }

    // ---- I/O ports: the master 8259 at 20h-21h and the UARTs of COM1 to COM4 ----
    // Ports that nothing answers read as FFh and drop writes. Every access may
    // change an interrupt line; a request the processor may take is then taken
    // before the access returns.
    uint8_t in8(uint16_t port) {
        uint8_t v = 0xFF;
        if (int com = com_of(port); com >= 0) {
            v = uarts_[com].read(static_cast<uint8_t>(port - com_wiring[com].base));
            update_line_of(com);
        } else if (port == pic::command_port || port == pic::data_port) {
            v = pic_.read(port);
        }
        log_port(port, v, false);
        return v;
    }
    void out8(uint16_t port, uint8_t value) {
        log_port(port, value, true);
        if (int com = com_of(port); com >= 0) {
            uarts_[com].write(static_cast<uint8_t>(port - com_wiring[com].base), value);
            update_line_of(com);
        } else if (port == pic::command_port || port == pic::data_port) {
            pic_.write(port, value);
            if (interrupts_enabled_ && pic_.pending() >= 0) deliver_interrupts();
        }
    }
    // Port accesses are kept, up to port_log_capacity of them, while logging is on.
    void start_port_log() {
        port_log_count_ = 0;
        port_logging_ = true;
    }
    void stop_port_log() { port_logging_ = false; }
    std::span<const PortAccess> port_log() const { return {port_log_.data(), port_log_count_}; }

    // ---- the serial lines, as the far ends of the COM ports see them ----
    // Every change the line side makes to a UART goes through the machine, which
    // brings the port's interrupt line up to date; the UARTs and the 8259
    // themselves are only looked at from outside.
    const Uart8250& uart(uint8_t com) const { return uarts_[com & 3]; }
    const Pic8259& pic() const { return pic_; }
    // True when the port's receive buffer is free for the next byte.
    bool line_can_receive(uint8_t com) const { return uart(com).can_receive(); }
    // A byte arrives on the port's line; its interrupt runs now if it may.
    void line_receive(uint8_t com, uint8_t byte) {
        uarts_[com & 3].receive(byte);
        update_line_of(com & 3);
    }
    // The line reports errors or a break with no byte of their own (LSR bits 1-4).
    void line_status(uint8_t com, uint8_t lsr_error_bits) {
        uarts_[com & 3].receive_line_status(lsr_error_bits);
        update_line_of(com & 3);
    }
    // The far end's side writes a register as the program would (serterm's
    // menu keys changing DTR, RTS or the break bit): the program sees it so.
    void line_side_write(uint8_t com, uint8_t offset, uint8_t value) {
        uarts_[com & 3].write(offset, value);
        update_line_of(com & 3);
    }
    // The modem inputs the line presents change (MSR bits 4-7).
    void line_set_modem_inputs(uint8_t com, uint8_t msr_bits) {
        uarts_[com & 3].set_modem_inputs(msr_bits);
        update_line_of(com & 3);
    }
    // Bytes the port has sent, taken off its wire; returns the count. A byte
    // that waited in THR for room goes onto the wire, which may raise the
    // transmitter-empty interrupt.
    size_t line_take_transmitted(uint8_t com, std::span<uint8_t> out) {
        size_t n = uarts_[com & 3].take_transmitted(out);
        update_line_of(com & 3);
        return n;
    }
    // Run when the program polls LSR while THR is full (see Uart8250).
    void set_transmit_wait_hook(uint8_t com, Uart8250::TransmitWaitHook hook, void* context) {
        uarts_[com & 3].set_transmit_wait_hook(hook, context);
    }
    // Hardware interrupts taken so far.
    uint64_t hardware_interrupts() const { return hardware_interrupts_; }

    uint8_t bios_data_byte(uint16_t off) const { return memory_.read8(bda_segment, off); }
    uint16_t bios_data_word(uint16_t off) const { return memory_.read16(bda_segment, off); }
    void set_bios_data_word(uint16_t off, uint16_t v) { memory_.write16(bda_segment, off, v); }
    void set_bios_data_byte(uint16_t off, uint8_t v) { memory_.write8(bda_segment, off, v); }
    uint8_t* text_buffer() { return memory_.data() + linear(colour_text_segment, 0); }

    // ---- host-side helpers (not BIOS calls, not counted) ----
    // Rows the adapter displays: rows byte + 1, or 25 when the byte is 0.
    uint8_t display_rows() const;
    uint8_t columns() const { return bios_data_byte(bda::columns); }
    uint8_t active_page() const { return bios_data_byte(bda::active_page); }
    platform::CursorPosition cursor(uint8_t page) const;
    // Linear address of a cell of a display page; past the end of memory for cells
    // that the model cannot hold (reads there give 0, writes are dropped).
    uint32_t cell_address(uint8_t page, uint8_t row, uint8_t col) const {
        return linear(colour_text_segment, 0) + cell_offset(page, row, col);
    }
    platform::Cell cell(uint8_t page, uint8_t row, uint8_t col) const;
    // Configures a tall (or short) screen: rows byte = rows - 1 and a page size that
    // holds every row displayed. rows is 2 to 255 (1 gives the 25 rows a rows byte of 0 means).
    void set_text_rows(uint8_t rows);

    // Rows that leave the top when the whole text area scrolls up are kept in
    // history (owned by the caller, which keeps it alive while it is set);
    // nullptr keeps none. The text area is the whole screen, or the screen
    // less its bottom row, which a program may keep for a status line: a
    // scroll of that window leaves the bottom row alone, and the row itself
    // never leaves the top. A ring of no rows is taken as none.
    void set_scroll_history(ScrollHistory* history) { history_ = history && history->capacity() ? history : nullptr; }
    ScrollHistory* scroll_history() const { return history_; }

    // The 80-column one-line scroll up by moves of sizes known when compiling
    // (on by default); off, every scroll takes the general path, which a test
    // runs beside it to show the two leave the same machine and history.
    void set_scroll_shortcut(bool on) { scroll_shortcut_ = on; }
    // Those moves 32 bytes at a time where the processor can (on by default;
    // asking for them elsewhere leaves them off), 16 at a time else. Off, a
    // test runs the moves every processor takes.
    void set_wide_moves(bool on);
    bool wide_moves() const { return wide_moves_; }

    uint64_t video_calls(platform::VideoFunction f) const {
        using platform::VideoFunction;
        const bool step = f == VideoFunction::read_video_mode || f == VideoFunction::read_cursor_position ||
                          f == VideoFunction::set_cursor_position;
        return video_calls_[static_cast<uint8_t>(f) & 0x0F] + (step ? glyph_steps_ : 0);
    }
    uint64_t total_video_calls() const;
    uint64_t bells() const { return bells_; }

private:
    void count(platform::VideoFunction f) { ++video_calls_[static_cast<uint8_t>(f) & 0x0F]; }
    uint8_t* bda_bytes() { return memory_.data() + linear(bda_segment, 0); }
    const uint8_t* bda_bytes() const { return memory_.data() + linear(bda_segment, 0); }
    // The page number is masked to the 8 pages the BIOS keeps cursors for.
    uint8_t* cursor_slot(uint8_t page) { return bda_bytes() + bda::cursor_positions + 2 * (page & 7); }
    const uint8_t* cursor_slot(uint8_t page) const {
        return bda_bytes() + bda::cursor_positions + 2 * (page & 7);
    }
    // A word of the BIOS data area, low byte first (compilers make it one load).
    static uint16_t bda_word(const uint8_t* b, uint16_t off) {
        return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
    }
    // Bytes of the modeled memory from B800:0000 to its end.
    static constexpr uint32_t text_room = memory_size - linear(colour_text_segment, 0);
    // A cell's offset from B800:0000 (at text_room or beyond: past the end of the memory).
    uint32_t cell_offset(uint8_t page, uint8_t row, uint8_t col) const {
        const uint8_t* b = bda_bytes();
        return (page & 7) * bda_word(b, bda::page_size) + (uint32_t{row} * b[bda::columns] + col) * 2;
    }
    uint32_t cursor_cell_offset(uint8_t page) const {
        const uint8_t* c = cursor_slot(page);
        return cell_offset(page, c[1], c[0]);
    }
    uint32_t cursor_cell_address(uint8_t page) const { return linear(colour_text_segment, 0) + cursor_cell_offset(page); }
    void write_run(uint8_t ch, uint8_t attr, uint8_t page, uint16_t n, bool with_attr);
    void scroll(uint8_t lines, uint8_t attr, platform::Window w, bool up);
    void line_up(uint8_t attr, uint8_t bottom, uint8_t right);
    [[gnu::noinline]] void scroll_rows(int lines, uint8_t attr, platform::Window w, bool up);
    [[gnu::noinline]] void keep_leaving_rows(int n, uint8_t cols);

    uint16_t next_keyboard_slot(uint16_t off) const;
    // The interrupt line of COM port com carries the gated outputs of both
    // UARTs wired to it (COM1 and COM3, or COM2 and COM4: indexes com and
    // com ^ 2). The controller hears of the line only when its level changes;
    // a request it may give the processor is then taken at once. Port accesses
    // and line events bring only the line of the UART they touched up to date.
    void update_line_of(int com) {
        static_assert(com_wiring[0].irq == com_wiring[2].irq && com_wiring[1].irq == com_wiring[3].irq);
        uint8_t irq = com_wiring[com].irq;
        bool level = uarts_[com].irq_output() || uarts_[com ^ 2].irq_output();
        if (level != (((pic_.levels() >> irq) & 1) != 0)) pic_.set_irq(irq, level);
        if (interrupts_enabled_ && pic_.pending() >= 0) deliver_interrupts();
    }
    int find_native(uint32_t address) const;
    // Takes every request the 8259 has for the processor while the interrupt flag allows.
    void deliver_interrupts();
    void log_port(uint16_t port, uint8_t value, bool write) {
        if (port_logging_ && port_log_count_ < port_log_.size()) port_log_[port_log_count_++] = {port, value, write};
    }

    MachineConfig config_;
    Registers regs_;
    KeyWaitHook key_wait_hook_ = nullptr;
    void* key_wait_context_ = nullptr;
    std::array<NativeEntry, max_native_entries> natives_{};
    std::array<uint32_t, max_native_entries> native_addresses_{};  // linear address of each entry, for far_call
    size_t native_count_ = 0;
    // Per interrupt vector: the last address it led to and the entry standing there.
    struct VectorTarget {
        uint32_t address = UINT32_MAX;
        uint8_t entry = 0;
    };
    std::array<VectorTarget, 256> vector_targets_{};
    bool interrupts_enabled_ = true;
    std::array<Uart8250, com_port_count> uarts_{};
    Pic8259 pic_;
    uint64_t hardware_interrupts_ = 0;
    std::array<PortAccess, port_log_capacity> port_log_{};
    size_t port_log_count_ = 0;
    bool port_logging_ = false;
    Memory memory_;
    std::array<uint64_t, 16> video_calls_{};
    // The glyph steps of runs and cursor steps, each one 0Fh, 03h and 02h
    // more than video_calls_ holds (one count for three, kept as runs go).
    uint64_t glyph_steps_ = 0;
    uint64_t bells_ = 0;
    ScrollHistory* history_ = nullptr;
    bool scroll_shortcut_ = true;
    bool wide_moves_ = false;
};

// Thrown by read_keystroke when it would wait for ever: no key-wait hook, or the
// hook gave up. Hosts that cannot wait (a script run) turn it into an error.
struct KeyboardStarved {};

// The one machine type both programs are built for.
static_assert(platform::ConsolePc<Machine>);
static_assert(platform::GlyphRuns<Machine>);
static_assert(platform::TerminalPc<Machine>);

}  // namespace pc
