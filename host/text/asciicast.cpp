#include "host/text/asciicast.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/text/cp437.h"

namespace host {

AsciicastWriter::AsciicastWriter(Sink sink) : sink_(std::move(sink)), buf_(std::make_unique<char[]>(buffer_size)) {}

void AsciicastWriter::flush() {
    if (!failed_ && len_ > 0 && !sink_({buf_.get(), len_})) failed_ = true;
    len_ = 0;
}

void AsciicastWriter::put(std::string_view s) {
    while (!s.empty()) {
        if (len_ == buffer_size) flush();
        size_t n = std::min(s.size(), buffer_size - len_);
        std::memcpy(buf_.get() + len_, s.data(), n);
        len_ += n;
        s.remove_prefix(n);
    }
}

// A JSON string's contents: quote, backslash and control characters escaped,
// UTF-8 as it is, and any byte that is not part of well-formed UTF-8 as
// U+FFFD, so that the file is always valid JSON.
void AsciicastWriter::put_escaped(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    while (!s.empty()) {
        if (buffer_size - len_ < 6) flush();
        auto b = static_cast<unsigned char>(s[0]);
        char* out = buf_.get() + len_;
        size_t take = 1;
        if (b == '"' || b == '\\') {
            out[0] = '\\';
            out[1] = static_cast<char>(b);
            len_ += 2;
        } else if (b < 0x20 || b == 0x7F) {
            std::memcpy(out, "\\u00", 4);
            out[4] = hex[b >> 4];
            out[5] = hex[b & 15];
            len_ += 6;
        } else if (b < 0x80) {
            out[0] = static_cast<char>(b);
            len_ += 1;
        } else if (std::optional<Utf8Char> c = first_utf8_char(s)) {
            std::memcpy(out, s.data(), c->size);
            len_ += c->size;
            take = c->size;
        } else {
            std::memcpy(out, "\\ufffd", 6);
            len_ += 6;
        }
        s.remove_prefix(take);
    }
}

void AsciicastWriter::put_time(uint64_t micros) {
    char t[40];
    int n = std::snprintf(t, sizeof t, "[%llu.%06llu, ", static_cast<unsigned long long>(micros / 1000000),
                          static_cast<unsigned long long>(micros % 1000000));
    put({t, static_cast<size_t>(n)});
}

void AsciicastWriter::header(uint16_t cols, uint16_t rows, long long timestamp) {
    char head[96];
    int n = std::snprintf(head, sizeof head, "{\"version\": 2, \"width\": %u, \"height\": %u, \"timestamp\": %lld, ",
                          unsigned{cols}, unsigned{rows}, timestamp);
    put({head, static_cast<size_t>(n)});
    put("\"env\": {");
    bool first = true;
    for (const char* name : {"TERM", "SHELL"}) {
        const char* value = std::getenv(name);
        if (!value) continue;
        if (!first) put(", ");
        first = false;
        put("\"");
        put(name);
        put("\": \"");
        put_escaped(value);
        put("\"");
    }
    put("}}\n");
    flush();
}

void AsciicastWriter::output(uint64_t micros, std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    put_time(micros);
    put("\"o\", \"");
    put_escaped(bytes);
    put("\"]\n");
    flush();
}

void AsciicastWriter::resize(uint64_t micros, uint16_t cols, uint16_t rows) {
    if (failed_) return;
    put_time(micros);
    char size[32];
    int n = std::snprintf(size, sizeof size, "\"r\", \"%ux%u\"]\n", unsigned{cols}, unsigned{rows});
    put({size, static_cast<size_t>(n)});
    flush();
}

}  // namespace host
