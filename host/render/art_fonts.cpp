// A font name is an adapter ("IBM VGA": 8x16 glyphs, "IBM VGA50" and "IBM
// EGA43": 8x8, "IBM EGA": 8x14) and a code page (437 unless named). The
// CP437 fonts of 14 and 8 rows are made at run time: the code page 850 font
// of that height gives every character the two code pages share (each
// CP437 byte is looked up where code page 850 keeps it), and the kit's table
// (cp437_kit_glyphs.h) the 45 it lacks (box drawing with one line double,
// half blocks, Greek letters and mathematical signs).
#include "host/render/art_fonts.h"

#include <sys/stat.h>

#include <array>

#include "host/render/cp437_kit_glyphs.h"

namespace host {

namespace {

struct Adapter {
    const char* name;
    unsigned height;
};
// Longest first, so that "IBM VGA50" is not read as "IBM VGA" and "50".
constexpr std::array<Adapter, 4> adapters = {{{"IBM VGA50", 8}, {"IBM EGA43", 8}, {"IBM VGA", 16}, {"IBM EGA", 14}}};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string font_file(const std::string& dir, unsigned code_page, unsigned height) {
    if (code_page == 437 && height == 16) return dir + "/default8x16.psf.gz";
    return dir + "/cp" + std::to_string(code_page) + "-8x" + std::to_string(height) + ".psf.gz";
}

// The file the font is made from: CP437 at 14 and 8 rows comes from code page 850.
std::string source_file(const ArtFont& f, const std::string& dir) {
    return font_file(dir, f.code_page == 437 && f.height != 16 ? 850 : f.code_page, f.height);
}

template <size_t H, size_t N>
void put_kit_glyphs(PsfFont& out, const std::array<cp437_kit::Glyph<H>, N>& table) {
    for (const auto& g : table)
        for (size_t y = 0; y < H; ++y) out.glyphs[size_t{g.ch} * H + y] = g.rows[y];
}

// The CP437 font of the height, from the code page 850 font of that height.
std::optional<PsfFont> cp437_from_850(const PsfFont& cp850, std::string& error) {
    if (cp850.width != 8 || (cp850.height != 14 && cp850.height != 8)) {
        error = "the code page 850 font is not 8x14 or 8x8";
        return std::nullopt;
    }
    PsfFont f;
    f.width = 8;
    f.height = cp850.height;
    f.row_bytes = 1;
    f.glyphs.assign(256 * f.height, 0);
    for (unsigned b = 0; b < 256; ++b) {
        f.glyph_of[b] = static_cast<uint16_t>(b);
        unsigned from = b < 128 ? b : cp437_kit::cp850_glyph[b - 128];
        if (from == 0 && b != 0) continue;  // drawn from the kit's table below
        for (unsigned y = 0; y < f.height; ++y)
            f.glyphs[b * f.height + y] = cp850.glyphs[(size_t{cp850.glyph_of[from]} * f.height + y)];
    }
    if (f.height == 14) put_kit_glyphs(f, cp437_kit::glyphs14);
    else put_kit_glyphs(f, cp437_kit::glyphs8);
    return f;
}

}  // namespace

std::optional<ArtFont> art_font_named(const std::string& name, const std::string& fonts_dir) {
    for (const Adapter& a : adapters) {
        const std::string prefix = a.name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = name.substr(prefix.size());
        ArtFont f;
        f.height = a.height;
        if (!rest.empty()) {
            if (rest[0] != ' ' || rest.size() < 2 || rest.size() > 5) return std::nullopt;
            for (size_t i = 1; i < rest.size(); ++i)
                if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
            f.code_page = static_cast<unsigned>(std::stoul(rest.substr(1)));
        }
        if (!exists(source_file(f, fonts_dir))) return std::nullopt;
        return f;
    }
    return std::nullopt;
}

std::optional<PsfFont> load_art_font(const ArtFont& font, std::string& error, const std::string& fonts_dir) {
    std::optional<PsfFont> f = load_psf(source_file(font, fonts_dir), error);
    if (!f || font.code_page != 437 || font.height == 16) return f;
    std::optional<PsfFont> built = cp437_from_850(*f, error);
    if (!built) error = "font " + source_file(font, fonts_dir) + ": " + error;
    return built;
}

PsfFont nine_pixel_cells(const PsfFont& font) {
    if (font.width != 8) return font;
    PsfFont f;
    f.width = 9;
    f.height = font.height;
    f.row_bytes = 2;
    f.glyphs.assign(256 * size_t{f.height} * 2, 0);
    for (unsigned b = 0; b < 256; ++b) {
        f.glyph_of[b] = static_cast<uint16_t>(b);
        const bool line_drawing = b >= 0xC0 && b <= 0xDF;
        for (unsigned y = 0; y < f.height; ++y) {
            uint8_t row = font.glyphs[size_t{font.glyph_of[b]} * font.height + y];
            size_t at = (size_t{b} * f.height + y) * 2;
            f.glyphs[at] = row;
            f.glyphs[at + 1] = line_drawing && (row & 1) ? 0x80 : 0;
        }
    }
    return f;
}

}  // namespace host
