// Image files of cells read back: each kind, written by the kit's own
// writer, gives the cells, font and palette it was made from; damaged files
// are refused with one line naming what is wrong.
#include <gtest/gtest.h>

#include "host/art/cell_images.h"
#include "tests/support/art_files.h"

namespace {

using host::ImageKind;
using test_support::sample_image;

// Feeds image files built in memory to host::read_cell_image and compares the cells, font, palette
// and background flag with the image each was written from. The tests also cover a short last row,
// refusal of damaged files and the choice of kind from record or name. Bytes reach the reader as a
// view that borrows the string, so the string must live until the read returns.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void expect_same(const host::CellImage& got, const host::CellImage& made, const std::string& what) {
    EXPECT_EQ(got.width, made.width) << what;
    EXPECT_EQ(got.height, made.height) << what;
    EXPECT_TRUE(got.cells == made.cells) << what;
    // An ASSERT here leaves only this helper, before an absent font is dereferenced; the calling
    // test goes on. The background flag is not compared here, so callers check it themselves.
    ASSERT_EQ(got.font.has_value(), made.font.has_value()) << what;
    if (made.font) {
        EXPECT_EQ(got.font->height, made.font->height) << what;
        EXPECT_EQ(got.font->glyphs, made.font->glyphs) << what;
    }
    ASSERT_EQ(got.palette.has_value(), made.palette.has_value()) << what;
    if (made.palette) {
        EXPECT_TRUE(*got.palette == *made.palette) << what;
    }
}

TEST(CellImages, EachKindGivesTheCellsItWasMadeFrom) {
    struct Case {
        std::string what;
        ImageKind kind;
        host::CellImage made;
        std::string file;
        unsigned width;  // for BinaryText
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ImageKind kind, host::CellImage im, auto write, unsigned width = 0) {
        // The file must be written before the image is moved into the case on the next line.
        std::string file = write(im);
        cases.push_back({what, kind, std::move(im), std::move(file), width});
    };
    // BinaryText has no header, so the width must be handed in and the rows follow from the
    // length: 2240 bytes are 1120 cells, or 7 rows of 160.
    add("BinaryText, 160 wide", ImageKind::binary_text, sample_image(160, 7, 16, false, false), test_support::binary_text_file, 160);
    add("BinaryText, 80 wide", ImageKind::binary_text, sample_image(80, 3, 16, false, false), test_support::binary_text_file, 80);
    for (bool compress : {false, true})
        for (bool font : {false, true})
            for (bool palette : {false, true}) {
                host::CellImage im = sample_image(100, 9, font ? 8 : 16, font, palette);
                // Tied to the palette, so the eight XBin cases cover both values of the flag
                // without doubling their number.
                im.bright_backgrounds = palette;
                std::string what = std::string("XBin") + (compress ? ", compressed" : "") + (font ? ", font" : "") +
                                   (palette ? ", palette, non-blink" : "");
                cases.push_back({what, ImageKind::xbin, im, test_support::xbin_file(im, compress), 0});
            }
    add("ArtWorx", ImageKind::artworx, sample_image(80, 5, 16, true, true), test_support::artworx_file);
    add("iCEDraw", ImageKind::icedraw, sample_image(80, 6, 16, true, true), test_support::icedraw_file);
    add("iCEDraw, 40 wide", ImageKind::icedraw, sample_image(40, 6, 16, true, true), test_support::icedraw_file);
    for (Case& c : cases) {
        host::CellImage got;
        std::string error;
        ASSERT_TRUE(host::read_cell_image(c.kind, bytes_of(c.file), c.width, got, error)) << c.what << ": " << error;
        expect_same(got, c.made, c.what);
        // ArtWorx and iCEDraw images must come back bright even though the samples made above do
        // not set the flag; XBin must give back its own.
        const bool ice = c.kind == ImageKind::artworx || c.kind == ImageKind::icedraw || c.made.bright_backgrounds;
        EXPECT_EQ(got.bright_backgrounds, ice) << c.what;
        // The end-of-file byte written in front of a record is not a cell.
        if (c.kind != ImageKind::xbin) {
            // Reads into the same image again, so the reader must replace the old cells, not add
            // to them. The joined string is a temporary that lives until the call has returned.
            ASSERT_TRUE(host::read_cell_image(c.kind, bytes_of(c.file + "\x1a"), c.width, got, error)) << c.what;
            expect_same(got, c.made, c.what + " with 1Ah");
        }
    }
}

TEST(CellImages, ThePartOfALastRowNotGivenIsBlank) {
    // Two cells, each a character and then its attribute. The literal is split because B is a hex
    // digit and would otherwise be read as part of the escape before it.
    std::string file = "A\x1f" "B\x2f";
    host::CellImage got;
    std::string error;
    ASSERT_TRUE(host::read_cell_image(ImageKind::binary_text, bytes_of(file), 160, got, error)) << error;
    // Two cells of 160 still round up to a whole row.
    EXPECT_EQ(got.height, 1u);
    EXPECT_EQ(got.at(1, 0), (platform::Cell{'B', 0x2F}));
    EXPECT_EQ(got.at(159, 0), (platform::Cell{' ', 0x07}));
}

TEST(CellImages, DamagedFilesAreRefusedWithOneLine) {
    for (const test_support::DamagedFile& c : test_support::damaged_files()) {
        host::CellImage got;
        std::string error;
        const std::string what = std::string(host::image_kind_name(c.kind)) + " \"" + c.reason + "\"";
        // The reader gets the same width of 80 for every kind here.
        EXPECT_FALSE(host::read_cell_image(c.kind, bytes_of(c.bytes), 80, got, error)) << what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << what << ": " << error;
        EXPECT_EQ(error.rfind(std::string(host::image_kind_name(c.kind)) + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // A refused file must leave no half-read cells behind.
        EXPECT_TRUE(got.cells.empty()) << what;
    }
}

TEST(CellImages, KindFromTheRecordElseTheName) {
    host::SauceInfo none, bin, xbin;
    bin.status = xbin.status = host::SauceStatus::ok;
    bin.record.data_type = 5;
    bin.record.file_type = 40;
    xbin.record.data_type = 6;
    // The name alone would give no kind, as the .ans check below shows, so this answer can come
    // only from the record.
    EXPECT_EQ(host::image_kind("art.ans", bin), ImageKind::binary_text);
    // The file type counts pairs of columns: 40 gives 80. With no record the width is 160.
    EXPECT_EQ(host::binary_text_width(bin), 80u);
    EXPECT_EQ(host::binary_text_width(none), 160u);
    EXPECT_EQ(host::image_kind("art.ans", xbin), ImageKind::xbin);
    EXPECT_EQ(host::image_kind("ART.BIN", none), ImageKind::binary_text);
    EXPECT_EQ(host::image_kind("a.XB", none), ImageKind::xbin);
    EXPECT_EQ(host::image_kind("dir/a.Adf", none), ImageKind::artworx);
    EXPECT_EQ(host::image_kind("a.idf", none), ImageKind::icedraw);
    EXPECT_EQ(host::image_kind("a.ans", none), ImageKind::none);
    // Only the last part of the path counts, so a folder's extension decides nothing.
    EXPECT_EQ(host::image_kind("a.bin/x", none), ImageKind::none);
    EXPECT_EQ(host::image_kind("bin", none), ImageKind::none);
}

}  // namespace
