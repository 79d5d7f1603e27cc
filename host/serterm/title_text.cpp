#include "host/serterm/title_text.h"

namespace host::serterm {

size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    auto b = static_cast<unsigned char>(s[0]);
    size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (n == 0 || s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    auto b1 = static_cast<unsigned char>(n > 1 ? s[1] : 0);
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
        return 0;
    return n;
}

std::string title_safe(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        size_t n = utf8_sequence_length(s);
        auto b = static_cast<unsigned char>(s[0]);
        bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0;  // U+0080 to U+009F
        bool control = n == 1 && (b < 0x20 || b == 0x7F);
        size_t take = n ? n : 1;
        size_t adds = (n == 0 || c1 || control) ? 1 : n;
        if (out.size() + adds > title_max_bytes) break;
        if (n == 0 || c1 || control) out.push_back('?');
        else out.append(s.data(), n);
        s.remove_prefix(take);
    }
    return out;
}

std::string title_sequence(std::string_view text) { return "\x1b]0;" + title_safe(text) + "\x1b\\"; }

}  // namespace host::serterm
