// Text that serterm sends to the user's terminal outside the screen's cells:
// the window title, and any text that must stay well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::serterm {

// The length of the well-formed UTF-8 sequence at the start of s (1 to 4),
// 0 when s is empty or does not start with one (a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
size_t utf8_sequence_length(std::string_view s);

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
