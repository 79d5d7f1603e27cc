// Feeds a byte stream to one engine, in 4096-byte writes, and reports MB/s of
// the original stream. Engines: our driver with either back end, libvterm,
// libtsm, and "limit", a tight loop that does the least real work a console
// must do (glyphs into cells, wrap, scroll; escape sequences skipped).
// The VT peers take UTF-8: the CP437 stream is transcoded once, before timing.
// Under callgrind (--instr-atstart=no) only the feed loop is counted.
//
//   bench_peers ENGINE FILE [--repeat N]
#include <emmintrin.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libtsm.h>
#include <vterm.h>
}

#include "common/binary_commands.h"
#include "host/base/session.h"
#include "host/text/cp437.h"

namespace {

constexpr size_t chunk = 4096;
constexpr int rows = 25, cols = 80;

std::vector<uint8_t> to_utf8(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    out.reserve(in.size() * 2);
    for (uint8_t b : in) {
        // Control bytes keep their meaning for a VT engine; everything else is a glyph.
        if (b < 0x20 || b == 0x7F) {
            out.push_back(b);
        } else {
            std::string u = host::cp437_utf8(b);
            out.insert(out.end(), u.begin(), u.end());
        }
    }
    return out;
}

// The screen both loops below draw into: 80x25 cells of character and attribute.
struct Cells {
    uint16_t cells[rows][cols];
    Cells() {
        for (auto& row : cells)
            for (auto& x : row) x = 0x0720;
    }
    // One block move and a blanked row, the row eight cells at a time.
    void scroll(uint8_t attr) {
        std::memmove(cells[0], cells[1], sizeof cells[0] * (rows - 1));
        static_assert(cols % 8 == 0);
        const __m128i blanks = _mm_set1_epi16(static_cast<short>(0x20 | attr << 8));
#pragma GCC unroll 10
        for (int i = 0; i < cols; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(&cells[rows - 1][i]), blanks);
    }
};

// The practical limit: the least real work of a console for these streams, in
// one tight loop with the cursor as a pointer into the cells. Glyphs go into
// cells with the attribute, the cursor wraps and the screen scrolls; escape
// sequences are skipped (ESC, then every byte below 40h or '[', then the final
// byte). A run of glyphs on a row is stored 16 cells at a time, and the bytes
// of a sequence are skipped 16 at a time.
struct Limit : Cells {
    int r = 0, c = 0;
    uint8_t attr = 7;
    bool in_escape = false;

    // Bits of the 16 bytes at p that stop a run: bytes below 20h (control bytes, ESC).
    static unsigned controls(const uint8_t* p) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v)));
    }
    // Bits of the 16 bytes at p that go on skipping a sequence: below 40h, or '['.
    static unsigned skipped(const uint8_t* p) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x3F)), v);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('[')))));
    }
    // 16 glyphs at p into 16 cells at cell.
    static void store16(uint16_t* cell, const uint8_t* p, __m128i attrs) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(v, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 8), _mm_unpackhi_epi8(v, attrs));
    }

    // The first k of the 16 glyphs at p into the cells at cell (k below 16): the
    // 16 cells are read, the first k replaced, and all 16 stored back.
    static void store_first(uint16_t* cell, const uint8_t* p, __m128i attrs, unsigned k) {
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        __m128i take = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(k)));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto* lo = reinterpret_cast<__m128i*>(cell);
        auto* hi = reinterpret_cast<__m128i*>(cell + 8);
        __m128i take_lo = _mm_unpacklo_epi8(take, take), take_hi = _mm_unpackhi_epi8(take, take);
        __m128i old_lo = _mm_loadu_si128(lo), old_hi = _mm_loadu_si128(hi);
        _mm_storeu_si128(lo, _mm_or_si128(_mm_and_si128(take_lo, _mm_unpacklo_epi8(v, attrs)), _mm_andnot_si128(take_lo, old_lo)));
        _mm_storeu_si128(hi, _mm_or_si128(_mm_and_si128(take_hi, _mm_unpackhi_epi8(v, attrs)), _mm_andnot_si128(take_hi, old_hi)));
    }

    void feed(const uint8_t* p, size_t n) {
        const uint8_t* end = p + n;
        const uint16_t a = static_cast<uint16_t>(attr << 8);
        const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
        uint16_t* cell = &cells[r][c];
        uint16_t* row_start = cells[r];
        uint16_t* row_end = row_start + cols;
        bool esc = in_escape;
        while (p != end) {
            if (esc) {
                // Past every byte that keeps the sequence going, and its final byte.
                while (end - p >= 16) {
                    unsigned more = skipped(p);
                    if (more != 0xFFFF) {
                        p += __builtin_ctz(~more) + 1;
                        esc = false;
                        break;
                    }
                    p += 16;
                }
                for (; esc && p != end; ++p) esc = *p < 0x40 || *p == '[';
                continue;
            }
            // A run of glyphs on the row, 16 cells at a time while they last; the
            // row's last cell is left to the byte at a time below, which wraps.
            while (row_end - cell > 16 && end - p >= 16) {
                unsigned stop = controls(p);
                if (stop != 0) {
                    unsigned k = static_cast<unsigned>(__builtin_ctz(stop));
                    store_first(cell, p, attrs, k);
                    cell += k;
                    p += k;
                    goto one_byte;
                }
                store16(cell, p, attrs);
                cell += 16;
                p += 16;
            }
            if (p == end) break;
        one_byte:
            uint8_t b = *p++;
            if (b >= 0x20) [[likely]] {
                *cell++ = static_cast<uint16_t>(b | a);
                if (cell != row_end) continue;
                cell = row_start;
            } else if (b == 0x1B) {
                esc = true;
                continue;
            } else if (b == '\r') {
                cell = row_start;
                continue;
            } else if (b == 0x08) {
                if (cell != row_start) --cell;
                continue;
            } else if (b == '\n') {
            } else {
                *cell++ = static_cast<uint16_t>(b | a);
                if (cell != row_end) continue;
                cell = row_start;
            }
            // New line: one row down, or scroll on the last row.
            if (row_end != cells[rows - 1] + cols) {
                cell += cols;
                row_start += cols;
                row_end += cols;
            } else {
                scroll(attr);
            }
        }
        r = static_cast<int>((row_start - cells[0]) / cols);
        c = static_cast<int>(cell - row_start);
        in_escape = esc;
    }
};

// The least real work that draws the same screens as a DOS console: the limit
// plus every sequence the workloads send acted on (colours into the attribute,
// cursor placement and moves, erasing, the saved cursor). Tight as the limit.
struct Subset : Cells {
    int r = 0, c = 0, saved_r = 0, saved_c = 0;
    uint8_t attr = 7;
    enum : uint8_t { text, escape, params } state = text;
    uint8_t param[8] = {};
    int np = 0;
    void feed(const uint8_t* p, size_t n) {
        int row = r, col = c;
        for (const uint8_t* end = p + n; p != end; ++p) {
            uint8_t b = *p;
            if (state == text) {
                if (b >= 0x20) {
                    cells[row][col] = static_cast<uint16_t>(b | attr << 8);
                    if (++col < cols) continue;
                    col = 0;
                } else if (b == 0x1B) {
                    state = escape;
                    continue;
                } else if (b == '\r') {
                    col = 0;
                    continue;
                } else if (b == 0x08) {
                    if (col) --col;
                    continue;
                } else if (b != '\n') {
                    cells[row][col] = static_cast<uint16_t>(b | attr << 8);
                    if (++col < cols) continue;
                    col = 0;
                }
                if (++row == rows) {
                    row = rows - 1;
                    scroll(attr);
                }
            } else if (state == escape) {
                state = b == '[' ? params : text;
                np = 0;
                param[0] = 0;
            } else if (b >= '0' && b <= '9') {
                param[np] = static_cast<uint8_t>(param[np] * 10 + (b - '0'));
            } else if (b == ';') {
                np = (np + 1) & 7;
                param[np] = 0;
            } else {
                state = text;
                int count = np + 1;
                int n1 = param[0] ? param[0] : 1;
                switch (b) {
                case 'm':
                    for (int i = 0; i < count; ++i) sgr(param[i]);
                    break;
                case 'H':
                case 'f':
                    row = std::min(n1, rows) - 1;
                    col = std::min(count > 1 && param[1] ? int{param[1]} : 1, cols) - 1;
                    break;
                case 'A': row = std::max(row - n1, 0); break;
                case 'B': row = std::min(row + n1, rows - 1); break;
                case 'C': col = std::min(col + n1, cols - 1); break;
                case 'D': col = std::max(col - n1, 0); break;
                case 'J':
                    for (auto& line : cells)
                        for (auto& x : line) x = static_cast<uint16_t>(0x20 | attr << 8);
                    break;
                case 'K':
                    for (int i = col; i < cols; ++i) cells[row][i] = static_cast<uint16_t>(0x20 | attr << 8);
                    break;
                case 's': saved_r = row, saved_c = col; break;
                case 'u': row = saved_r, col = saved_c; break;
                }
            }
        }
        r = row, c = col;
    }
    void sgr(uint8_t v) {
        if (v == 0) attr = 7;
        else if (v == 1) attr |= 0x08;
        else if (v == 5) attr |= 0x80;
        else if (v == 7) attr = static_cast<uint8_t>((attr & 0x88) | (attr & 0x07) << 4 | (attr & 0x70) >> 4);
        else if (v >= 30 && v <= 37) attr = static_cast<uint8_t>((attr & 0xF8) | ansi_colour[v - 30]);
        else if (v >= 40 && v <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | ansi_colour[v - 40] << 4);
    }
    static constexpr uint8_t ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
};

void tsm_write(struct tsm_vte*, const char*, size_t, void*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !std::strcmp(argv[1], "--help")) {
        std::puts("usage: bench_peers condrv-bios|condrv-direct|vterm|tsm|limit|subset FILE [--repeat N]");
        return argc < 3 ? 2 : 0;
    }
    std::string engine = argv[1];
    int repeat = (argc >= 5 && !std::strcmp(argv[3], "--repeat")) ? std::atoi(argv[4]) : 1;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_peers: cannot open %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bool vt = engine == "vterm" || engine == "tsm";
    std::vector<uint8_t> stream = vt ? to_utf8(original) : original;

    double best = 1e30;
    for (int rep = 0; rep < std::max(1, repeat); ++rep) {
        std::function<void(const uint8_t*, size_t)> feed;
        std::function<void()> after_chunk = [] {};
        host::Session* session = nullptr;
        VTerm* term = nullptr;
        struct tsm_screen* screen = nullptr;
        struct tsm_vte* vte = nullptr;
        auto limit = std::make_unique<Limit>();
        auto subset = std::make_unique<Subset>();
        if (engine == "condrv-bios" || engine == "condrv-direct") {
            session = new host::Session;
            if (engine == "condrv-direct") {
                session->write(common::binary::binary(common::binary::select_backend, '1'));
            }
            feed = [session](const uint8_t* p, size_t n) { session->write(std::span<const uint8_t>(p, n)); };
        } else if (engine == "vterm") {
            term = vterm_new(rows, cols);
            vterm_set_utf8(term, 1);
            VTermScreen* s = vterm_obtain_screen(term);
            vterm_screen_reset(s, 1);
            vterm_screen_set_damage_merge(s, VTERM_DAMAGE_SCREEN);
            feed = [term](const uint8_t* p, size_t n) { vterm_input_write(term, reinterpret_cast<const char*>(p), n); };
            after_chunk = [s] { vterm_screen_flush_damage(s); };
        } else if (engine == "tsm") {
            tsm_screen_new(&screen, nullptr, nullptr);
            tsm_screen_resize(screen, cols, rows);
            tsm_vte_new(&vte, screen, tsm_write, nullptr, nullptr, nullptr);
            feed = [vte](const uint8_t* p, size_t n) { tsm_vte_input(vte, reinterpret_cast<const char*>(p), n); };
        } else if (engine == "limit") {
            Limit* l = limit.get();
            feed = [l](const uint8_t* p, size_t n) { l->feed(p, n); };
        } else if (engine == "subset") {
            Subset* l = subset.get();
            feed = [l](const uint8_t* p, size_t n) { l->feed(p, n); };
        } else {
            std::fprintf(stderr, "bench_peers: unknown engine %s\n", engine.c_str());
            return 2;
        }
        auto t0 = std::chrono::steady_clock::now();
        CALLGRIND_START_INSTRUMENTATION;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            feed(stream.data() + i, std::min(chunk, stream.size() - i));
            after_chunk();
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        delete session;
        if (term) vterm_free(term);
        if (vte) tsm_vte_unref(vte);
        if (screen) tsm_screen_unref(screen);
    }
    std::printf("%s\t%s\t%zu\t%.1f\n", engine.c_str(), argv[2], original.size(), original.size() / best / 1e6);
    return 0;
}
