/*
 * Describes a session's state as one table of named fields, each with a reader that turns a value
 * of the emulated PC or of the driver into a FieldValue. That value then has three possible ends:
 * a phrase from the words functions, a JSON fragment from field_json, or a line of text from
 * field_difference when two readings disagree. The kind of a field decides which part of its
 * FieldValue is filled, so a reader, its words function and its kind must agree. Readers take a
 * const Session and keep nothing between calls. A compile-time sum ties the table to
 * condrv::DriverState, so a change to that struct's member count has to be matched here.
 */
#include "host/condrv/script/state_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace host {

namespace {

const condrv::DriverState& driver(const Session& s) { return s.driver().state(); }

// The builders from here to bytes fill the part of FieldValue that their kind uses and leave the
// others empty or 0. A words function may therefore read only the part its field's builder filled.
FieldValue number(unsigned v) { return {v, {}, {}}; }
// Keeps the stored byte beside the yes/no answer, so field_difference can show two bytes that mean
// the same answer, such as 0 and 1 for wrap, where only 0xFF counts as on.
FieldValue flag(bool v, unsigned raw) { return {v ? 1u : 0u, {}, {}, raw}; }
FieldValue name(const char* v, unsigned raw) { return {0, v, {}, raw}; }
// Puts exactly one entry in positions, which is what lets the words functions and field_json take
// positions[0] without a size check.
FieldValue position(platform::CursorPosition p) { return {0, {}, {p}}; }
// Builds the string from a pointer range, not from a C string, so zero bytes inside the data are
// kept and count towards its size.
FieldValue bytes(const uint8_t* b, size_t n) { return {0, std::string(b, b + n), {}}; }
template <size_t n>
FieldValue bytes(const std::array<uint8_t, n>& a) { return bytes(a.data(), n); }

// The mask keeps the result at two digits, which with the closing NUL fits the buffer: 7 gives
// "07" and 0x1B gives "1B".
std::string hex2(unsigned b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
    return buf;
}
std::string spaced_hex(std::string_view b) {
    std::string s;
    for (char c : b) s += (s.empty() ? "" : " ") + hex2(static_cast<uint8_t>(c));
    return s;
}
std::string position_words(platform::CursorPosition p) {
    return "(" + std::to_string(p.col) + "," + std::to_string(p.row) + ")";
}

// ---- how the reference says them ----
namespace words {
std::string cursor(const FieldValue& v) { return "cursor " + position_words(v.positions[0]); }
std::string driver_cursor(const FieldValue& v) { return "driver's cursor " + position_words(v.positions[0]); }
std::string text_attr(const FieldValue& v) { return "attribute " + hex2(v.number) + "h"; }
std::string param_mode(const FieldValue& v) { return v.text + " mode"; }
std::string wrap(const FieldValue& v) { return v.number ? "wrap on" : "wrap off"; }
std::string reserve(const FieldValue& v) { return v.number ? "bottom line reserved" : "bottom line free"; }
// The number is a count of rows, so 25 reads as "rows 0-24". It has to be at least 1, because the
// subtraction is unsigned.
std::string screen_rows(const FieldValue& v) { return "text area rows 0-" + std::to_string(v.number - 1); }
std::string backend(const FieldValue& v) { return v.text == "bios" ? "BIOS output" : "direct output"; }
std::string inject(const FieldValue& v) { return v.text.empty() ? "no input queued" : "input queued: " + spaced_hex(v.text); }
std::string saved_cursor(const FieldValue& v) { return "saved cursor " + position_words(v.positions[0]); }
// Lists only the slots away from (0,0), each under its zero-based index. With slot 2 at (5,3) and
// the others at (0,0) the result is "slot 2 (5,3)".
std::string cursor_slots(const FieldValue& v) {
    std::string s;
    for (size_t i = 0; i < v.positions.size(); ++i)
        if (v.positions[i].col != 0 || v.positions[i].row != 0)
            s += (s.empty() ? "slot " : ", slot ") + std::to_string(i) + " " + position_words(v.positions[i]);
    return s.empty() ? "every slot (0,0)" : s;
}
std::string save_top(const FieldValue& v) { return "save stack " + std::to_string(v.number) + " bytes"; }
std::string save_mark(const FieldValue& v) { return "mark " + std::to_string(v.number); }
std::string string_store_head(const FieldValue& v) {
    std::string_view b = v.text;
    // The field carries the terminating 0 when the store has one; it is dropped here so that it is
    // not printed as \x00. A store holding just that 0 then reads as empty.
    if (!b.empty() && b.back() == 0) b.remove_suffix(1);
    if (b.empty()) return "stored string empty";
    std::string s = "stored string \"";
    for (char ch : b) {
        const auto c = static_cast<uint8_t>(ch);
        // Control bytes, bytes from 0x7F up, quotes and backslashes become \xNN, so the text stays
        // on one line and its closing quote is unambiguous. The bytes 41 22 come out as A\x22.
        s += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? "\\x" + hex2(c) : std::string(1, ch);
    }
    return s + "\"";
}
// Walks records that start with their own length, the length byte included, until a length of 0 or
// the end of the bytes. The bytes 03 41 42 02 43 00 give "key table 03 41 42 | 02 43".
std::string key_table(const FieldValue& v) {
    const std::string& t = v.text;
    std::string s;
    for (size_t i = 0; i < t.size() && t[i] != 0;) {
        // The cast keeps lengths of 0x80 and more positive where char is signed, and the minimum
        // cuts a record that claims more than is left. The loop condition has ruled out a length
        // of 0, so i moves on each time.
        size_t n = std::min<size_t>(static_cast<uint8_t>(t[i]), t.size() - i);
        s += (s.empty() ? "" : " | ") + spaced_hex(std::string_view(t).substr(i, n));
        i += n;
    }
    return "key table " + s;
}
std::string bells(const FieldValue& v) { return "bells " + std::to_string(v.number); }
std::string parse_state(const FieldValue& v) { return "parser in " + v.text; }
std::string video_mode(const FieldValue& v) { return "video mode " + std::to_string(v.number); }
std::string page(const FieldValue& v) { return "page " + std::to_string(v.number); }
}  // namespace words

using K = FieldKind;
// The injected queue points into its own driver's state: where in it.
unsigned inject_offset(const Session& s) {
    const condrv::DriverState& d = driver(s);
    // An offset from the start of the state, unlike the pointer itself, can be compared between
    // two sessions whose states lie at different addresses. With nothing queued the pointer is not
    // looked at and the answer is 0.
    return d.inject.count() == 0 ? 0u
                                 : static_cast<unsigned>(d.inject.ptr() - reinterpret_cast<const uint8_t*>(&d));
}

// An entry gives the name, the kind, the reader, whether it belongs to the dump, its words
// function, and how many DriverState members it accounts for. driver_cursor counts 2, for column
// and row. Entries that read the machine leave the count out, and so do string_store_head,
// key_table and inject_offset, because the members they read are counted at other entries;
// counting them twice would break the sum checked below.
constexpr std::array fields = {
    // ---- in the dump ----
    StateField{"mode", K::number,
     [](const Session& s) { return number(s.machine().bios_data_byte(pc::bda::video_mode)); }, true, words::video_mode},
    StateField{"cols", K::number, [](const Session& s) { return number(s.machine().columns()); }},
    StateField{"bda_rows", K::number,
     [](const Session& s) { return number(s.machine().bios_data_byte(pc::bda::rows_minus_one)); }},
    StateField{"page", K::number, [](const Session& s) { return number(s.machine().active_page()); }, true, words::page},
    // The BIOS cursor of the active page, and the driver's own copy of it.
    StateField{"cursor", K::position,
     [](const Session& s) { return position(s.machine().cursor(s.machine().active_page())); }, true, words::cursor},
    StateField{"driver_cursor", K::position,
     [](const Session& s) { return position({driver(s).cursor_col, driver(s).cursor_row}); }, true,
     words::driver_cursor, 2},
    StateField{"screen_rows", K::number, [](const Session& s) { return number(driver(s).screen_rows); }, true,
     words::screen_rows, 1},
    StateField{"text_attr", K::number, [](const Session& s) { return number(driver(s).text_attr); }, true,
     words::text_attr, 1},
    StateField{"wrap", K::flag,
     [](const Session& s) { return flag(driver(s).wrap_enabled == 0xFF, driver(s).wrap_enabled); }, true, words::wrap, 1},
    StateField{"reserve_bottom_line", K::flag,
     [](const Session& s) { return flag(driver(s).reserve_bottom_line != 0, driver(s).reserve_bottom_line); }, true,
     words::reserve, 1},
    StateField{"param_mode", K::name,
     [](const Session& s) {
         // Any value other than text_param_mode is called binary; the raw byte keeps two such
         // values apart in a comparison.
         const uint8_t m = driver(s).param_mode;
         return name(m == condrv::text_param_mode ? "text" : "binary", m);
     }, true, words::param_mode, 1},
    StateField{"parse_state", K::name,
     [](const Session& s) {
         // The raw number matters for a value outside the known states: it is named "?", and only
         // the number tells one such value from another.
         return name(parse_state_name(driver(s).parse_state), static_cast<unsigned>(driver(s).parse_state));
     }, true, words::parse_state, 1},
    StateField{"backend", K::name,
     [](const Session& s) {
         const condrv::OutputBackend b = driver(s).backend;
         return name(b == condrv::OutputBackend::Bios ? "bios" : "direct", static_cast<unsigned>(b));
     }, true, words::backend, 1},
    StateField{"bells", K::number, [](const Session& s) { return number(static_cast<unsigned>(s.machine().bells())); },
     true, words::bells},
    // The injected input still to be read: a key's replacement or a cursor report.
    StateField{"inject", K::bytes,
     [](const Session& s) { return bytes(driver(s).inject.ptr(), driver(s).inject.count()); }, true, words::inject, 1},
    StateField{"saved_cursor", K::position, [](const Session& s) { return position(driver(s).saved_cursor); }, true,
     words::saved_cursor, 1},
    StateField{"cursor_slots", K::positions,
     [](const Session& s) {
         // All the slots are copied, those at (0,0) too, so that an entry's place in the list
         // remains its slot number.
         const auto& slots = driver(s).cursor_slots;
         return FieldValue{0, {}, {slots.begin(), slots.end()}};
     }, true, words::cursor_slots, 1},
    StateField{"save_top", K::number, [](const Session& s) { return number(driver(s).save_top); }, true,
     words::save_top, 1},
    StateField{"save_mark", K::number, [](const Session& s) { return number(driver(s).save_mark); }, true,
     words::save_mark, 1},
    // The stored string up to and including its first 0.
    StateField{"string_store_head", K::bytes,
     [](const Session& s) {
         const auto& store = driver(s).string_store;
         // The comparison added to the length is 1 when a 0 was found, which takes that 0 in: 41
         // 42 00 gives 3 bytes. Without a 0 the whole store is returned and nothing past its end
         // is read.
         auto end = std::find(store.begin(), store.end(), uint8_t{0});
         return bytes(store.data(), static_cast<size_t>(end - store.begin()) + (end != store.end()));
     }, true, words::string_store_head},
    // The key definitions: the area below the parameter record.
    StateField{"key_table", K::bytes,
     [](const Session& s) { return bytes(driver(s).key_param_area.data(), driver(s).param_base); }, true,
     words::key_table},
    StateField{"pending_scan", K::number, [](const Session& s) { return number(driver(s).pending_scan); }, true,
     nullptr, 1},

    // ---- the driver's workings: expect state and the comparisons only ----
    StateField{"screen_cols", K::number, [](const Session& s) { return number(driver(s).screen_cols); }, false, nullptr, 1},
    StateField{"video_page", K::number, [](const Session& s) { return number(driver(s).video_page); }, false, nullptr, 1},
    StateField{"saved_param_mode", K::number, [](const Session& s) { return number(driver(s).saved_param_mode); },
     false, nullptr, 1},
    StateField{"binary_param_count", K::number, [](const Session& s) { return number(driver(s).binary_param_count); },
     false, nullptr, 1},
    StateField{"quote_char", K::number, [](const Session& s) { return number(driver(s).quote_char); }, false, nullptr, 1},
    StateField{"string_at_area_end", K::flag,
     [](const Session& s) { return flag(driver(s).string_at_area_end, driver(s).string_at_area_end); }, false, nullptr, 1},
    StateField{"param_base", K::number, [](const Session& s) { return number(driver(s).param_base); }, false, nullptr, 1},
    StateField{"param_ptr", K::number, [](const Session& s) { return number(driver(s).param_ptr); }, false, nullptr, 1},
    StateField{"gather_count", K::number, [](const Session& s) { return number(driver(s).gather_count); }, false,
     nullptr, 1},
    StateField{"gather_total", K::number, [](const Session& s) { return number(driver(s).gather_total); }, false,
     nullptr, 1},
    StateField{"gather_bytes", K::bytes, [](const Session& s) { return bytes(driver(s).gather_bytes); }, false, nullptr, 1},
    StateField{"key_param_area", K::bytes, [](const Session& s) { return bytes(driver(s).key_param_area); }, false,
     nullptr, 1},
    StateField{"report_buffer", K::bytes, [](const Session& s) { return bytes(driver(s).report_buffer); }, false,
     nullptr, 1},
    StateField{"inject_offset", K::number, [](const Session& s) { return number(inject_offset(s)); }, false},
    StateField{"attr_scratch", K::number, [](const Session& s) { return number(driver(s).attr_scratch); }, false,
     nullptr, 1},
    StateField{"save_area", K::bytes, [](const Session& s) { return bytes(driver(s).save_area); }, false, nullptr, 1},
    StateField{"cursor_keep", K::position, [](const Session& s) { return position(driver(s).cursor_keep); }, false,
     nullptr, 1},
    StateField{"string_store", K::bytes, [](const Session& s) { return bytes(driver(s).string_store); }, false,
     nullptr, 1},
    StateField{"string_index", K::number, [](const Session& s) { return number(driver(s).string_index); }, false,
     nullptr, 1},
    StateField{"replaying", K::flag, [](const Session& s) { return flag(driver(s).replaying, driver(s).replaying); },
     false, nullptr, 1},
    StateField{"image_segment", K::number, [](const Session& s) { return number(driver(s).image_segment); }, false,
     nullptr, 1},
    StateField{"request_ptr", K::number,
     [](const Session& s) {
         const condrv::FarPtr p = driver(s).request_ptr;
         // Packs the pair into one number with the segment in the high half: 0x1234:0x0010 becomes
         // 0x12340010. The cast comes before the shift so that a segment of 0x8000 or more does
         // not run into the sign bit of an int.
         return number(static_cast<unsigned>(p.segment) << 16 | p.offset);
     }, false, nullptr, 1},
    StateField{"caller_ss", K::number, [](const Session& s) { return number(driver(s).caller_ss); }, false, nullptr, 1},
    StateField{"caller_sp", K::number, [](const Session& s) { return number(driver(s).caller_sp); }, false, nullptr, 1},
};

// How many members an aggregate has: the most initializers it takes.
struct AnyValue {
    // Claims to convert to any type, so it can stand in for a member of any type. It needs no
    // body, since it is used only in a requires expression, which is never evaluated.
    template <class T>
    operator T() const;
};
// Tries to brace-initialize T with one more AnyValue at each step and stops at the first count
// that does not compile. For a struct of three plain members, one, two and three values are
// accepted and four are not, so the answer is 3.
template <class T, class... Given>
constexpr size_t member_count() {
    if constexpr (requires { T{Given{}..., AnyValue{}}; })
        return member_count<T, Given..., AnyValue>();
    else
        return sizeof...(Given);
}

// Stops the build when a member is added to DriverState without an entry to account for it. Only
// the totals are compared, so the count written at each entry has to be right on its own: one too
// high would hide another that is missing.
static_assert([] {
    size_t read = 0;
    for (const StateField& f : fields) read += f.members;
    return read;
}() == member_count<condrv::DriverState>(), "every member of condrv::DriverState is read by a field of this table");

}  // namespace

// The span views a constexpr table of static lifetime, so it and the pointers from
// find_state_field stay valid for the whole run.
std::span<const StateField> state_fields() { return fields; }

// Needs the exact name, case included, and returns nullptr for an unknown one, which the caller
// has to check for.
const StateField* find_state_field(std::string_view name) {
    for (const StateField& f : fields)
        if (name == f.name) return &f;
    return nullptr;
}

// Bytes become one quoted run of lowercase hex without spaces, so 1B 5B is "1b5b", and a position
// becomes [col,row].
std::string field_json(FieldKind kind, const FieldValue& v) {
    static const char digits[] = "0123456789abcdef";
    auto pos = [](platform::CursorPosition p) { return '[' + std::to_string(p.col) + ',' + std::to_string(p.row) + ']'; };
    switch (kind) {
    case FieldKind::number: return std::to_string(v.number);
    case FieldKind::position: return pos(v.positions[0]);
    case FieldKind::flag: return v.number ? "true" : "false";
    // The text goes out unescaped, so a name given by a reader must not contain a quote or a
    // backslash.
    case FieldKind::name: return '"' + v.text + '"';
    case FieldKind::bytes: {
        std::string o = "\"";
        for (char c : v.text) {
            const auto b = static_cast<uint8_t>(c);
            o += digits[b >> 4];
            o += digits[b & 15];
        }
        return o + '"';
    }
    case FieldKind::positions: {
        std::string o = "[";
        for (size_t i = 0; i < v.positions.size(); ++i) o += (i ? "," : "") + pos(v.positions[i]);
        return o + ']';
    }
    }
    return {};
}

// Returns an empty string when the two values are equal, otherwise one line naming the field with
// a's value first. Both values must come from the field f.
std::string field_difference(const StateField& f, const FieldValue& a, const FieldValue& b) {
    if (a == b) return {};
    const std::string name = f.name;
    if (f.kind == FieldKind::bytes && a.text.size() == b.text.size()) {
        // The search has no bound of its own. It ends because the values are unequal and, for
        // bytes, only the text can differ, so with equal sizes some index must mismatch. 41 42
        // against 41 43 gives "[1] differs: 66 against 67". Byte strings of unequal size are shown
        // whole further down.
        size_t i = 0;
        while (a.text[i] == b.text[i]) ++i;
        return name + "[" + std::to_string(i) + "] differs: " + std::to_string(static_cast<uint8_t>(a.text[i])) +
               " against " + std::to_string(static_cast<uint8_t>(b.text[i]));
    }
    // Comes before the JSON form because two raw values can share one: wrap bytes 0 and 1 would
    // both print as false, which would show no difference.
    if (a.raw != b.raw) return name + " differs: " + std::to_string(a.raw) + " against " + std::to_string(b.raw);
    return name + " differs: " + field_json(f.kind, a) + " against " + field_json(f.kind, b);
}

// These strings reach both the JSON and the spoken form of parse_state, so renaming one changes
// that output.
const char* parse_state_name(condrv::ParseState st) {
    using condrv::ParseState;
    switch (st) {
    case ParseState::Normal: return "Normal";
    case ParseState::Escape: return "Escape";
    case ParseState::Params: return "Params";
    case ParseState::Quoted: return "Quoted";
    case ParseState::BinaryParams: return "BinaryParams";
    case ParseState::Gather: return "Gather";
    case ParseState::Recording: return "Recording";
    }
    // Reached when the stored value matches no enumerator above, so the caller gets a printable
    // string and not a null pointer.
    return "?";
}

}  // namespace host
