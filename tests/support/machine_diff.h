// The first difference between two booted PCs with the console driver, in
// everything that can be seen from outside the driver: the whole memory (text
// buffer, BIOS data area, the driver's image and stack, the DOS buffers), the
// processor's registers, the driver's state (every field of
// host/condrv/script/state_fields.h), the rows of the scroll history, and the count
// of video calls of each function and of bells. Empty when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "host/base/session.h"
#include "host/condrv/script/state_fields.h"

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

    // The rows kept as they scrolled off the top, every cell of them.
    const pc::ScrollHistory& ha = x.history();
    const pc::ScrollHistory& hb = y.history();
    if (std::string d = differs("rows kept in the history", ha.kept(), hb.kept()); !d.empty()) return d;
    for (size_t i = 0; i < ha.size(); ++i) {
        std::span<const uint8_t> ra = ha.row(i), rb = hb.row(i);
        if (ra.size() != rb.size() || std::memcmp(ra.data(), rb.data(), ra.size()) != 0)
            return "history row " + std::to_string(i) + " of " + std::to_string(ha.size()) + " differs";
    }

    // Every field of the driver's state (the table reads every member of it).
    for (const host::StateField& f : host::state_fields())
        if (std::string d = host::field_difference(f, f.read(x), f.read(y)); !d.empty()) return "driver state: " + d;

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
