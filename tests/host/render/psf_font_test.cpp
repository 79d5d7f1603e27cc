// Console font reading: both PSF versions, the Unicode table that places the
// CP437 glyphs, compressed files, and the damaged files that must be refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "host/render/psf_font.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// A version 1 font of 8x4 glyphs: glyph g has its first row equal to g (low byte).
std::vector<uint8_t> psf1(uint8_t mode, unsigned count = 256) {
    std::vector<uint8_t> v = {0x36, 0x04, mode, 4};
    for (unsigned g = 0; g < count; ++g)
        for (int y = 0; y < 4; ++y) v.push_back(y == 0 ? g & 0xFF : 0);
    return v;
}

// A version 2 font of 12x2 glyphs (2 bytes a row): glyph g's first row is g, g.
std::vector<uint8_t> psf2(uint32_t count, uint32_t flags, uint32_t header_size = 32) {
    std::vector<uint8_t> v = {0x72, 0xB5, 0x4A, 0x86};
    put32(v, 0);
    put32(v, header_size);
    put32(v, flags);
    put32(v, count);
    put32(v, 4);   // bytes per glyph
    put32(v, 2);   // height
    put32(v, 12);  // width
    v.resize(header_size, 0);
    for (uint32_t g = 0; g < count; ++g) {
        v.push_back(g & 0xFF);
        v.push_back(g & 0xFF);
        v.push_back(0);
        v.push_back(0);
    }
    return v;
}

TEST(PsfFont, Version1WithoutTableUsesGlyphIndexes) {
    std::string error;
    auto f = host::parse_psf(psf1(0), error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->width, 8u);
    EXPECT_EQ(f->height, 4u);
    for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(f->glyph_of[b], b);
    // Glyph 0xA5 = 10100101 in its first row, leftmost pixel in the top bit.
    EXPECT_TRUE(f->pixel(0xA5, 0, 0));
    EXPECT_FALSE(f->pixel(0xA5, 1, 0));
    EXPECT_TRUE(f->pixel(0xA5, 7, 0));
    EXPECT_FALSE(f->pixel(0xA5, 0, 1));
}

TEST(PsfFont, Version1TablePlacesCp437Glyphs) {
    // 512 glyphs; the table gives glyph 300 to U+2591 (CP437 B0h), glyph 1 to 'A'
    // (and to U+263A by a sequence entry, which must not count), and nothing else.
    std::vector<uint8_t> v = psf1(0x01 | 0x02, 512);
    for (unsigned g = 0; g < 512; ++g) {
        if (g == 1) {
            put16(v, 'A');
            put16(v, 0xFFFE);
            put16(v, 0x263A);
        }
        if (g == 300) put16(v, 0x2591);
        if (g == 7) put16(v, 0xFFFD);
        put16(v, 0xFFFF);
    }
    std::string error;
    auto f = host::parse_psf(v, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->glyph_of[0xB0], 300);
    EXPECT_EQ(f->glyph_of['A'], 1);
    EXPECT_EQ(f->glyph_of[0x01], 7) << "a character in a sequence only is missing: replacement glyph";
    EXPECT_EQ(f->glyph_of['B'], 7);
}

TEST(PsfFont, Version2WideGlyphsAndUtf8Table) {
    std::vector<uint8_t> v = psf2(3, 1);
    v.push_back('A');  // glyph 0
    v.push_back(0xFF);
    v.insert(v.end(), {0xE2, 0x96, 0x91});  // glyph 1: U+2591
    v.push_back(0xFF);
    v.insert(v.end(), {0xEF, 0xBF, 0xBD, 0xFF});  // glyph 2: U+FFFD
    std::string error;
    auto f = host::parse_psf(v, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->width, 12u);
    EXPECT_EQ(f->row_bytes, 2u);
    EXPECT_EQ(f->glyph_of['A'], 0);
    EXPECT_EQ(f->glyph_of[0xB0], 1);
    EXPECT_EQ(f->glyph_of['Z'], 2);
    // Glyph 1's first row is 00000001 00000001: pixels 7 and 15 would be set; 15 is past the width.
    EXPECT_TRUE(f->pixel(0xB0, 7, 0));
    EXPECT_FALSE(f->pixel(0xB0, 8, 0));
}

TEST(PsfFont, Version2HeaderMayBeLonger) {
    std::string error;
    auto f = host::parse_psf(psf2(256, 0, 40), error);
    ASSERT_TRUE(f) << error;
    EXPECT_TRUE(f->pixel(0x80, 0, 0));
    EXPECT_FALSE(f->pixel(0x7F, 0, 0));
}

TEST(PsfFont, DamagedFontsAreRefused) {
    auto truncated = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    std::vector<uint8_t> zero_height = psf1(0);
    zero_height[3] = 0;
    std::vector<uint8_t> huge = psf2(2, 0);
    huge[16] = huge[17] = huge[18] = 0xFF;  // glyph count 0xFFFFFF
    std::vector<uint8_t> wrong_size = psf2(2, 0);
    wrong_size[20] = 3;
    std::vector<uint8_t> wide = psf2(2, 0);
    wide[28] = 200;
    std::vector<uint8_t> bad_header = psf2(2, 0);
    bad_header[8] = 0xFF;  // header size past the end
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a PSF font"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
        {"psf1 header cut", {0x36, 0x04, 0}, "truncated PSF header"},
        {"psf1 glyphs cut", truncated(psf1(0), 4 + 255 * 4), "truncated glyph data"},
        {"psf1 512 glyphs promised", psf1(0x01), "truncated glyph data"},
        {"psf1 height 0", zero_height, "glyph height 0"},
        {"psf2 header cut", truncated(psf2(1, 0), 20), "truncated PSF header"},
        {"psf2 glyphs cut", truncated(psf2(4, 0), 32 + 15), "truncated glyph data"},
        {"psf2 absurd count", huge, "unsupported glyph count 16777215"},
        {"psf2 glyph size", wrong_size, "glyph size does not match its width and height"},
        {"psf2 width", wide, "unsupported glyph size 200x2"},
        {"psf2 header size", bad_header, "truncated glyph data"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host::parse_psf(c.bytes, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(PsfFont, TableCutShortKeepsTheGlyphs) {
    std::vector<uint8_t> v = psf1(0x02);
    put16(v, 'x');  // glyph 0 is 'x', then the table ends
    std::string error;
    auto f = host::parse_psf(v, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->glyph_of['x'], 0);
}

class PsfFile : public ::testing::Test {
protected:
    test_support::ScratchDir scratch{"psf_test"};
    fs::path dir = scratch.path;
};

TEST_F(PsfFile, ReadsPlainAndCompressedFiles) {
    std::vector<uint8_t> font = psf1(0);
    fs::path plain = dir / "plain.psf", packed = dir / "packed.psf.gz";
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), font.size());
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_TRUE(gz);
    gzwrite(gz, font.data(), font.size());
    gzclose(gz);
    for (const fs::path& p : {plain, packed}) {
        std::string error;
        auto f = host::load_psf(p, error);
        ASSERT_TRUE(f) << p << ": " << error;
        EXPECT_TRUE(f->pixel(0x80, 0, 0));
    }
    // A compressed file cut short is refused, not read as far as it goes.
    std::ifstream in(packed, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.psf.gz", std::ios::binary) << bytes.substr(0, bytes.size() - 12);
    std::string error;
    EXPECT_FALSE(host::load_psf(dir / "cut.psf.gz", error));
    EXPECT_EQ(error, "font " + (dir / "cut.psf.gz").string() + ": unexpected end of file");
}

TEST_F(PsfFile, ErrorsNameTheFile) {
    std::string error;
    EXPECT_FALSE(host::load_psf(dir / "missing.psf", error));
    EXPECT_EQ(error, "font " + (dir / "missing.psf").string() + ": No such file or directory");
    EXPECT_FALSE(host::load_psf(dir, error));
    EXPECT_EQ(error, "font " + dir.string() + ": Is a directory");
    std::ofstream(dir / "text.psf") << "not a font\n";
    EXPECT_FALSE(host::load_psf(dir / "text.psf", error));
    EXPECT_EQ(error, "font " + (dir / "text.psf").string() + ": not a PSF font");
}

TEST(PsfFont, DebianDefaultFontIsCp437) {
    std::string error;
    auto f = host::load_psf(host::default_font_path, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->width, 8u);
    EXPECT_EQ(f->height, 16u);
    // The full block (DBh) is all set; the space is empty; glyphs keep CP437 order.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            EXPECT_TRUE(f->pixel(0xDB, x, y));
            EXPECT_FALSE(f->pixel(' ', x, y));
        }
    for (unsigned b = 1; b < 256; ++b) EXPECT_EQ(f->glyph_of[b], b);
}

}  // namespace
