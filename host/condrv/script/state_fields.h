// The named values of the driver and screen state, in one table: the fields
// of the JSON dump, in dump order, what a script's `expect state NAME` line
// compares, how the command-language reference says each in words, and what
// the tests that run two drivers side by side compare after every step. The
// table reads every member of condrv::DriverState (the build checks that it
// does), so a member added there has to be named here, and is then compared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/session.h"

namespace host {

enum class FieldKind : uint8_t {
    number,     // an unsigned number
    position,   // a column and a row
    flag,       // true or false
    name,       // a word: a parser state, a parameter mode, a back end
    bytes,      // a run of bytes (shown in the dump as lower-case hex)
    positions,  // a list of positions (the cursor slots)
};

struct FieldValue {
    unsigned number = 0;                              // number; flag (0 or 1)
    std::string text;                                 // name; bytes
    std::vector<platform::CursorPosition> positions;  // position (one); positions
    unsigned raw = 0;  // a flag's or name's byte as the driver holds it: compared, never shown
    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

struct StateField {
    const char* name;
    FieldKind kind;
    FieldValue (*read)(const Session&);
    // In the JSON dump; the others are the driver's workings, for expect
    // state lines and the side-by-side comparison alone.
    bool dumped = true;
    // How the reference says the value, for its "#> state NAME ..." lines (nullptr: it does not).
    std::string (*words)(const FieldValue&) = nullptr;
    // How many members of condrv::DriverState the field reads (0: it shows
    // the machine, or a part of a member another field reads whole).
    uint8_t members = 0;
};

// Every field, in dump order.
std::span<const StateField> state_fields();
// The field of that name, or nullptr.
const StateField* find_state_field(std::string_view name);

// The value as the dump writes it (JSON).
std::string field_json(FieldKind kind, const FieldValue& v);
// Empty when the two values are the same; otherwise what differs, as
// "NAME differs: A against B" (for a run of bytes, the first byte that does).
std::string field_difference(const StateField& f, const FieldValue& a, const FieldValue& b);

const char* parse_state_name(condrv::ParseState st);

}  // namespace host
