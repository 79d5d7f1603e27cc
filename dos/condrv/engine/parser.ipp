// The command stream parser: the state machine every console output byte runs
// through, the parameter record that floats above the key table, gathering of
// the bytes that follow a command byte, and the parameter-mode commands.
#pragma once

#include <cstdint>
#include <iterator>

#include "dos/condrv/driver/console_driver.h"
#include "dos/condrv/engine/attributes.h"
#include "dos/condrv/engine/command_table_rules.h"
#include "dos/condrv/engine/glyphs.h"

namespace condrv {

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::parse_byte(uint8_t b) {
    // One byte at a time (INT 29h): text takes teletype output without a further call.
    if (s_.parse_state == ParseState::Normal && b != esc) {
        teletype_byte(b);
        return;
    }
    parse_one(b);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::parse_one(uint8_t b) {
    // Text outside sequences is by far the most common case: one test. The bytes
    // of a sequence and the '[' that opens it come next, each with a test of its
    // own ahead of the switch over the rarer states.
    if (s_.parse_state == ParseState::Normal) {
        state_normal(b);
        return;
    }
    if (s_.parse_state == ParseState::Params) {
        state_params(b);
        return;
    }
    if (s_.parse_state == ParseState::Escape) {
        state_escape(b);
        return;
    }
    switch (s_.parse_state) {
    case ParseState::Quoted: state_quoted(b); return;
    case ParseState::BinaryParams: state_binary_params(b); return;
    case ParseState::Gather: state_gather(b); return;
    case ParseState::Recording: state_recording(b); return;
    default: return;  // Normal, Params and Escape are taken above
    }
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_normal(uint8_t b) {
    if (b == esc) {
        s_.parse_state = ParseState::Escape;
        return;
    }
    teletype_out(b);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_escape(uint8_t b) {
    if (b == '[') {
        // Start a record: p1 and p2 read as 0 unless sent.
        s_.param_ptr = static_cast<uint8_t>(s_.param_base + 1);
        s_.key_param_area[s_.param_ptr] = 0;
        s_.key_param_area[static_cast<uint8_t>(s_.param_ptr + 1)] = 0;
        s_.parse_state = ParseState::Params;
        return;
    }
    // The ESC is dropped; the byte is handled as in Normal (a second ESC waits again).
    s_.parse_state = ParseState::Normal;
    state_normal(b);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_params(uint8_t b) {
    s_.binary_param_count = 0;
    if (s_.param_mode != text_param_mode) {
        state_binary_params(b);
        return;
    }
    auto& area = s_.key_param_area;
    if (b >= '0' && b <= '9') {
        area[s_.param_ptr] = static_cast<uint8_t>(area[s_.param_ptr] * 10 + (b - '0'));
    } else if (b == ';') {
        // At the end of the area a further ";" clears the last parameter.
        if (s_.param_ptr != key_param_area_size - 1) ++s_.param_ptr;
        area[s_.param_ptr] = 0;
    } else if (b >= '@') {
        // Above every parameter character: the final byte that ends most sequences.
        dispatch<false>(b);
    } else if (b == '?' || b == '=') {
        // skipped anywhere in a text-mode sequence
    } else if (b == '"' || b == '\'') {
        s_.quote_char = b;
        s_.string_at_area_end = false;
        s_.parse_state = ParseState::Quoted;
    } else {
        dispatch<false>(b);
    }
}

// The digits and ';' of a text-mode sequence from p on, as state_params takes
// them, with the parameter being built kept in a local and stored when the run
// ends; returns the first byte that is neither (the parser takes it).
template <platform::ConsolePc Pc>
const uint8_t* ConsoleDriver<Pc>::text_params_run(const uint8_t* p, const uint8_t* end) {
    const uint8_t ptr = s_.param_ptr;
    ParamDigits d = param_digits(s_.key_param_area.data(), p, end, ptr, s_.key_param_area[ptr]);
    if (d.p != p) {
        s_.key_param_area[d.ptr] = d.value;
        s_.param_ptr = d.ptr;
        s_.binary_param_count = 0;
    }
    return d.p;
}

// The loop of text_params_run, on values in registers: a store into the area
// could otherwise, as far as the compiler knows, change them.
template <platform::ConsolePc Pc>
typename ConsoleDriver<Pc>::ParamDigits ConsoleDriver<Pc>::param_digits(uint8_t* area, const uint8_t* p,
                                                                         const uint8_t* end, uint8_t ptr,
                                                                         uint8_t value, uint8_t attr) {
    for (; p != end; ++p) {
        if (uint8_t digit = static_cast<uint8_t>(*p - '0'); digit <= 9) {
            value = static_cast<uint8_t>(value * 10 + digit);
        } else if (*p == ';') {
            area[ptr] = value;
            attr = attribute_after(attr, value);
            // At the end of the area a further ";" clears the last parameter.
            if (ptr != key_param_area_size - 1) ++ptr;
            value = 0;
        } else {
            break;
        }
    }
    return {p, ptr, value, attr};
}

// ---- a write request's text and text-mode sequences in one pass ----
// Inside one request nothing but the driver runs: only the state at its end
// can be seen. One loop therefore takes the text between sequences (glyphs
// that keep the cursor on its row as one step of the machine's, when
// glyph_runs), and each text-mode sequence that lies whole in the request in
// one pass, with the teletype state and the attribute held in locals across
// "m" commands. Every byte still gets what the parser's states give it one at
// a time: the same calls, the same parameter record, the same state at the end.
// Returns at `end`; where the parser is to go on in a state other than Normal;
// at an ESC in binary parameter mode; or after any command but "m" (the
// caller comes back, as the command may have changed the back end).
template <platform::ConsolePc Pc>
const uint8_t* ConsoleDriver<Pc>::request_run(const uint8_t* p, const uint8_t* end, bool glyph_runs) {
    return s_.backend == OutputBackend::Bios ? request_run_on<OutputBackend::Bios>(p, end, glyph_runs)
                                             : request_run_on<OutputBackend::Direct>(p, end, glyph_runs);
}

template <platform::ConsolePc Pc>
template <OutputBackend backend>
const uint8_t* ConsoleDriver<Pc>::request_run_on(const uint8_t* p, const uint8_t* end, bool glyph_runs) {
    Pc& pc = pc_;  // read once: the steps store bytes that could, as far as the compiler knows, be pc_
    Teletype t = teletype_begin();
    unsigned stepped = 0;  // non-zero: t holds the geometry and cursor the last step or run left
    auto leave = [&] {
        if (stepped) teletype_end(t);
    };
    // The glyphs a run may take: up to the last column, which goes glyph by
    // glyph. t holds what the machine holds from here on: where glyph runs are
    // taken it is read now, and every step and run keeps it.
    int room = 0;
    if constexpr (platform::GlyphRuns<Pc>) {
        if (glyph_runs) {
            const platform::GlyphCursor at = pc.glyph_cursor();
            t.rows_byte = pc.bios_data_byte(platform::bda_rows_minus_one);
            t.cols = at.columns;
            t.page = at.page;
            t.col = at.cursor.col;
            t.row = at.cursor.row;
            room = t.cols - 1 - t.col;
        }
    }
    for (;;) {
        while (p != end && *p != esc) {
            if constexpr (platform::GlyphRuns<Pc>) {
                if (room > 0 && is_glyph(*p)) {
                    const auto k = static_cast<uint8_t>(leading_glyphs(p, std::min<size_t>(end - p, room)));
                    glyph_run<backend>(pc, p, k, t);
                    stepped = 1;
                    room -= k;
                    continue;
                }
            }
            teletype_step<backend>(pc, *p++, t);
            stepped = 1;
            room = glyph_runs ? t.cols - 1 - t.col : 0;
        }
        if (p == end || s_.param_mode != text_param_mode) break;
        // The commonest sequence of all, ESC [ digit digit m, in one step:
        // what the general path below leaves for it, stored at once. The key
        // table ends at most max_key_table_bytes in, so the record's first
        // parameter is never the last byte of the area.
        static_assert(max_key_table_bytes + 1 < key_param_area_size - 1);
        if (end - p >= 5 && p[1] == '[' && p[4] == text_final::set_attributes && static_cast<uint8_t>(p[2] - '0') <= 9 &&
            static_cast<uint8_t>(p[3] - '0') <= 9) {
            const auto value = static_cast<uint8_t>((p[2] - '0') * 10 + (p[3] - '0'));
            auto& area = s_.key_param_area;
            const uint8_t first = static_cast<uint8_t>(s_.param_base + 1);
            area[first] = value;
            area[static_cast<uint8_t>(first + 1)] = 0;
            s_.param_ptr = first;
            s_.binary_param_count = 0;
            area[s_.param_base] = 2;  // as close_record: the length byte and one parameter
            t.attr = s_.text_attr = attribute_after(t.attr, value);
            p += 5;
            continue;
        }
        // An ESC. As state_escape takes a '[': a record whose p1 and p2 read as 0 unless sent.
        if (end - p < 2 || p[1] != '[') {
            leave();
            s_.parse_state = ParseState::Escape;
            return p + 1;
        }
        auto& area = s_.key_param_area;
        const uint8_t first = static_cast<uint8_t>(s_.param_base + 1);
        area[static_cast<uint8_t>(first + 1)] = 0;
        area[first] = 0;
        ParamDigits d = param_digits(area.data(), p + 2, end, first, 0, t.attr);
        area[d.ptr] = d.value;
        s_.param_ptr = d.ptr;
        if (d.p == end || *d.p < '@') {
            // Not whole here, or a byte that takes the parser elsewhere: on in Params.
            if (d.p != p + 2) s_.binary_param_count = 0;
            leave();
            s_.parse_state = ParseState::Params;
            return d.p;
        }
        s_.binary_param_count = 0;
        const uint8_t final_byte = *d.p;
        p = d.p + 1;
        if (final_byte == text_final::set_attributes) {
            // "m" (cmd_set_attributes) changes nothing but the attribute and the
            // record, so the run goes on. Its parameters were applied as each
            // one ended, which is what reading them back from the record gives,
            // unless the record reached the end of the area, where a further
            // ';' writes over the last parameter: then they are read back.
            if (d.ptr != key_param_area_size - 1) {
                area[s_.param_base] = static_cast<uint8_t>(d.ptr - s_.param_base + 1);  // as close_record
                t.attr = s_.text_attr = attribute_after(d.attr, d.value);  // param_ptr stays after the last one
            } else {
                close_record();
                t.attr = s_.text_attr = attribute_after_record(t.attr);
            }
            continue;
        }
        leave();
        dispatch<false>(final_byte);
        return p;
    }
    leave();
    return p;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_quoted(uint8_t b) {
    if (b == s_.quote_char) {
        // Step back onto the last character stored. An empty string right after
        // ESC [ steps onto the length byte; a further step back would leave the
        // record, so param_ptr then stays where it is and the key table below is safe.
        // At the end of the area param_ptr already stands on the last character, and
        // stepping back would drop it from the record.
        if (s_.param_ptr != s_.param_base && !s_.string_at_area_end) --s_.param_ptr;
        s_.parse_state = ParseState::Params;
        return;
    }
    s_.key_param_area[s_.param_ptr] = b;
    s_.string_at_area_end = s_.param_ptr == key_param_area_size - 1;
    if (!s_.string_at_area_end) {
        ++s_.param_ptr;
        s_.key_param_area[s_.param_ptr] = 0;
    }
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_binary_params(uint8_t b) {
    refresh_geometry();
    if (b >= first_command_byte) {
        dispatch<true>(b);
        return;
    }
    // A parameter byte. The table never leaves fewer than 9 bytes above it, so the
    // at most six bytes stored here and the 0 after each stay inside the area.
    s_.parse_state = ParseState::BinaryParams;
    s_.key_param_area[s_.param_ptr] = b;
    ++s_.param_ptr;
    s_.key_param_area[s_.param_ptr] = 0;
    if (++s_.binary_param_count == max_binary_params + 1) {
        s_.parse_state = ParseState::Normal;
        s_.param_ptr = s_.param_base;
    }
}

// ---- gathering: the bytes after a binary-mode command byte ----

// What the command's row asks for: its cursor bytes first, if any, then its operands.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::start_gather(const CommandRow& row) {
    gather_handler_ = row.handler;
    gather_after_cursor_ = row.after_cursor;
    gather(row.first_stage);
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::gather(uint8_t count) {
    s_.gather_count = count;
    s_.gather_total = count;
    s_.parse_state = ParseState::Gather;
}

// Each stage stores its bytes from gather_bytes[0] on. When the cursor bytes
// are in, the cursor moves before the rest of the command arrives; when the
// last stage is in, the handler runs.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::state_gather(uint8_t b) {
    s_.gather_bytes[static_cast<uint8_t>(s_.gather_total - s_.gather_count) & (gather_capacity - 1)] = b;
    if (--s_.gather_count != 0) return;
    s_.parse_state = ParseState::Normal;
    if (uint8_t rest = gather_after_cursor_; rest != 0) {
        gather_after_cursor_ = 0;
        cursor_from_bytes(s_.gather_bytes[0], s_.gather_bytes[1]);
        gather(rest);
        return;
    }
    gather_handler_(*this);
}

// ---- command tables ----

template <platform::ConsolePc Pc>
constexpr typename ConsoleDriver<Pc>::CommandIndex ConsoleDriver<Pc>::index_table(const CommandRow* table) {
    CommandIndex index{};
    index.fill(no_row);
    // Searched from the last row up, so that the first row of a code is the one kept.
    uint8_t rows = 0;
    while (table[rows].code != 0) ++rows;
    for (uint8_t r = rows; r-- != 0;) index[table[r].code] = r;
    return index;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::close_record() {
    s_.parse_state = ParseState::Normal;  // before the handler, which may set another state
    s_.key_param_area[s_.param_base] = static_cast<uint8_t>(s_.param_ptr - s_.param_base + 1);
    s_.param_ptr = s_.param_base;
}

template <platform::ConsolePc Pc>
template <bool binary>
void ConsoleDriver<Pc>::dispatch(uint8_t b) {
    close_record();
    if constexpr (binary) {
        // b is a command byte. The table has one row for each, in order of code,
        // so a command's row is found from its code alone.
        using namespace command_table_rules;
        static_assert(ends_with_code_0(binary_command_table));
        static_assert(one_row_per_command_byte(binary_command_table), "one row per command byte, in order of code");
        static_assert(gathers_fit(binary_command_table), "cursor bytes are a column and a row; each stage fits");
        constexpr unsigned commands = std::size(binary_command_table) - 1;  // the row with code 0 aside
        if (b < command_byte::first + commands) {
            const CommandRow& row = binary_command_table[static_cast<uint8_t>(b - command_byte::first)];
            if (row.first_stage != 0) {
                start_gather(row);
                return;
            }
            row.handler(*this);
            return;
        }
    } else {
        if (uint8_t r = text_index_[b]; r != no_row) {
            text_command_table[r].handler(*this);
            return;
        }
    }
    teletype_out(b);  // no row: the final byte is drawn, the parameters dropped
}

template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::next_param() {
    // The record ends at the last byte of the area; reading past it stays there.
    if (s_.param_ptr != key_param_area_size - 1) ++s_.param_ptr;
    return s_.key_param_area[s_.param_ptr];
}

template <platform::ConsolePc Pc>
uint8_t ConsoleDriver<Pc>::count_param() {
    uint8_t p = next_param();
    return p == 0 ? 1 : p;
}

// ---- parameter-mode commands ----

// 0xEB: only 32h selects text mode; any other value is binary mode.
template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_set_param_mode() {
    s_.param_mode = next_param();
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_save_param_mode() {
    s_.saved_param_mode = s_.param_mode;
}

template <platform::ConsolePc Pc>
void ConsoleDriver<Pc>::cmd_restore_param_mode() {
    s_.param_mode = s_.saved_param_mode;
}

}  // namespace condrv
