// Runs of text-buffer cells: a row of glyphs stored with one attribute, the way
// both the modeled video BIOS and the driver's direct back end write them, and
// a run of one cell repeated. Sixteen bytes at a time where the processor has
// SSE2, one cell at a time else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {

// n cells from `cells` on: each glyph of `glyphs` as the character, attr as
// the attribute. The two runs must not overlap.
[[gnu::always_inline]] inline void store_glyph_cells(uint8_t* cells, const uint8_t* glyphs, size_t n, uint8_t attr) {
#if defined(__SSE2__)
    // From four cells on, blocks of 4, 8 or 16 cells, the last one ending with
    // the run (it may cover cells the one before it wrote, with the same bytes):
    // no byte past the run is read or written.
    if (n >= 4) {
        auto put4 = [&](size_t i, __m128i attrs) {
            int32_t four;
            std::memcpy(&four, glyphs + i, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + 2 * i), _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), attrs));
        };
        auto put8 = [&](size_t i, __m128i attrs) {
            __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyphs + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), _mm_unpacklo_epi8(g, attrs));
        };
        auto put16 = [&](size_t i, __m128i attrs) {
            __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphs + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), _mm_unpacklo_epi8(g, attrs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i + 16), _mm_unpackhi_epi8(g, attrs));
        };
        if (n < 8) {
            const __m128i attrs = _mm_cvtsi32_si128(static_cast<int>(attr * 0x01010101u));
            put4(0, attrs);
            put4(n - 4, attrs);
        } else if (n < 16) {
            const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
            put8(0, attrs);
            put8(n - 8, attrs);
        } else {
            const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
            for (size_t i = 0; i + 16 <= n; i += 16) put16(i, attrs);
            if (n % 16 != 0) put16(n - 16, attrs);
        }
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        cells[2 * i] = glyphs[i];
        cells[2 * i + 1] = attr;
    }
}

// n cells of ch in attr from `cells` on, 32 bytes at a time where it can.
[[gnu::always_inline]] inline void fill_cells(uint8_t* cells, size_t n, uint8_t ch, uint8_t attr) {
    const size_t bytes = 2 * n;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi16(static_cast<short>(ch | attr << 8));  // ch first in memory
    for (; i + 32 <= bytes; i += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i + 16), pattern);
    }
    if (i + 16 <= bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), pattern);
        i += 16;
    }
    if (i + 8 <= bytes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + i), pattern);
        i += 8;
    }
#endif
    for (; i < bytes; i += 2) {
        cells[i] = ch;
        cells[i + 1] = attr;
    }
}

// The same for a run whose length is known when compiling (a row of the usual
// 80 columns): straight stores, no loop.
template <size_t n>
[[gnu::always_inline]] inline void fill_cells(uint8_t* cells, uint8_t ch, uint8_t attr) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi16(static_cast<short>(ch | attr << 8));
#pragma GCC unroll 32
    for (; i + 16 <= 2 * n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), pattern);
#endif
    for (; i < 2 * n; i += 2) {
        cells[i] = ch;
        cells[i + 1] = attr;
    }
}

// n cells copied, a run whose length is known when compiling: straight
// 16-byte moves (a library copy of that size may become a loop of small ones).
template <size_t n>
[[gnu::always_inline]] inline void copy_cells(uint8_t* to, const uint8_t* from) {
    size_t i = 0;
#if defined(__SSE2__)
#pragma GCC unroll 32
    for (; i + 16 <= 2 * n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    std::memcpy(to + i, from + i, 2 * n - i);
}

}  // namespace common
