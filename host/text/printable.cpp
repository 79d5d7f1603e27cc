#include "host/text/printable.h"

#include <cstdint>

#include "host/text/cp437.h"

namespace host {

namespace {

void escape(std::string& out, uint8_t byte) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += text[i++];
        } else {
            std::optional<Utf8Char> c = first_utf8_char(text.substr(i));
            const size_t n = c ? c->size : 1;
            if (!c || c->c < 0xA0) {  // not UTF-8, or a C1 control
                for (size_t k = 0; k < n; ++k) escape(out, static_cast<uint8_t>(text[i + k]));
            } else {
                out.append(text.substr(i, n));
            }
            i += n;
        }
    }
    return out;
}

}  // namespace host
