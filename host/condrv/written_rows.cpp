/*
 * Turns the text of a row or column option into a number and works out how many rows of a page
 * belong in its picture. Both option parsers share one range check, in which "auto" succeeds with
 * an empty value. The row count comes from a scan of the page's cells, widened to take in the
 * cursor when it is drawn; text output can be cut to a number of lines with the last function.
 */
#include "host/condrv/written_rows.h"

#include <algorithm>

namespace host {

namespace {

// A number from lo to hi, or "auto" (nothing).
bool parse_count(const std::string& text, int lo, int hi, std::optional<uint8_t>& value) {
    if (text == "auto") {
        value.reset();
        return true;
    }
    // At most three digits reach the conversion, so it cannot overflow or throw, and a sign or
    // space is refused.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int n = std::stoi(text);
    if (n < lo || n > hi) return false;
    value = static_cast<uint8_t>(n);
    return true;
}

}  // namespace

bool parse_rows(const std::string& text, std::optional<uint8_t>& rows) { return parse_count(text, 1, 255, rows); }

bool parse_columns(const std::string& text, std::optional<uint8_t>& cols) {
    return parse_count(text, pc::min_text_columns, pc::max_text_columns, cols);
}

namespace {

bool looks_cleared(platform::Cell cell, BlinkStyle blink) {
    return (cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF) && cell_colours(cell.attr, blink).bg == 0;
}

}  // namespace

uint8_t written_rows(const pc::Machine& m, uint8_t page, const PictureLook& look) {
    const uint8_t rows = m.display_rows(), cols = m.columns();
    unsigned last = 0;  // rows counted so far, from the top
    // Scans upwards and stops at the lowest row with a visible cell; r is one-based, so a mark in
    // row index 4 gives 5.
    for (unsigned r = rows; r > 0 && last == 0; --r)
        for (uint8_t c = 0; c < cols; ++c) {
            if (!looks_cleared(m.cell(page, static_cast<uint8_t>(r - 1), c), look.blink)) {
                last = r;
                break;
            }
        }
    if (look.cursor) {
        platform::CursorPosition at = m.cursor(page);
        // A cursor on row index 9 makes the count 10 even when the text ends higher.
        if (at.row < rows) last = std::max<unsigned>(last, at.row + 1u);
    }
    return static_cast<uint8_t>(std::max(last, 1u));
}

std::string first_lines(const std::string& text, unsigned rows) {
    size_t at = 0;
    for (unsigned i = 0; i < rows && at < text.size(); ++i) {
        size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return text.substr(0, at);
}

}  // namespace host
