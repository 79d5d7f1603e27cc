// How tall a stream's picture is: with --rows auto the screen is as tall as
// the adapter allows, and what is shown is cut after the last row written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/render/picture_look.h"
#include "pc/machine.h"

namespace host {

// The rows the screen is booted with for --rows auto: the tallest the adapter has.
inline constexpr uint8_t auto_rows = 255;

// The most rows a screen of cols columns may have: a display page is
// addressed within one 64 KiB segment (the direct back end's offsets are 16
// bits), in whole 2 KiB steps, so its cells take at most 62 KiB.
inline constexpr uint8_t max_rows_at(unsigned cols) {
    const unsigned rows = 0xF800u / (2u * (cols ? cols : 1));
    return static_cast<uint8_t>(rows < auto_rows ? rows : auto_rows);
}
static_assert(max_rows_at(80) == 255 && max_rows_at(132) == 240 && max_rows_at(200) == 158);

// The value of --cols: 40 to 255, or "auto" (nothing). False when the text is neither.
bool parse_columns(const std::string& text, std::optional<uint8_t>& cols);

// The value of --rows: a number of rows from 1 to 255, or "auto" (nothing).
// Returns false when the text is neither.
bool parse_rows(const std::string& text, std::optional<uint8_t>& rows);

// The rows of a page from the top down to the last one a stream wrote: the
// last row with a cell that does not look like the cleared screen, and the
// cursor's row when the cursor is drawn. At least one row. A cell looks
// cleared when its character draws no pixels (space, NUL or FFh) and its
// background, as the look's blink style shows it, is black: whatever its foreground
// it is drawn exactly like the rows below the cut, so a row of them is not
// counted (a whole screen cleared in white on black is still empty).
uint8_t written_rows(const pc::Machine& m, uint8_t page, const PictureLook& look);

// The first rows lines of a text of one line per row (text and ansi output).
std::string first_lines(const std::string& text, unsigned rows);

}  // namespace host
