// The console font as a TrueType font: read back table by table, every
// CP437 character maps to its own glyph, and each glyph's outline, filled on
// the pixel grid, gives back exactly the pixels of the bitmap glyph.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "host/text/cp437.h"
#include "host/render/psf_font.h"
#include "host/render/web_font.h"

namespace {

unsigned be16(const std::string& s, size_t at) { return (uint8_t(s[at]) << 8) | uint8_t(s[at + 1]); }
int sbe16(const std::string& s, size_t at) { return static_cast<int16_t>(be16(s, at)); }
uint32_t be32(const std::string& s, size_t at) { return (be16(s, at) << 16) | be16(s, at + 2); }

uint32_t sum_of(const std::string& s, size_t at, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < length ? uint8_t(s[at + i + k]) : 0);
        sum += w;
    }
    return sum;
}

struct Font {
    std::map<std::string, std::pair<size_t, size_t>> tables;  // tag: offset, length
    const std::string& bytes;
    size_t at(const std::string& tag) const { return tables.at(tag).first; }
};

// The glyph for a character through the format 4 cmap subtable.
unsigned glyph_for(const Font& f, char32_t c) {
    size_t cmap = f.at("cmap");
    size_t sub = cmap + be32(f.bytes, cmap + 8);
    unsigned segs = be16(f.bytes, sub + 6) / 2;
    for (unsigned i = 0; i < segs; ++i) {
        unsigned end = be16(f.bytes, sub + 14 + 2 * i), start = be16(f.bytes, sub + 16 + 2 * segs + 2 * i);
        if (c >= start && c <= end) return (c + be16(f.bytes, sub + 16 + 4 * segs + 2 * i)) & 0xFFFF;
    }
    return 0;
}

// Fills a glyph's contours on a grid of pixels (units_per_pixel units each) by the non-zero rule, sampling pixel centres.
std::vector<bool> fill(const Font& f, unsigned glyph, unsigned width, unsigned height, const host::WebFontMetrics& m) {
    const std::string& b = f.bytes;
    size_t loca = f.at("loca"), glyf = f.at("glyf");
    size_t from = glyf + be32(b, loca + 4 * glyph), to = glyf + be32(b, loca + 4 * glyph + 4);
    std::vector<bool> px(width * height, false);
    if (from == to) return px;
    int contours = sbe16(b, from);
    std::vector<unsigned> ends;
    for (int i = 0; i < contours; ++i) ends.push_back(be16(b, from + 10 + 2 * i));
    size_t p = from + 10 + 2 * contours;
    p += 2 + be16(b, p);  // instructions
    unsigned points = ends.back() + 1;
    std::vector<uint8_t> flags;
    while (flags.size() < points) {
        uint8_t fl = uint8_t(b[p++]);
        flags.push_back(fl);
        if (fl & 0x08)
            for (unsigned n = uint8_t(b[p++]); n > 0; --n) flags.push_back(fl);
    }
    auto coords = [&](uint8_t short_bit, uint8_t same_bit) {
        std::vector<int> v;
        int at = 0;
        for (uint8_t fl : flags) {
            if (fl & short_bit) {
                int d = uint8_t(b[p++]);
                at += fl & same_bit ? d : -d;
            } else if (!(fl & same_bit)) {
                at += sbe16(b, p);
                p += 2;
            }
            v.push_back(at);
        }
        return v;
    };
    std::vector<int> xs = coords(0x02, 0x10), ys = coords(0x04, 0x20);
    for (uint8_t fl : flags) EXPECT_TRUE(fl & 0x01) << "square outlines have no curves";
    const int u = int(m.units_per_pixel);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Winding number of the pixel centre, by a ray to the right.
            double cx = (x + 0.5) * u, cy = (double(m.ascent_pixels) - y - 0.5) * u;
            int winding = 0;
            unsigned first = 0;
            for (unsigned end : ends) {
                for (unsigned i = first; i <= end; ++i) {
                    unsigned j = i == end ? first : i + 1;
                    double x0 = xs[i], y0 = ys[i], x1 = xs[j], y1 = ys[j];
                    if ((y0 <= cy) != (y1 <= cy)) {
                        double xi = x0 + (cy - y0) / (y1 - y0) * (x1 - x0);
                        if (xi > cx) winding += y1 > y0 ? 1 : -1;
                    }
                }
                first = end + 1;
            }
            px[y * width + x] = winding != 0;
        }
    return px;
}

TEST(WebFont, EveryGlyphIsItsBitmapInSquares) {
    std::string error;
    auto psf = host::load_psf(host::default_font_path, error);
    if (!psf) GTEST_SKIP() << error;
    host::WebFontMetrics m;
    const std::string ttf = host::make_web_font(*psf, "condrv", &m);
    EXPECT_EQ(m.ascent_pixels + m.descent_pixels, psf->height);

    // The table directory: ten tables, each within the file, on a 4-byte boundary, with its checksum.
    ASSERT_EQ(be32(ttf, 0), 0x00010000u);
    Font f{{}, ttf};
    unsigned n = be16(ttf, 4);
    ASSERT_EQ(n, 10u);
    for (unsigned i = 0; i < n; ++i) {
        size_t rec = 12 + 16 * i;
        std::string tag = ttf.substr(rec, 4);
        size_t offset = be32(ttf, rec + 8), length = be32(ttf, rec + 12);
        ASSERT_LE(offset + length, ttf.size()) << tag;
        EXPECT_EQ(offset % 4, 0u) << tag;
        if (tag != "head") {
            EXPECT_EQ(sum_of(ttf, offset, length), be32(ttf, rec + 4)) << tag;
        }
        f.tables[tag] = {offset, length};
    }
    for (const char* t : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
        EXPECT_TRUE(f.tables.count(t)) << t;
    EXPECT_EQ(sum_of(ttf, 0, ttf.size()), 0xB1B0AFBAu) << "the whole-file checksum";
    // An em of the glyph height in whole pixels: the page sets the font size to the height in CSS pixels.
    EXPECT_EQ(be16(ttf, f.at("head") + 18), psf->height * m.units_per_pixel);
    // Every glyph advances one cell.
    for (unsigned g = 0; g < 257; ++g) EXPECT_EQ(be16(ttf, f.at("hmtx") + 4 * g), psf->width * m.units_per_pixel);

    for (unsigned ch = 0; ch < 256; ++ch) {
        unsigned glyph = glyph_for(f, host::cp437_to_unicode[ch]);
        // 00h and 20h both stand for the space, which draws the space's glyph.
        EXPECT_EQ(glyph, ch == 0 ? 1u + 0x20 : 1u + ch) << ch;
        std::vector<bool> px = fill(f, 1 + ch, psf->width, psf->height, m);
        for (unsigned y = 0; y < psf->height; ++y)
            for (unsigned x = 0; x < psf->width; ++x)
                ASSERT_EQ(px[y * psf->width + x], psf->pixel(uint8_t(ch), x, y))
                    << "glyph " << ch << " pixel " << x << "," << y;
    }
}

}  // namespace
