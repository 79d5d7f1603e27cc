// The PC video services the console driver draws through: the video BIOS
// (interrupt 10h), the BIOS data byte holding the row count, and the colour
// text buffer at segment B800h.
//
// The driver is written against the concept below rather than a class with
// virtual functions: every character costs several BIOS calls, and a concept
// lets the compiler inline them into the byte path. Whatever satisfies it
// (the modeled PC in pc/) is the machine the driver runs on.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace platform {

// Function numbers of interrupt 10h, as the driver names them.
enum class VideoFunction : uint8_t {
    set_video_mode = 0x00,
    set_cursor_position = 0x02,
    read_cursor_position = 0x03,
    scroll_window_up = 0x06,
    scroll_window_down = 0x07,
    read_char_attr = 0x08,
    write_char_attr = 0x09,
    write_char_only = 0x0A,
    teletype_output = 0x0E,
    read_video_mode = 0x0F,
};

struct CursorPosition {
    uint8_t col = 0;
    uint8_t row = 0;
    friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// A screen cell as the text buffer holds it: character first, attribute second.
struct Cell {
    uint8_t ch = 0;
    uint8_t attr = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// What function 0Fh returns: AH columns, AL mode, BH active page.
struct VideoModeInfo {
    uint8_t columns = 0;
    uint8_t mode = 0;
    uint8_t active_page = 0;
};

// The window of functions 06h and 07h: corners inclusive.
struct Window {
    uint8_t top = 0;
    uint8_t left = 0;
    uint8_t bottom = 0;
    uint8_t right = 0;
};

// BIOS data area offsets (segment 0040h) that the driver reads directly.
inline constexpr uint16_t bda_rows_minus_one = 0x84;

template <class T>
concept VideoServices = requires(T& v, const T& cv, uint8_t b, uint16_t w, Window win) {
    { v.set_video_mode(b) } -> std::same_as<void>;                                 // 00h
    { v.set_cursor_position(b /*page*/, b /*row*/, b /*col*/) } -> std::same_as<void>;  // 02h
    { v.read_cursor_position(b /*page*/) } -> std::same_as<CursorPosition>;       // 03h
    { v.scroll_window_up(b /*lines*/, b /*attr*/, win) } -> std::same_as<void>;   // 06h
    { v.scroll_window_down(b /*lines*/, b /*attr*/, win) } -> std::same_as<void>; // 07h
    { v.read_char_attr(b /*page*/) } -> std::same_as<Cell>;                       // 08h
    { v.write_char_attr(b, b, b /*page*/, w /*count*/) } -> std::same_as<void>;   // 09h
    { v.write_char_only(b, b /*page*/, w /*count*/) } -> std::same_as<void>;      // 0Ah
    { v.teletype_output(b) } -> std::same_as<void>;                               // 0Eh
    { v.read_video_mode() } -> std::same_as<VideoModeInfo>;                       // 0Fh
    // 0040:xxxx, read and written as another program would.
    { cv.bios_data_byte(w) } -> std::same_as<uint8_t>;
    { v.set_bios_data_byte(w, b) } -> std::same_as<void>;
    // The colour text buffer at B800:0000, 64 KiB addressable by a 16-bit offset.
    { v.text_buffer() } -> std::same_as<uint8_t*>;
};

// ---- teletype glyphs on one row, as one step (optional) ----
// Within one write request nothing but the driver runs, so only the state at
// the request's end can be seen. A machine may therefore offer to make the
// calls of a run of glyphs at once, as long as everything that can be seen
// (the text buffer, the BIOS data area, the count of calls of each function)
// ends exactly as the calls made one after another leave it. The driver uses
// these entries where the machine offers them, and makes the calls one by one
// where it does not.
//
// One glyph of teletype output on page P's cursor (c, r) is four calls: 0Fh
// (columns C, active page P), 03h(P) giving (c, r), 09h(glyph, attr, P, 1) and
// 02h(P, r, c + 1). A run of glyphs is k of these that keep the cursor left of
// the last column (0 < k <= C - 1 - c), so that no glyph of a run ends a row.
//
// What the run starts from: C and P as 0Fh returns them, (c, r) as 03h(P).
struct GlyphCursor {
    uint8_t columns = 0;
    uint8_t page = 0;
    CursorPosition cursor{};
};

template <class T>
concept GlyphRuns = requires(T& v, const T& cv, const uint8_t* glyphs, uint8_t k, uint8_t attr, size_t size,
                             const GlyphCursor& at) {
    // True when any of the size bytes at glyphs lies where video calls write
    // (the BIOS data area, the text buffer and the adapter memory above it).
    // The entries below read their glyphs before any of their calls is made,
    // so they are only equal to the calls one by one for glyphs that no call
    // can change.
    { cv.video_writes_reach(glyphs, size) } -> std::same_as<bool>;
    // What 0Fh and 03h would return now, read without making (or counting) them.
    { cv.glyph_cursor() } -> std::same_as<GlyphCursor>;
    // k glyph steps from `at`, the glyphs taken from glyphs[0] on. The caller
    // knows where they start: `at` is what glyph_cursor() returns at the time,
    // as it returned it before the calls and runs the caller has made since,
    // moved on as they moved the cursor. P's cursor ends at (c + k, r).
    { v.glyph_run(at, glyphs, k, attr) } -> std::same_as<void>;
    // k glyph steps without their 09h (0Fh, 03h and 02h each), for a caller
    // that stores the cells itself; `at` as for glyph_run.
    { v.cursor_steps(at, k) } -> std::same_as<void>;
};

}  // namespace platform
