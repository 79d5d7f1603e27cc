/*
 * Builds the table behind the state dump and the script's state checks: each entry pairs a field
 * name and kind with a captureless reader that takes a const Session and returns a FieldValue.
 * Readers draw on two sources, the modeled machine (its BIOS data, cursor and bells) and the
 * driver's own state, so the two can be compared. Values are copied out at the moment of the call,
 * so a caller that wants fresh state has to read again.
 */
#include "host/condrv/state_fields.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

const condrv::DriverState& driver(const Session& s) { return s.driver().state(); }

// These helpers fill the one FieldValue member that matches the entry's kind and leave the others
// empty. A reader has to use the helper that fits its declared kind, since nothing here checks
// that they agree.
FieldValue number(unsigned v) { return {v, {}, {}}; }
FieldValue flag(bool v) { return {v ? 1u : 0u, {}, {}}; }
FieldValue name(const char* v) { return {0, v, {}}; }
FieldValue position(platform::CursorPosition p) { return {0, {}, {p}}; }
// The length is explicit, so zero bytes inside the run are kept. Values from 80h up may turn
// negative as char; convert back to uint8_t before using them as numbers.
FieldValue bytes(const uint8_t* b, size_t n) { return {0, std::string(b, b + n), {}}; }

// Keep the array size in step with the entries: with too few, the tail is filled with null names,
// which the lookup by name must not compare against.
constexpr std::array<StateField, 22> fields = {{
    {"mode", FieldKind::number,
     [](const Session& s) { return number(s.machine().bios_data_byte(pc::bda::video_mode)); }},
    {"cols", FieldKind::number, [](const Session& s) { return number(s.machine().columns()); }},
    {"bda_rows", FieldKind::number,
     [](const Session& s) { return number(s.machine().bios_data_byte(pc::bda::rows_minus_one)); }},
    {"page", FieldKind::number, [](const Session& s) { return number(s.machine().active_page()); }},
    // The BIOS cursor of the active page, and the driver's own copy of it.
    {"cursor", FieldKind::position,
     [](const Session& s) { return position(s.machine().cursor(s.machine().active_page())); }},
    {"driver_cursor", FieldKind::position,
     [](const Session& s) { return position({driver(s).cursor_col, driver(s).cursor_row}); }},
    {"screen_rows", FieldKind::number, [](const Session& s) { return number(driver(s).screen_rows); }},
    {"text_attr", FieldKind::number, [](const Session& s) { return number(driver(s).text_attr); }},
    {"wrap", FieldKind::flag, [](const Session& s) { return flag(driver(s).wrap_enabled == 0xFF); }},
    {"reserve_bottom_line", FieldKind::flag,
     [](const Session& s) { return flag(driver(s).reserve_bottom_line != 0); }},
    {"param_mode", FieldKind::name,
     [](const Session& s) { return name(driver(s).param_mode == condrv::text_param_mode ? "text" : "binary"); }},
    {"parse_state", FieldKind::name, [](const Session& s) { return name(parse_state_name(driver(s).parse_state)); }},
    {"backend", FieldKind::name,
     [](const Session& s) { return name(driver(s).backend == condrv::OutputBackend::Bios ? "bios" : "direct"); }},
    {"bells", FieldKind::number, [](const Session& s) { return number(static_cast<unsigned>(s.machine().bells())); }},
    // The injected input still to be read: a key's replacement or a cursor report.
    {"inject", FieldKind::bytes,
     [](const Session& s) { return bytes(driver(s).inject.ptr(), driver(s).inject.count()); }},
    {"saved_cursor", FieldKind::position, [](const Session& s) { return position(driver(s).saved_cursor); }},
    {"cursor_slots", FieldKind::positions,
     [](const Session& s) {
         const auto& slots = driver(s).cursor_slots;
         return FieldValue{0, {}, {slots.begin(), slots.end()}};
     }},
    {"save_top", FieldKind::number, [](const Session& s) { return number(driver(s).save_top); }},
    {"save_mark", FieldKind::number, [](const Session& s) { return number(driver(s).save_mark); }},
    // The stored string up to and including its first 0.
    {"string_store_head", FieldKind::bytes,
     [](const Session& s) {
         const auto& store = driver(s).string_store;
         auto end = std::find(store.begin(), store.end(), uint8_t{0});
         // The comparison adds one when a 0 was found, so the terminator is included: 41h 42h 00h
         // gives 2 + 1 = 3 bytes. With no 0 the whole store is returned and nothing past its end
         // is read.
         return bytes(store.data(), static_cast<size_t>(end - store.begin()) + (end != store.end()));
     }},
    // The key definitions: the area below the parameter record.
    {"key_table", FieldKind::bytes,
     [](const Session& s) { return bytes(driver(s).key_param_area.data(), driver(s).param_base); }},
    {"pending_scan", FieldKind::number, [](const Session& s) { return number(driver(s).pending_scan); }},
}};

}  // namespace

std::span<const StateField> state_fields() { return fields; }

const StateField* find_state_field(std::string_view name) {
    // The match is exact and case-sensitive, and the first entry wins, so a duplicate name would
    // hide the later field.
    for (const StateField& f : fields)
        if (name == f.name) return &f;
    return nullptr;
}

const char* parse_state_name(condrv::ParseState st) {
    using condrv::ParseState;
    // There is no default case, so compilers that check enum switches can report a newly added
    // state. A value outside the enumerators falls through to "?".
    switch (st) {
    case ParseState::Normal: return "Normal";
    case ParseState::Escape: return "Escape";
    case ParseState::Params: return "Params";
    case ParseState::Quoted: return "Quoted";
    case ParseState::BinaryParams: return "BinaryParams";
    case ParseState::Gather: return "Gather";
    case ParseState::Recording: return "Recording";
    }
    return "?";
}

}  // namespace host
