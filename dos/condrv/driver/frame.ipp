// The device-driver frame: the image with its device header, the strategy and
// interrupt entries with the driver's own stack, the request dispatch table and
// its status words, initialisation, the write request, and the fast console
// output entry (INT 29h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dos/condrv/driver/console_driver.h"
#include "platform/device_driver.h"
#include "platform/processor.h"

namespace condrv {

// Indexed by command code 0 to 16; codes above 16 are answered with an error
// without a row.
template <platform::ConsolePc Pc>
const typename ConsoleDriver<Pc>::RequestHandler
    ConsoleDriver<Pc>::request_dispatch_table[platform::device_command::count] = {
        &ConsoleDriver::req_initialise,    // 0 initialise
        &ConsoleDriver::req_nothing,       // 1 media check
        &ConsoleDriver::req_nothing,       // 2 build parameter block
        &ConsoleDriver::req_nothing,       // 3 IOCTL input
        &ConsoleDriver::req_read,          // 4 input
        &ConsoleDriver::req_peek,          // 5 non-destructive input
        &ConsoleDriver::req_input_status,  // 6 input status
        &ConsoleDriver::req_input_flush,   // 7 input flush
        &ConsoleDriver::req_write,         // 8 output
        &ConsoleDriver::req_write,         // 9 output with verify
        &ConsoleDriver::req_nothing,       // 10 output status: always ready
        &ConsoleDriver::req_output_flush,  // 11 output flush
        &ConsoleDriver::req_nothing,       // 12 IOCTL output
        &ConsoleDriver::req_not_served,    // 13 device open
        &ConsoleDriver::req_not_served,    // 14 device close
        &ConsoleDriver::req_not_served,    // 15 removable media
        &ConsoleDriver::req_not_served,    // 16 output until busy
};

template <platform::ConsolePc Pc>
bool ConsoleDriver<Pc>::load_image(uint16_t segment) {
    namespace dh = platform::device_header;
    auto& mem = pc_.memory();
    for (uint16_t off = 0; off < image::size; ++off) mem.write8(segment, off, 0);
    mem.write16(segment, dh::next_offset, 0xFFFF);
    mem.write16(segment, dh::next_segment, 0xFFFF);
    mem.write16(segment, dh::attribute, device_attribute);
    mem.write16(segment, dh::strategy, image::strategy_entry);
    mem.write16(segment, dh::interrupt, image::interrupt_entry);
    for (uint16_t i = 0; i < dh::name_size; ++i)
        mem.write8(segment, static_cast<uint16_t>(dh::name + i), static_cast<uint8_t>(device_name[i]));
    mem.write8(segment, image::strategy_entry, 0xCB);     // RETF
    mem.write8(segment, image::interrupt_entry, 0xCB);    // RETF
    mem.write8(segment, image::fast_output_entry, 0xCF);  // IRET
    mem.write8(segment, image::ctrl_break_entry, 0xCF);   // IRET
    for (uint16_t i = 0; i < image::sign_on_size; ++i)
        mem.write8(segment, static_cast<uint16_t>(image::sign_on + i),
                   static_cast<uint8_t>(static_cast<uint8_t>(sign_on_text[i]) + scramble_offset));
    s_.image_segment = segment;
    return pc_.install_native(segment, image::strategy_entry,
                              [](void* d) { static_cast<ConsoleDriver*>(d)->strategy_entry(); }, this) &&
           pc_.install_native(segment, image::interrupt_entry,
                              [](void* d) { static_cast<ConsoleDriver*>(d)->interrupt_entry(); }, this) &&
           pc_.install_native(segment, image::fast_output_entry,
                              [](void* d) { static_cast<ConsoleDriver*>(d)->fast_output_entry(); }, this) &&
           pc_.install_native(segment, image::ctrl_break_entry,
                              [](void* d) { static_cast<ConsoleDriver*>(d)->ctrl_break_entry(); }, this);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::strategy_entry() {
    auto& r = pc_.registers();
    s_.request_ptr = {static_cast<uint16_t>(r.bx), static_cast<uint16_t>(r.es)};
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::interrupt_entry() {
    auto& r = pc_.registers();
    auto& mem = pc_.memory();
    s_.caller_ss = r.ss;
    s_.caller_sp = r.sp;
    pc_.disable_interrupts();
    r.ss = s_.image_segment;
    r.sp = image::stack_top;
    pc_.enable_interrupts();
    auto push = [&](uint16_t v) {
        r.sp = static_cast<uint16_t>(r.sp - 2);
        mem.write16(r.ss, r.sp, v);
    };
    push(r.ax), push(r.bx), push(r.cx), push(r.dx), push(r.si), push(r.di), push(r.bp), push(r.ds), push(r.es);
    // The way back runs however the request ends, also when the keyboard wait is
    // given up by the host and the read never completes.
    struct Leave {
        ConsoleDriver* d;
        ~Leave() { d->leave_driver_stack(); }
    } leave{this};

    refresh_geometry();
    uint8_t code = request_byte(platform::request_header::command);
    uint16_t status = status_error;
    if (code < platform::device_command::count) {
        RequestHandler handler = request_dispatch_table[code];
        status = (this->*handler)();
    }
    set_request_word(platform::request_header::status, status);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::leave_driver_stack() {
    auto& r = pc_.registers();
    auto& mem = pc_.memory();
    auto pop = [&](auto& reg) {
        reg = mem.read16(r.ss, r.sp);
        r.sp = static_cast<uint16_t>(r.sp + 2);
    };
    pop(r.es), pop(r.ds), pop(r.bp), pop(r.di), pop(r.si), pop(r.dx), pop(r.cx), pop(r.bx), pop(r.ax);
    pc_.disable_interrupts();
    r.ss = s_.caller_ss;
    r.sp = s_.caller_sp;
    pc_.enable_interrupts();
}

// INT 29h: on the caller's stack, and without the geometry refresh of a request.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::fast_output_entry() {
    pc_.enable_interrupts();
    parse_byte(pc_.registers().al());
}

// ---- request header access, through request_ptr ----

template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::request_byte(uint16_t field) {
    return pc_.memory().read8(s_.request_ptr.segment, static_cast<uint16_t>(s_.request_ptr.offset + field));
}

template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::request_word(uint16_t field) {
    return pc_.memory().read16(s_.request_ptr.segment, static_cast<uint16_t>(s_.request_ptr.offset + field));
}

template <platform::ConsolePc Pc>
FarPtr ConsoleDriver<Pc>::request_far(uint16_t field) {
    return {request_word(field), request_word(static_cast<uint16_t>(field + 2))};
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::set_request_byte(uint16_t field, uint8_t v) {
    pc_.memory().write8(s_.request_ptr.segment, static_cast<uint16_t>(s_.request_ptr.offset + field), v);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::set_request_word(uint16_t field, uint16_t v) {
    pc_.memory().write16(s_.request_ptr.segment, static_cast<uint16_t>(s_.request_ptr.offset + field), v);
}

// ---- request handlers ----

template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_nothing() {
    return status_done;
}

template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_not_served() {
    return status_error;
}

// Code 0: sign on, take over INT 29h and INT 1Bh, and keep the whole image resident.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_initialise() {
    auto& mem = pc_.memory();
    const uint16_t seg = s_.image_segment;
    // The text goes straight to teletype output, not through the parser.
    for (uint16_t off = image::sign_on; off < image::stack_bottom; ++off) {
        uint8_t b = static_cast<uint8_t>(mem.read8(seg, off) - scramble_offset);
        if (b == 0) break;
        teletype_out(b);
    }
    // Written into the vector table directly; the previous handlers are not kept.
    using platform::vector_address;
    mem.write16(0, vector_address(platform::fast_console_vector), image::fast_output_entry);
    mem.write16(0, static_cast<uint16_t>(vector_address(platform::fast_console_vector) + 2), seg);
    mem.write16(0, vector_address(platform::ctrl_break_vector), image::ctrl_break_entry);
    mem.write16(0, static_cast<uint16_t>(vector_address(platform::ctrl_break_vector) + 2), seg);
    set_request_word(platform::request_header::transfer, image::size);
    set_request_word(platform::request_header::transfer + 2, seg);
    return status_done;
}

// Codes 8 and 9: every byte of the transfer area through the parser, in order.
// The parser's state carries over to the next request or INT 29h character.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_write() {
    FarPtr from = request_far(platform::request_header::transfer);
    uint16_t count = request_word(platform::request_header::count);
    // The transfer area lies in one segment: past offset FFFFh it goes on at 0000h.
    const uint8_t* const segment = std::as_const(pc_).memory().segment(from.segment);
    for (uint32_t done = 0; done < count;) {
        uint16_t offset = static_cast<uint16_t>(from.offset + done);
        uint32_t n = std::min<uint32_t>(count - done, 0x10000u - offset);
        const uint8_t* p = segment + offset;
        const uint8_t* const end = p + n;
        // Glyphs read before their calls are made must lie where no call writes.
        bool glyph_runs = false;
        if constexpr (platform::GlyphRuns<Pc>) glyph_runs = !pc_.video_writes_reach(p, n);
        while (p != end) {
            // Text outside sequences and the parameters of text-mode sequences go
            // through in runs; the parser takes the byte that ends a run, and the
            // rest. In one pass, text and whole text-mode sequences go together.
            if (s_.parse_state == ParseState::Normal) {
                if (glyph_runs_) {
                    if ((p = request_run(p, end, glyph_runs)) == end) break;
                    // On in the state it left, after a command, or an ESC in binary parameter mode.
                    if (s_.parse_state != ParseState::Normal || s_.param_mode == text_param_mode || *p != esc) continue;
                } else if ((p = teletype_run(p, end)) == end) {
                    break;
                }
            } else if (s_.parse_state == ParseState::Params && s_.param_mode == text_param_mode) {
                if ((p = text_params_run(p, end)) == end) break;
            }
            parse_one(*p++);
        }
        done += n;
    }
    return status_done;
}

// Code 11: unread key replacement or cursor report bytes are dropped.
template <platform::ConsolePc Pc>
uint16_t ConsoleDriver<Pc>::req_output_flush() {
    s_.inject.clear();
    return status_done;
}

}  // namespace condrv
