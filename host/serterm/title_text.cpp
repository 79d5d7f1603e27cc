/*
 * Cleans a title text one UTF-8 character at a time and wraps the result in the sequence that sets
 * the window title.
 */
#include "host/serterm/title_text.h"

#include "host/text/cp437.h"

namespace host::serterm {

std::string title_safe(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        std::optional<Utf8Char> ch = first_utf8_char(s);
        bool control = ch && (ch->c < 0x20 || (ch->c >= 0x7F && ch->c < 0xA0));  // C0, DEL, C1
        bool shown = ch && !control;
        if (out.size() + (shown ? ch->size : 1) > title_max_bytes) break;
        if (shown) out.append(s.data(), ch->size);
        else out.push_back('?');
        // A malformed byte is skipped alone, so decoding starts afresh at the next one.
        s.remove_prefix(ch ? ch->size : 1);
    }
    return out;
}

std::string title_sequence(std::string_view text) { return "\x1b]0;" + title_safe(text) + "\x1b\\"; }

}  // namespace host::serterm
