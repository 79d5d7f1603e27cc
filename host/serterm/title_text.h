// The window title serterm sends to the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::serterm {

// The longest title sent, in bytes; a longer text is cut at a whole character.
inline constexpr size_t title_max_bytes = 256;

// s made safe to stand in a window title: every control character (C0, DEL,
// C1) and every byte that is not well-formed UTF-8 becomes '?', so that a
// device path or a command with odd bytes in it can neither end the title
// sequence early nor send a sequence of its own; cut to title_max_bytes.
std::string title_safe(std::string_view s);

// The sequence that sets the window title (and icon name) to text, as made
// safe by title_safe: OSC 0 ; text ST.
std::string title_sequence(std::string_view text);

}  // namespace host::serterm
