// The named values of the driver and screen state, in one table: the fields
// of the JSON dump, in dump order, and what a script's `expect state NAME`
// line compares. A field added here appears in both under one name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/condrv/session.h"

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
};

struct StateField {
    const char* name;
    FieldKind kind;
    FieldValue (*read)(const Session&);
};

// Every field, in dump order.
std::span<const StateField> state_fields();
// The field of that name, or nullptr.
const StateField* find_state_field(std::string_view name);

const char* parse_state_name(condrv::ParseState st);

}  // namespace host
