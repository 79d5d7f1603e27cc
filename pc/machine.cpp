#include "pc/machine.h"

#include <algorithm>
#include <cstring>

namespace pc {

using platform::VideoFunction;

Machine::Machine(MachineConfig config) : config_(config) {
    set_wide_moves(true);
    // Power-on state: an empty keyboard buffer, and 80x25 colour text.
    set_bios_data_word(bda::keyboard_buffer_start, bda::keyboard_buffer);
    set_bios_data_word(bda::keyboard_buffer_end, bda::keyboard_buffer + 32);
    set_bios_data_word(bda::keyboard_head, bda::keyboard_buffer);
    set_bios_data_word(bda::keyboard_tail, bda::keyboard_buffer);
    set_video_mode(3);
    video_calls_ = {};
    glyph_steps_ = 0;
    // The BIOS start-up found the four serial ports and listed them.
    for (uint8_t i = 0; i < com_port_count; ++i)
        set_bios_data_word(static_cast<uint16_t>(bda::com_ports + 2 * i), com_wiring[i].base);
}

void Machine::set_video_mode(uint8_t mode) {
    count(VideoFunction::set_video_mode);
    if (mode > highest_text_mode) return;  // modes the modeled adapter does not offer
    uint8_t* b = bda_bytes();
    b[bda::video_mode] = mode;
    const uint8_t cols = (mode == 2 || mode == 3) ? config_.text_columns : mode_columns(mode);
    b[bda::columns] = cols;
    b[bda::columns + 1] = 0;
    b[bda::active_page] = 0;
    b[bda::page_start] = 0;
    b[bda::page_start + 1] = 0;
    std::fill(b + bda::cursor_positions, b + bda::cursor_positions + 16, uint8_t{0});
    b[bda::cursor_shape] = 7;
    b[bda::cursor_shape + 1] = 6;
    b[bda::rows_minus_one] = config_.maintains_rows_byte ? 24 : 0;
    // A page holds 25 rows, in whole 2 KiB steps as the adapter's pages lie.
    const uint16_t size = static_cast<uint16_t>((25u * cols * 2 + 0x7FF) & ~0x7FFu);
    b[bda::page_size] = static_cast<uint8_t>(size);
    b[bda::page_size + 1] = static_cast<uint8_t>(size >> 8);
    // A mode set clears the whole text buffer to blanks in light grey on black.
    uint8_t* t = text_buffer();
    for (uint32_t i = 0; i < uint32_t{size} * display_pages; i += 2) {
        t[i] = ' ';
        t[i + 1] = 0x07;
    }
}

void Machine::set_text_rows(uint8_t rows) {
    if (rows == 0) rows = 1;
    set_bios_data_byte(bda::rows_minus_one, static_cast<uint8_t>(rows - 1));
    // A page holds every row the adapter shows, so pages never overlap: one row
    // asked for leaves a rows byte of 0, which reads as 25 rows.
    uint32_t bytes = uint32_t{display_rows()} * columns() * 2;
    uint32_t size = std::max<uint32_t>(0x800, (bytes + 0x7FF) & ~0x7FFu);
    memory_.write16(bda_segment, bda::page_size, static_cast<uint16_t>(size));
    uint8_t* t = text_buffer();
    for (uint32_t i = 0; i < size * display_pages && linear(colour_text_segment, 0) + i + 1 < memory_size; i += 2) {
        t[i] = ' ';
        t[i + 1] = 0x07;
    }
}

void Machine::select_active_page(uint8_t page) {
    uint8_t* b = bda_bytes();
    b[bda::active_page] = page & 7;
    memory_.write16(bda_segment, bda::page_start,
                    static_cast<uint16_t>((page & 7) * memory_.read16(bda_segment, bda::page_size)));
}

uint8_t Machine::display_rows() const {
    uint8_t r = bios_data_byte(bda::rows_minus_one);
    return r == 0 ? 25 : static_cast<uint8_t>(r + 1);
}

platform::CursorPosition Machine::cursor(uint8_t page) const {
    const uint8_t* c = cursor_slot(page);
    return {c[0], c[1]};
}

platform::Cell Machine::cell(uint8_t page, uint8_t row, uint8_t col) const {
    uint32_t a = cell_address(page, row, col);
    return {memory_.read8(a), memory_.read8(a + 1)};
}

uint64_t Machine::total_video_calls() const {
    uint64_t n = 0;
    for (auto c : video_calls_) n += c;
    return n + 3 * glyph_steps_;
}

// Functions 09h and 0Ah write n cells from the cursor onward, running on past the
// end of the row into the following ones as the adapter's memory lies; the cursor
// stays. A count of 0 writes nothing.
void Machine::write_run(uint8_t ch, uint8_t attr, uint8_t page, uint16_t n, bool with_attr) {
    uint32_t a = cursor_cell_address(page);
    if (a + 1 >= memory_size) return;
    uint32_t room = (memory_size - a) / 2;  // whole cells left in the modeled memory
    uint32_t cells = std::min<uint32_t>(n, room);
    uint8_t* m = memory_.data() + a;
    if (with_attr) {
        common::fill_cells(m, cells, ch, attr);
    } else {
        for (uint32_t i = 0; i < cells; ++i) m[2 * i] = ch;
    }
}

// Functions 06h and 07h on the active page. The window is cut to the displayed
// screen (cells outside it are never touched); a line count of 0, or one at least
// the window's height, blanks the whole window.
void Machine::scroll(uint8_t lines, uint8_t attr, platform::Window w, bool up) {
    const uint8_t* b = bda_bytes();
    const uint8_t cols = b[bda::columns];
    if (cols == 0) return;
    const uint8_t rows = b[bda::rows_minus_one] == 0 ? uint8_t{25} : static_cast<uint8_t>(b[bda::rows_minus_one] + 1);
    const uint8_t bottom = std::min<uint8_t>(w.bottom, static_cast<uint8_t>(rows - 1));
    const uint8_t right = std::min<uint8_t>(w.right, static_cast<uint8_t>(cols - 1));
    if (w.top > bottom || w.left > right) return;
    const int height = bottom - w.top + 1;
    const int n = (lines == 0 || lines >= height) ? height : lines;
    if (w.left == 0 && right == cols - 1) {
        // Full-width rows adjoin in the buffer: the window is one block, moved at once.
        const uint32_t stride = 2u * cols;
        const uint32_t first = cell_address(b[bda::active_page], w.top, 0);
        if (first + height * stride <= memory_size) {
            uint8_t* top = memory_.data() + first;
            const uint32_t kept = (height - n) * stride;
            if (up) {
                // Rows leave into the history when the whole text area scrolls up (see set_scroll_history).
                if (history_ && w.top == 0 && lines != 0 && bottom + 2 >= rows) {
                    history_->keep(top, cols);
                    for (int r = 1; r < n; ++r) history_->keep(top + r * stride, cols);
                }
                if (kept) std::memmove(top, top + n * stride, kept);
                // One line of the usual 80 columns is blanked by a fill of a fixed size.
                if (n * cols == 80)
                    common::fill_cells<80>(top + kept, ' ', attr);
                else
                    common::fill_cells(top + kept, n * cols, ' ', attr);
            } else {
                if (kept) std::memmove(top + n * stride, top, kept);
                common::fill_cells(top, n * cols, ' ', attr);
            }
            return;
        }
    }
    if (history_ && up && w.top == 0 && lines != 0 && bottom + 2 >= rows && w.left == 0 && right == cols - 1)
        keep_leaving_rows(n, cols);
    scroll_rows(n, attr, {w.top, w.left, bottom, right}, up);
}

namespace {

// A row of 80 cells is five blocks of 32 bytes, each moved as one where the
// processor has registers that wide (and as two halves where it has not).
using Block = uint8_t __attribute__((vector_size(32)));
using CellBlock = uint16_t __attribute__((vector_size(32)));  // 16 cells, character in the low byte
constexpr uint32_t row_blocks = 5;
constexpr uint32_t row_bytes = row_blocks * sizeof(Block);

// n rows of 80 cells from `from` to `to`, every block read before any is stored.
template <uint32_t n>
[[gnu::always_inline]] inline void copy_rows_80(uint8_t* to, const uint8_t* from) {
    Block v[n * row_blocks];
#pragma GCC unroll 10
    for (uint32_t i = 0; i < n * row_blocks; ++i) std::memcpy(&v[i], from + i * sizeof(Block), sizeof(Block));
#pragma GCC unroll 10
    for (uint32_t i = 0; i < n * row_blocks; ++i) std::memcpy(to + i * sizeof(Block), &v[i], sizeof(Block));
}

// The moves of one line up of an 80-column window of rows 0 to bottom from
// top: row 0 copied to `kept` (when not null), rows 1 to bottom one row up,
// row bottom blanked in attr. The rows go up in ascending order, two at a
// time, each pair read whole before it is stored one row higher, so no byte
// is stored over before it has been read.
[[gnu::always_inline]] inline void line_up_80_moves(uint8_t* top, uint32_t bottom, uint8_t attr, uint8_t* kept) {
    if (kept) copy_rows_80<1>(kept, top);
    uint8_t* to = top;
    uint8_t* const last = top + bottom * row_bytes;
    if (bottom & 1) {
        copy_rows_80<1>(to, to + row_bytes);
        to += row_bytes;
    }
    for (; to != last; to += 2 * row_bytes) copy_rows_80<2>(to, to + row_bytes);
    const CellBlock blank = CellBlock{} + static_cast<uint16_t>(' ' | attr << 8);
#pragma GCC unroll 5
    for (uint32_t i = 0; i < row_blocks; ++i) std::memcpy(last + i * sizeof blank, &blank, sizeof blank);
}

// The same moves compiled twice: for every processor (16-byte moves where it
// has SSE2) and, on x86-64, for those with 32-byte registers (AVX2), which the
// machine takes where its processor has them.
[[gnu::noinline]] void line_up_80_narrow(uint8_t* top, uint32_t bottom, uint8_t attr, uint8_t* kept) {
    line_up_80_moves(top, bottom, attr, kept);
}
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2"), gnu::noinline]] void line_up_80_wide(uint8_t* top, uint32_t bottom, uint8_t attr, uint8_t* kept) {
    line_up_80_moves(top, bottom, attr, kept);
}
bool processor_moves_wide() { return __builtin_cpu_supports("avx2"); }
#else
void line_up_80_wide(uint8_t* top, uint32_t bottom, uint8_t attr, uint8_t* kept) {
    line_up_80_narrow(top, bottom, attr, kept);
}
bool processor_moves_wide() { return false; }
#endif

}  // namespace

// scroll() of one line up of a window from the top left corner. When the
// screen is 80 columns wide and the window takes its whole width, the same
// moves with the sizes known when compiling (the row that leaves into the
// history, the rows below it one up, the bottom row blanked); every other
// screen goes to scroll().
void Machine::line_up(uint8_t attr, uint8_t bottom, uint8_t right) {
    constexpr uint32_t stride = 160;
    const uint8_t* b = bda_bytes();
    if (b[bda::columns] != 80 || right < 79) return scroll(1, attr, {0, 0, bottom, right}, true);
    const uint8_t rows = b[bda::rows_minus_one] == 0 ? uint8_t{25} : static_cast<uint8_t>(b[bda::rows_minus_one] + 1);
    if (bottom >= rows) bottom = static_cast<uint8_t>(rows - 1);
    const uint32_t first = (b[bda::active_page] & 7) * uint32_t{bda_word(b, bda::page_size)};
    const uint32_t below = uint32_t{bottom} * stride;  // the rows that stay, and where the blank row goes
    if (first + below + stride > text_room) return scroll(1, attr, {0, 0, bottom, right}, true);
    uint8_t* top = text_buffer() + first;
    // The row leaves the text area when it is the whole screen or all but its bottom row.
    uint8_t* kept = nullptr;
    if (history_ && bottom + 2 >= rows) {
        kept = history_->take_80();
        if (!kept) history_->keep(top, 80);  // a ring narrower than the row cuts it
    }
    if (wide_moves_)
        line_up_80_wide(top, bottom, attr, kept);
    else
        line_up_80_narrow(top, bottom, attr, kept);
}

void Machine::set_wide_moves(bool on) { wide_moves_ = on && processor_moves_wide(); }

// The top n rows of the active page, about to leave the text area, into the history.
void Machine::keep_leaving_rows(int n, uint8_t cols) {
    const uint8_t page = active_page();
    for (int r = 0; r < n; ++r) {
        const uint32_t a = cell_address(page, static_cast<uint8_t>(r), 0);
        if (a + 2u * cols <= memory_size) history_->keep(memory_.data() + a, cols);
    }
}

// A window of the scroll row by row, already cut to the screen, n lines;
// rows the modeled memory cannot hold are left out.
void Machine::scroll_rows(int n, uint8_t attr, platform::Window w, bool up) {
    const uint8_t page = active_page();
    const int width = w.right - w.left + 1;
    uint8_t* m = memory_.data();
    auto row_ptr = [&](int row) -> uint8_t* {
        uint32_t a = cell_address(page, static_cast<uint8_t>(row), w.left);
        return a + 2 * width <= memory_size ? m + a : nullptr;
    };
    auto copy_row = [&](int to, int from) {
        uint8_t* d = row_ptr(to);
        uint8_t* s = row_ptr(from);
        if (d && s) std::memmove(d, s, 2 * width);
    };
    auto blank_row = [&](int row) {
        if (uint8_t* d = row_ptr(row)) common::fill_cells(d, width, ' ', attr);
    };
    if (up) {
        for (int r = w.top; r + n <= w.bottom; ++r) copy_row(r, r + n);
        for (int r = w.bottom - n + 1; r <= w.bottom; ++r) blank_row(r);
    } else {
        for (int r = w.bottom; r - n >= w.top; --r) copy_row(r, r - n);
        for (int r = w.top; r < w.top + n; ++r) blank_row(r);
    }
}

// Function 0Eh: teletype output on the active page. The driver uses it for BEL
// alone; the rest follows the BIOS so that the call is complete.
void Machine::teletype_output(uint8_t ch) {
    count(VideoFunction::teletype_output);
    uint8_t page = active_page();
    uint8_t* c = cursor_slot(page);
    uint8_t cols = columns();
    uint8_t rows = display_rows();
    switch (ch) {
    case 0x07: ++bells_; return;
    case 0x0D: c[0] = 0; return;
    case 0x08: if (c[0] > 0) --c[0]; return;
    case 0x0A: break;
    default: {
        uint32_t a = cell_address(page, c[1], c[0]);
        memory_.write8(a, ch);
        if (++c[0] < cols) return;
        c[0] = 0;
        break;
    }
    }
    if (c[1] + 1 < rows) {
        ++c[1];
    } else {
        uint32_t a = cell_address(page, c[1], c[0]);
        uint8_t attr = memory_.read8(a + 1);
        scroll(1, attr, {0, 0, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(cols - 1)}, true);
    }
}

// ---- keyboard BIOS ----
// The buffer is a ring of words between the start and end offsets kept at
// 0040:0080 and 0040:0082; head equal to tail means empty, so it holds one
// keystroke fewer than it has words.

uint16_t Machine::next_keyboard_slot(uint16_t off) const {
    uint16_t start = bios_data_word(bda::keyboard_buffer_start);
    uint16_t end = bios_data_word(bda::keyboard_buffer_end);
    off = static_cast<uint16_t>(off + 2);
    return off >= end ? start : off;
}

uint16_t Machine::read_keystroke() {
    for (;;) {
        uint16_t head = bios_data_word(bda::keyboard_head);
        if (head != bios_data_word(bda::keyboard_tail)) {
            uint16_t key = bios_data_word(head);
            set_bios_data_word(bda::keyboard_head, next_keyboard_slot(head));
            return key;
        }
        if (!key_wait_hook_ || !key_wait_hook_(key_wait_context_)) throw KeyboardStarved{};
    }
}

std::optional<uint16_t> Machine::peek_keystroke() {
    uint16_t head = bios_data_word(bda::keyboard_head);
    if (head == bios_data_word(bda::keyboard_tail)) return std::nullopt;
    return bios_data_word(head);
}

bool Machine::push_keystroke(uint16_t keystroke) {
    uint16_t tail = bios_data_word(bda::keyboard_tail);
    uint16_t next = next_keyboard_slot(tail);
    if (next == bios_data_word(bda::keyboard_head)) return false;  // full: the BIOS beeps and drops it
    set_bios_data_word(tail, keystroke);
    set_bios_data_word(bda::keyboard_tail, next);
    return true;
}

size_t Machine::keystrokes_waiting() const {
    size_t n = 0;
    for (uint16_t off = bios_data_word(bda::keyboard_head); off != bios_data_word(bda::keyboard_tail) && n < 64;
         off = next_keyboard_slot(off))
        ++n;
    return n;
}

// ---- interrupts and host routines ----

bool Machine::install_native(uint16_t segment, uint16_t offset, void (*fn)(void*), void* context) {
    for (size_t i = 0; i < native_count_; ++i) {
        if (natives_[i].segment == segment && natives_[i].offset == offset) {
            natives_[i] = {segment, offset, fn, context};
            return true;
        }
    }
    if (native_count_ == natives_.size()) return false;
    native_addresses_[native_count_] = linear(segment, offset);
    natives_[native_count_++] = {segment, offset, fn, context};
    return true;
}

int Machine::find_native(uint32_t address) const {
    for (size_t i = 0; i < native_count_; ++i)
        if (native_addresses_[i] == address) return static_cast<int>(i);
    return -1;
}

bool Machine::far_call(uint16_t segment, uint16_t offset) {
    int i = find_native(linear(segment, offset));
    if (i < 0) return false;
    natives_[i].fn(natives_[i].context);
    return true;
}

uint32_t Machine::interrupt_vector(uint8_t vector) const {
    // Four bytes per vector: the offset, then the segment, each low byte first.
    const uint8_t* v = memory_.data() + linear(ivt_segment, 0) + vector * 4u;
    return uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
}

void Machine::set_interrupt_vector(uint8_t vector, uint16_t segment, uint16_t offset) {
    memory_.write16(ivt_segment, static_cast<uint16_t>(vector * 4), offset);
    memory_.write16(ivt_segment, static_cast<uint16_t>(vector * 4 + 2), segment);
}

// The vector is read from the table each time (a program may change it at any
// moment); only the search for the routine at its address is remembered, per
// vector. Entries never move or go away, so a remembered one stays right.
bool Machine::raise_interrupt(uint8_t vector) {
    uint32_t v = interrupt_vector(vector);
    uint32_t target = linear(static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v));
    VectorTarget& known = vector_targets_[vector];
    if (known.address != target) {
        int i = find_native(target);
        if (i < 0) return false;
        known = {target, static_cast<uint8_t>(i)};
    }
    const NativeEntry& e = natives_[known.entry];
    e.fn(e.context);
    return true;
}

// ---- I/O ports ----

// The processor takes an interrupt: it clears the interrupt flag, runs the
// handler the vector points at, and IRET restores the flag. A vector with no
// handler behind it takes the request and returns at once; the request then
// stays in service, as it would behind a handler that never ends it.
void Machine::deliver_interrupts() {
    while (interrupts_enabled_) {
        int vector = pic_.acknowledge();
        if (vector < 0) return;
        ++hardware_interrupts_;
        interrupts_enabled_ = false;
        raise_interrupt(static_cast<uint8_t>(vector));
        interrupts_enabled_ = true;
    }
}

}  // namespace pc
