#include "host/condrv/render.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/condrv/script/state_fields.h"
#include "host/text/cp437.h"
#include "host/render/shown_cells.h"

namespace host {

namespace {

// The two lower-case hex digits of every byte value, in a table, for the
// bytes after the last 16: rows of history (up to 10000 of them by default)
// are written 16 bytes at a time.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = {digits[b >> 4], digits[b & 15]};
    return t;
}();

// The bytes' hex digits from `to` on; returns the end of what it wrote.
char* put_hex(char* to, std::span<const uint8_t> bytes) {
    size_t i = 0;
#if defined(__SSE2__)
    // 16 bytes at a time: each nibble n becomes '0' + n, and 39 more from 10 up
    // ('a' - '0' - 10), the high nibbles interleaved in front of the low ones.
    const __m128i low_nibble = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0'), past_nine = _mm_set1_epi8('a' - '0' - 10);
    auto digits = [&](__m128i n) { return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), past_nine)); };
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
        const __m128i lo = digits(_mm_and_si128(v, low_nibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(hi, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(hi, lo));
        to += 32;
    }
#endif
    for (uint8_t b : bytes.subspan(i)) {
        std::memcpy(to, hex_pairs[b].data(), 2);
        to += 2;
    }
    return to;
}

void append_hex(std::string& out, std::span<const uint8_t> bytes) {
    const size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    put_hex(out.data() + at, bytes);
}

void append_hex(std::string& out, uint8_t b) { append_hex(out, std::span(&b, 1)); }

}  // namespace

std::string render_text(const pc::Machine& m, uint8_t page, const pc::ScrollHistory* history) {
    const ShownCells shown{m, page, history};
    std::string out;
    for (size_t r = 0; r < shown.rows(); ++r) {
        std::string line;
        size_t keep = 0;
        for (unsigned c = 0; c < shown.cols(); ++c) {
            uint8_t ch = shown.cell(r, c).ch;
            line += cp437_utf8(ch);
            if (ch != ' ' && ch != 0) keep = line.size();
        }
        line.resize(keep);
        out += line;
        out += '\n';
    }
    return out;
}

std::string render_ansi(const pc::Machine& m, uint8_t page, BlinkStyle blink, const pc::ScrollHistory* history) {
    const ShownCells shown{m, page, history};
    std::string out;
    for (size_t r = 0; r < shown.rows(); ++r) {
        int current = -1;
        for (unsigned c = 0; c < shown.cols(); ++c) {
            platform::Cell cell = shown.cell(r, c);
            if (cell.attr != current) {
                current = cell.attr;
                CellColours colours = cell_colours(cell.attr, blink);
                out += "\x1b[0;";
                out += std::to_string(sgr_foreground(colours.fg));
                out += ';';
                out += std::to_string(sgr_background(colours.bg));
                if (colours.blink) out += ';' + std::to_string(sgr_blink);
                out += 'm';
            }
            out += cp437_utf8(cell.ch);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string render_json(const Session& s, uint8_t page, const pc::ScrollHistory* history) {
    const pc::Machine& m = s.machine();
    std::string o = "{";
    auto key = [&](const char* k) {
        if (o.size() > 1) o += ',';
        o += '"';
        o += k;
        o += "\":";
    };
    for (const StateField& f : state_fields()) {
        if (!f.dumped) continue;
        key(f.name);
        o += field_json(f.kind, f.read(s));
    }

    key("cells");
    o += '[';
    for (uint8_t r = 0; r < m.display_rows(); ++r) {
        if (r) o += ',';
        o += '"';
        for (uint8_t c = 0; c < m.columns(); ++c) {
            platform::Cell cell = m.cell(page, r, c);
            append_hex(o, cell.ch);
            append_hex(o, cell.attr);
        }
        o += '"';
    }
    o += ']';
    if (history) {
        key("history");
        // Room for every row is reserved once; the rows ("hex", each after a
        // comma but the first) go through a buffer on the stack in blocks of
        // up to its size, which are copied in with no zeroed room in between.
        size_t bytes = 2;
        for (size_t r = 0; r < history->size(); ++r) bytes += 2 * history->row(r).size() + 3;
        o.reserve(o.size() + bytes);
        o += '[';
        std::array<char, 2048> block;
        static_assert(sizeof block >= 4 * 255 + 3, "a row of 255 cells fits");
        char* to = block.data();
        for (size_t r = 0; r < history->size(); ++r) {
            const std::span<const uint8_t> row = history->row(r);
            if (to + 2 * row.size() + 3 > block.data() + block.size()) {
                o.append(block.data(), to);
                to = block.data();
            }
            if (r) *to++ = ',';
            *to++ = '"';
            to = put_hex(to, row);
            *to++ = '"';
        }
        o.append(block.data(), to);
        o += ']';
    }
    o += '}';
    return o;
}

}  // namespace host
