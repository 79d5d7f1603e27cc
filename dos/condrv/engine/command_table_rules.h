// What the command tables must hold, as checks the compiler runs on them:
// the text table where its index is built (command_tables.ipp), the binary
// table where the parser finds a row from its code (parser.ipp).
#pragma once

#include <cstddef>

#include "dos/condrv/driver/console_driver.h"

namespace condrv {

namespace command_table_rules {

// Only the last row has code 0. (Its handlers are not compared with null here:
// with the undefined-behaviour sanitizer the compiler does not take such a
// comparison as a constant; every row names its handler through run<>.)
template <class Row, size_t rows>
constexpr bool ends_with_code_0(const Row (&table)[rows]) {
    for (size_t i = 0; i + 1 < rows; ++i)
        if (table[i].code == 0) return false;
    return table[rows - 1].code == 0;
}

// The binary table has a row for every command byte from the first on, in
// ascending order without a gap, and fits in the codes a byte can hold.
template <class Row, size_t rows>
constexpr bool one_row_per_command_byte(const Row (&table)[rows]) {
    if (rows - 1 > 0x100u - command_byte::first) return false;
    for (size_t i = 0; i + 1 < rows; ++i)
        if (table[i].code != command_byte::first + i) return false;
    return true;
}

// The cursor bytes are none or a column and a row, and something follows them;
// each stage fits in gather_bytes.
template <class Row, size_t rows>
constexpr bool gathers_fit(const Row (&table)[rows]) {
    for (const Row& r : table) {
        if (r.cursor_bytes != 0 && (r.cursor_bytes != 2 || r.operand_bytes == 0)) return false;
        if (r.operand_bytes > gather_capacity) return false;
    }
    return true;
}

// Text-mode commands take their parameters from the record and gather nothing;
// each final byte has one row.
template <class Row, size_t rows>
constexpr bool finals_unique_and_gather_nothing(const Row (&table)[rows]) {
    for (size_t i = 0; i < rows; ++i) {
        if (table[i].cursor_bytes != 0 || table[i].operand_bytes != 0) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j].code == table[i].code) return false;
    }
    return true;
}

}  // namespace command_table_rules

}  // namespace condrv
