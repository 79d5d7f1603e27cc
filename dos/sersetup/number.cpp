#include "dos/sersetup/number.h"

namespace sersetup {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

Conversion fail_at(size_t index) { return {0, static_cast<uint16_t>(index + 1)}; }

// Signed 32-bit arithmetic that wraps, done on the unsigned bits.
int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

}  // namespace

Conversion convert_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    size_t digits = 0;
    if (i < text.size() && text[i] == '$') {
        ++i;
        for (; i < text.size(); ++i, ++digits) {
            int d = hex_digit(text[i]);
            if (d < 0) break;
            if (value & 0xF0000000u) return fail_at(i);  // the shift would push a set bit out
            value = (value << 4) | static_cast<uint32_t>(d);
        }
    } else {
        for (; i < text.size(); ++i, ++digits) {
            char c = text[i];
            if (c < '0' || c > '9') break;
            if (value >= (1u << 28)) return fail_at(i);
            uint64_t next = uint64_t{value} * 10 + static_cast<uint32_t>(c - '0');
            if (next > 2147483647u) return fail_at(i);
            value = static_cast<uint32_t>(next);
        }
    }
    // Stopped at a character that is not a digit, or ran out of text before the first digit.
    if (i < text.size() || digits == 0) return fail_at(i);
    return {wrap(negative ? 0u - value : value), 0};
}

Conversion parse_long(std::string_view text) {
    uint32_t sign = 1;
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        sign = static_cast<uint32_t>(-1);
    }
    if (text.size() > 10) text = text.substr(text.size() - 10);
    if (text.size() <= 4) {
        Conversion c = convert_number(text);
        return {wrap(static_cast<uint32_t>(c.value) * sign), c.error_position};
    }

    std::string_view low = text.substr(text.size() - 4);
    std::string_view middle = text.substr(0, text.size() - 4);
    std::string_view high;
    if (middle.size() > 4) {
        high = middle.substr(0, middle.size() - 4);
        middle = middle.substr(middle.size() - 4);
    }

    uint32_t sum = 0;
    uint16_t err = 0;
    if (!high.empty()) {
        Conversion h = convert_number(high);
        err = h.error_position;
        if (err == 0) sum = static_cast<uint32_t>(h.value) * 100000000u;
    }
    if (err == 0) {
        Conversion m = convert_number(middle);
        err = m.error_position;
        if (err == 0) sum = static_cast<uint32_t>(m.value) * 10000u + sum;
    }
    if (err == 0) {
        Conversion l = convert_number(low);
        err = l.error_position;
        if (err == 0) sum = sum + static_cast<uint32_t>(l.value);
    }
    return {wrap(sum * sign), err};
}

}  // namespace sersetup
