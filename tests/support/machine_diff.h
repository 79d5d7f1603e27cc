// The first difference between two booted PCs with the console driver, in
// everything that can be seen from outside the driver: the whole memory (text
// buffer, BIOS data area, the driver's image and stack, the DOS buffers), the
// processor's registers, the driver's state, and the count of video calls of
// each function and of bells. Empty when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/condrv/session.h"

namespace test_support {

namespace machine_diff_detail {

inline std::string where_in_memory(uint32_t a) {
    char at[96];
    const uint32_t bda = pc::linear(pc::bda_segment, 0), text = pc::linear(pc::colour_text_segment, 0);
    if (a >= bda && a < bda + 0x100)
        std::snprintf(at, sizeof at, "BIOS data area 0040:%04X", a - bda);
    else if (a >= text)
        std::snprintf(at, sizeof at, "text buffer B800:%04X (cell %u)", a - text, (a - text) / 2);
    else
        std::snprintf(at, sizeof at, "memory %05Xh", a);
    return at;
}

template <class T>
std::string differs(const char* what, const T& a, const T& b) {
    if (a == b) return {};
    return std::string(what) + " differs: " + std::to_string(+a) + " against " + std::to_string(+b);
}

}  // namespace machine_diff_detail

// Only where the driver's work lands, not the whole memory: the vector table
// and the BIOS data area, the DOS kernel's request header and stack, the
// driver's image, and segment B800h. For checks after every step of a long
// run that compares everything at its end.
struct Quick {};

inline std::string machine_difference(const host::Session& x, const host::Session& y, const Quick* quick = nullptr);
inline std::string machine_difference(const host::Session& x, const host::Session& y, Quick quick) {
    return machine_difference(x, y, &quick);
}

inline std::string machine_difference(const host::Session& x, const host::Session& y, const Quick* quick) {
    using machine_diff_detail::differs;
    const pc::Machine& a = x.machine();
    const pc::Machine& b = y.machine();
    for (int f = 0; f < 16; ++f) {
        auto fn = static_cast<platform::VideoFunction>(f);
        char what[32];
        std::snprintf(what, sizeof what, "calls of function %02Xh", f);
        if (std::string d = differs(what, a.video_calls(fn), b.video_calls(fn)); !d.empty()) return d;
    }
    if (std::string d = differs("bells", a.bells(), b.bells()); !d.empty()) return d;

    const uint8_t* ma = a.memory().data();
    const uint8_t* mb = b.memory().data();
    auto compare = [&](uint32_t from, uint32_t size) -> std::string {
        if (std::memcmp(ma + from, mb + from, size) == 0) return {};
        uint32_t i = from;
        while (ma[i] == mb[i]) ++i;
        return machine_diff_detail::where_in_memory(i) + " differs: " + std::to_string(ma[i]) + " against " +
               std::to_string(mb[i]);
    };
    if (!quick) {
        if (std::string d = compare(0, pc::memory_size); !d.empty()) return d;
    } else {
        using namespace pc::dos_layout;
        for (auto [from, size] : {std::pair<uint32_t, uint32_t>{0, 0x500},
                                  {pc::linear(kernel_segment, 0), kernel_stack_top},
                                  {pc::linear(console_driver_segment, 0), condrv::image::size},
                                  {pc::linear(pc::colour_text_segment, 0), 0x10000}})
            if (std::string d = compare(from, size); !d.empty()) return d;
    }

    const condrv::DriverState& s = x.driver().state();
    const condrv::DriverState& t = y.driver().state();
    std::string d;
    auto field = [&](const char* what, auto u, auto v) {
        if (d.empty() && u != v) d = differs(what, u, v);
    };
#define SAME_FIELD(f) field(#f, s.f, t.f)
#define SAME_ENUM(f) field(#f, static_cast<int>(s.f), static_cast<int>(t.f))
#define SAME_ARRAY(f)                                           \
    if (s.f != t.f)                                             \
        for (size_t i = 0; i < s.f.size(); ++i) field(#f, s.f[i], t.f[i])
#define SAME_CURSOR(f) field(#f ".col", s.f.col, t.f.col), field(#f ".row", s.f.row, t.f.row)
    SAME_FIELD(screen_rows);
    SAME_FIELD(screen_cols);
    SAME_FIELD(video_page);
    SAME_FIELD(cursor_col);
    SAME_FIELD(cursor_row);
    SAME_FIELD(text_attr);
    SAME_FIELD(wrap_enabled);
    SAME_FIELD(reserve_bottom_line);
    SAME_ENUM(backend);
    SAME_ENUM(parse_state);
    SAME_FIELD(param_mode);
    SAME_FIELD(saved_param_mode);
    SAME_FIELD(binary_param_count);
    SAME_FIELD(quote_char);
    SAME_FIELD(string_at_area_end);
    SAME_FIELD(param_base);
    SAME_FIELD(param_ptr);
    SAME_FIELD(gather_count);
    SAME_FIELD(gather_total);
    SAME_ARRAY(gather_bytes);
    SAME_ARRAY(key_param_area);
    SAME_CURSOR(saved_cursor);
    SAME_ARRAY(report_buffer);
    field("inject.count", s.inject.count(), t.inject.count());
    if (s.inject.count() != 0 && t.inject.count() != 0) {
        // The queue points into its own driver's state: compared by where in it.
        auto offset = [](const condrv::DriverState& st) {
            return static_cast<long>(st.inject.ptr() - reinterpret_cast<const uint8_t*>(&st));
        };
        field("inject.ptr", offset(s), offset(t));
    }
    for (size_t i = 0; i < s.cursor_slots.size(); ++i) SAME_CURSOR(cursor_slots[i]);
    SAME_FIELD(attr_scratch);
    SAME_ARRAY(save_area);
    SAME_FIELD(save_top);
    SAME_FIELD(save_mark);
    SAME_CURSOR(cursor_keep);
    SAME_ARRAY(string_store);
    SAME_FIELD(string_index);
    SAME_FIELD(replaying);
    SAME_FIELD(pending_scan);
    SAME_FIELD(image_segment);
    SAME_FIELD(request_ptr.offset);
    SAME_FIELD(request_ptr.segment);
    SAME_FIELD(caller_ss);
    SAME_FIELD(caller_sp);
#undef SAME_FIELD
#undef SAME_ENUM
#undef SAME_ARRAY
#undef SAME_CURSOR
    if (!d.empty()) return "driver state: " + d;

    const pc::Registers& r = a.registers();
    const pc::Registers& q = b.registers();
    if (r.ax != q.ax || r.bx != q.bx || r.cx != q.cx || r.dx != q.dx || r.si != q.si || r.di != q.di ||
        r.bp != q.bp || r.sp != q.sp || r.ds != q.ds || r.es != q.es || r.ss != q.ss || r.carry != q.carry ||
        r.zero != q.zero)
        return "registers differ";
    if (a.interrupts_enabled() != b.interrupts_enabled()) return "interrupt flag differs";
    return {};
}

}  // namespace test_support
