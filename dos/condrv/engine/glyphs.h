// Glyphs: the bytes teletype output draws as they are, and how many of them
// lead a run of output bytes (the scan that glyph runs start with).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/command_codes.h"

namespace condrv {

// Glyphs are every byte but ESC and the four that act: BEL, BS, LF and CR.
inline constexpr bool is_glyph(uint8_t b) {
    return b > 0x0D ? b != common::esc : ((1u << b) & (1u << 0x07 | 1u << 0x08 | 1u << 0x0A | 1u << 0x0D)) == 0;
}

// How many of the n bytes from p on are glyphs before the first that is not;
// p itself is one (n is at least 1).
inline size_t leading_glyphs(const uint8_t* p, size_t n) {
    size_t i = 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only bytes up to 0Dh and ESC can end the run.
    const __m128i last_control = _mm_set1_epi8(0x0D), escs = _mm_set1_epi8(static_cast<char>(common::esc));
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v), _mm_cmpeq_epi8(v, escs));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(stops)); m != 0; m &= m - 1)
            if (size_t at = i + static_cast<unsigned>(__builtin_ctz(m)); !is_glyph(p[at])) return at;
    }
#endif
    while (i < n && is_glyph(p[i])) ++i;
    return i;
}

}  // namespace condrv
