// Pictures of the modeled screen: plain text, coloured text for a terminal,
// and the one-line JSON dump of the whole driver state.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/session.h"
#include "host/render/screen_colours.h"

namespace host {

// The rows of a display page as UTF-8 text, one line per row, trailing blanks
// cut; with a history, its rows come first, oldest first.
std::string render_text(const pc::Machine& m, uint8_t page, const pc::ScrollHistory* history = nullptr);
// The same with SGR colour sequences for a 16-colour terminal, the blink bit
// shown as the style says: SGR 5, a bright background, or (steady) neither.
std::string render_ansi(const pc::Machine& m, uint8_t page, BlinkStyle blink = BlinkStyle::blink,
                        const pc::ScrollHistory* history = nullptr);
// The state as one line of JSON (no newline); cells of the given page. With a
// history, its rows follow under "history", oldest first, as the cells are.
std::string render_json(const Session& s, uint8_t page, const pc::ScrollHistory* history = nullptr);

}  // namespace host
