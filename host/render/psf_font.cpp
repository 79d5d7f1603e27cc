// PC Screen Font reader. Version 1: a 4-byte header (36h 04h, mode, glyph
// height), 256 or 512 glyphs 8 pixels wide, then an optional Unicode table of
// 16-bit values. Version 2: a 32-byte little-endian header (magic, version,
// header size, flags, glyph count, bytes per glyph, height, width), the glyphs,
// then an optional Unicode table in UTF-8.
#include "host/render/psf_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "host/text/cp437.h"

namespace host {

namespace {

constexpr uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr uint8_t psf1_mode_512 = 0x01;
constexpr uint8_t psf1_mode_has_table = 0x02;
constexpr uint8_t psf1_mode_has_sequences = 0x04;
constexpr uint16_t psf1_separator = 0xFFFF;
constexpr uint16_t psf1_start_sequence = 0xFFFE;

constexpr uint8_t psf2_magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t psf2_has_table = 0x01;
constexpr uint8_t psf2_separator = 0xFF;
constexpr uint8_t psf2_start_sequence = 0xFE;

// No console font comes near these; they keep a damaged header from asking for absurd sizes.
constexpr uint32_t max_glyphs = 65536;
constexpr uint32_t max_side = 64;
// Largest decompressed font file read (a 512-glyph 64x64 font with its table fits).
constexpr size_t max_file_bytes = 4u << 20;

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// Fills glyph_of from the characters the font's table gives each glyph
// (first glyph wins); bytes whose character is missing get the replacement
// glyph if there is one, else the glyph with their own index.
void map_cp437(PsfFont& f, uint32_t count, const std::unordered_map<char32_t, uint16_t>& table) {
    uint16_t fallback_glyph = 0;
    bool has_fallback = false;
    if (auto it = table.find(0xFFFD); it != table.end()) {
        fallback_glyph = it->second;
        has_fallback = true;
    }
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t own = b < count ? static_cast<uint16_t>(b) : 0;
        if (table.empty()) {
            f.glyph_of[b] = own;
            continue;
        }
        auto it = table.find(cp437_to_unicode[b]);
        f.glyph_of[b] = it != table.end() ? it->second : has_fallback ? fallback_glyph : own;
    }
}

// Decodes one UTF-8 character at p (advancing it); nothing for a malformed one.
std::optional<char32_t> next_utf8(const uint8_t*& p, const uint8_t* end) {
    uint8_t b = *p++;
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return std::nullopt;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if (p == end || (*p & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

std::optional<PsfFont> parse_psf1(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() < 4) {
        error = "truncated PSF header";
        return std::nullopt;
    }
    uint8_t mode = bytes[2];
    PsfFont f;
    f.width = 8;
    f.height = bytes[3];
    f.row_bytes = 1;
    uint32_t count = mode & psf1_mode_512 ? 512 : 256;
    if (f.height == 0) {
        error = "glyph height 0";
        return std::nullopt;
    }
    size_t glyph_bytes = size_t{count} * f.height;
    if (bytes.size() - 4 < glyph_bytes) {
        error = "truncated glyph data";
        return std::nullopt;
    }
    f.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + glyph_bytes);
    std::unordered_map<char32_t, uint16_t> table;
    if (mode & (psf1_mode_has_table | psf1_mode_has_sequences)) {
        size_t at = 4 + glyph_bytes;
        uint32_t glyph = 0;
        bool in_sequence = false;
        // A table cut short still gives the glyphs it covers.
        while (glyph < count && at + 1 < bytes.size()) {
            uint16_t v = bytes[at] | (bytes[at + 1] << 8);
            at += 2;
            if (v == psf1_separator) {
                ++glyph;
                in_sequence = false;
            } else if (v == psf1_start_sequence) {
                in_sequence = true;
            } else if (!in_sequence) {
                table.emplace(v, static_cast<uint16_t>(glyph));
            }
        }
    }
    map_cp437(f, count, table);
    return f;
}

std::optional<PsfFont> parse_psf2(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() < 32) {
        error = "truncated PSF header";
        return std::nullopt;
    }
    const uint8_t* h = bytes.data();
    uint32_t header_size = le32(h + 8), flags = le32(h + 12), count = le32(h + 16);
    uint32_t glyph_size = le32(h + 20), height = le32(h + 24), width = le32(h + 28);
    if (width == 0 || height == 0 || width > max_side || height > max_side) {
        error = "unsupported glyph size " + std::to_string(width) + "x" + std::to_string(height);
        return std::nullopt;
    }
    if (count == 0 || count > max_glyphs) {
        error = "unsupported glyph count " + std::to_string(count);
        return std::nullopt;
    }
    PsfFont f;
    f.width = width;
    f.height = height;
    f.row_bytes = (width + 7) / 8;
    if (glyph_size != f.row_bytes * height) {
        error = "glyph size does not match its width and height";
        return std::nullopt;
    }
    size_t glyph_bytes = size_t{count} * glyph_size;
    if (header_size < 32 || header_size > bytes.size() || bytes.size() - header_size < glyph_bytes) {
        error = "truncated glyph data";
        return std::nullopt;
    }
    f.glyphs.assign(bytes.begin() + header_size, bytes.begin() + header_size + glyph_bytes);
    std::unordered_map<char32_t, uint16_t> table;
    if (flags & psf2_has_table) {
        const uint8_t* p = bytes.data() + header_size + glyph_bytes;
        const uint8_t* end = bytes.data() + bytes.size();
        uint32_t glyph = 0;
        bool in_sequence = false;
        while (glyph < count && p < end) {
            if (*p == psf2_separator) {
                ++p;
                ++glyph;
                in_sequence = false;
            } else if (*p == psf2_start_sequence) {
                ++p;
                in_sequence = true;
            } else {
                std::optional<char32_t> c = next_utf8(p, end);
                if (c && !in_sequence) table.emplace(*c, static_cast<uint16_t>(glyph));
            }
        }
    }
    map_cp437(f, count, table);
    return f;
}

}  // namespace

std::optional<PsfFont> parse_psf(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() >= 2 && bytes[0] == psf1_magic[0] && bytes[1] == psf1_magic[1]) return parse_psf1(bytes, error);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), psf2_magic, 4) == 0) return parse_psf2(bytes, error);
    error = "not a PSF font";
    return std::nullopt;
}

std::optional<PsfFont> load_psf(const std::string& path, std::string& error) {
    errno = 0;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) {
        error = "font " + path + ": " + (errno ? std::strerror(errno) : "cannot open");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[16384];
    bool failed = false, too_big = false;
    for (;;) {
        int n = gzread(in, buf, sizeof buf);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > max_file_bytes) {
            too_big = true;
            break;
        }
    }
    int gz_status = Z_OK;
    const char* gz_message = gzerror(in, &gz_status);
    std::string reason = gz_message ? gz_message : "read error";
    if (gz_status == Z_ERRNO) reason = std::strerror(errno);
    // zlib names the file in its messages; the caller's line names it already.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    gzclose(in);
    if (too_big) {
        error = "font " + path + ": larger than any console font";
        return std::nullopt;
    }
    if (failed || (gz_status != Z_OK && gz_status != Z_STREAM_END)) {
        error = "font " + path + ": " + reason;
        return std::nullopt;
    }
    std::optional<PsfFont> f = parse_psf(bytes, error);
    if (!f) error = "font " + path + ": " + error;
    return f;
}

}  // namespace host
