// Image files of cells through the condrv program: the screen holds the
// file's cells (as text and as the picture), the picture is drawn in the
// file's own font and palette, and every damaged file is one line and
// status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/text/cp437.h"
#include "host/render/psf_font.h"
#include "tests/host/render/decoded_png.h"
#include "tests/host/render/page_pictures.h"
#include "tests/support/art_files.h"
#include "tests/support/sauce_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using host::ImageKind;

// Runs the built condrv program on image files made in memory and checks what it prints and draws
// against the cells those files came from. Each test writes its files into the fixture's scratch
// folder, runs condrv there through the shell, then compares the captured output, the exit status
// or the decoded PNG. The expected text comes from text_of, and the expected pixels are worked out
// again from cells, font and palette. The kept output and error text belong to the last run alone,
// so they must be checked before condrv is called again.
class CellImageFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    // Runs condrv in the test's folder; its status, with standard output and error kept.
    int condrv(const std::string& args) {
        // The cd lets tests pass bare file names, which is also how the expected messages name
        // them. The arguments go into the shell line unquoted, so one string can carry several
        // options, but a name in it must hold no spaces or shell characters.
        std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" BIN_DIR "/condrv' " + args +
                          " > stdout 2> stderr";
        int raw = std::system(cmd.c_str());
        out = test_support::slurp((dir / "stdout").string());
        err = test_support::slurp((dir / "stderr").string());
        // std::system gives a wait status, not an exit code, so it has to be unpacked. The -1 for
        // an abnormal end equals no status a test expects.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    test_support::ScratchDir scratch{"cell_image_files"};
    // Members are initialised in the order they are declared, so scratch must stay above this
    // line.
    fs::path dir = scratch.path;
    std::string out, err;
};

// The rows of the image as condrv's text shows them.
std::string text_of(const host::CellImage& im) {
    std::string text;
    for (unsigned r = 0; r < im.height; ++r) {
        std::string line;
        size_t keep = 0;
        for (unsigned c = 0; c < im.width; ++c) {
            line += host::cp437_utf8(im.at(c, r).ch);
            // Marks the length in bytes, not cells, up to the last cell that is neither a space
            // nor 0, since a glyph may take several UTF-8 bytes. For 'A', space, C4h, space the
            // line grows to 1, 2, 5 and 6 bytes and 5 are kept. Colour plays no part: a trailing
            // space on a coloured background is dropped too.
            if (im.at(c, r).ch != ' ' && im.at(c, r).ch != 0) keep = line.size();
        }
        // A blank row keeps 0 bytes and still gives its newline, so the line count equals the
        // image's height.
        text += line.substr(0, keep) + "\n";
    }
    return text;
}

struct Fixture {
    const char* name;
    host::CellImage image;
    std::string bytes;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    // BinaryText 80 wide: its record says so (the file type is half the width).
    host::CellImage bin = test_support::sample_image(80, 6, 16, false, false);
    test_support::SauceFields record;
    record.data_type = 5;
    // Without this record the 480 cells would be taken as 3 rows of 160 instead of 6 rows of 80.
    record.file_type = 40;
    f.push_back({"art.bin", bin, test_support::binary_text_file(bin) + test_support::sauce_tail(record)});
    host::CellImage xb = test_support::sample_image(80, 7, 8, true, true);
    f.push_back({"art.xb", xb, test_support::xbin_file(xb, true)});
    host::CellImage plain = test_support::sample_image(80, 3, 16, false, false);
    f.push_back({"plain.xb", plain, test_support::xbin_file(plain, false)});
    host::CellImage adf = test_support::sample_image(80, 5, 16, true, true);
    // Set by hand so that the expected picture below is worked out with bright backgrounds, as the
    // reader reports for this kind.
    adf.bright_backgrounds = true;
    f.push_back({"art.adf", adf, test_support::artworx_file(adf)});
    host::CellImage idf = test_support::sample_image(80, 4, 16, true, true);
    idf.bright_backgrounds = true;
    f.push_back({"art.idf", idf, test_support::icedraw_file(idf) + test_support::sauce_tail({})});
    return f;
}

TEST_F(CellImageFiles, TheScreenHoldsTheCellsInTheFilesFontAndPalette) {
    std::string error;
    std::optional<host::PsfFont> default_font = host::load_psf(host::default_font_path, error);
    ASSERT_TRUE(default_font) << error;
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        write(f.name, f.bytes);
        // Makes the screen exactly as tall as the image; the picture's height is asserted from the
        // image's rows below.
        const std::string rows = "--rows " + std::to_string(f.image.height);
        ASSERT_EQ(condrv(rows + " " + f.name), 0) << err;
        EXPECT_EQ(out, text_of(f.image));
        ASSERT_EQ(condrv(rows + " --format png -o art.png " + f.name), 0) << err;
        EXPECT_EQ(err, "");
        DecodedPng d = decode_png(test_support::slurp((dir / "art.png").string()));
        const host::PsfFont& font = f.image.font ? *f.image.font : *default_font;
        const auto& palette = f.image.palette ? *f.image.palette : host::pc_palette;
        ASSERT_EQ(d.width, 640u);
        ASSERT_EQ(d.height, f.image.height * font.height);
        const host::BlinkStyle style = f.image.bright_backgrounds ? host::BlinkStyle::bright : host::BlinkStyle::steady;
        size_t differ = 0;
        for (unsigned y = 0; y < d.height; ++y)
            for (unsigned x = 0; x < d.width; ++x) {
                // Finds the cell under each pixel. With an 8-row font, pixel (17, 10) is in column
                // 2, row 1, at glyph pixel (1, 2). The size checks above keep both indexes inside
                // the image.
                const platform::Cell cell = f.image.at(x / 8, y / font.height);
                const host::CellColours c = host::cell_colours(cell.attr, style);
                const host::Rgb want = palette[font.pixel(cell.ch, x % 8, y % font.height) ? c.fg : c.bg];
                // Counted rather than expected one by one, so a wrong picture is one failure and
                // not tens of thousands.
                differ += !(d.at(x, y) == want);
            }
        EXPECT_EQ(differ, 0u);
        // The page has the file's colours too.
        ASSERT_EQ(condrv(rows + " --format html " + f.name), 0) << err;
        // The low four bits of an attribute are the foreground: 1Eh gives palette entry 14.
        EXPECT_EQ(page_pictures(out).fg.at(0, 0), palette[f.image.cells[0].attr & 15]);
    }
}

TEST_F(CellImageFiles, WiderOrTallerThanTheScreenIsNoted) {
    host::CellImage wide = test_support::sample_image(160, 30, 16, false, false);
    // No record is added, so the reader falls back to 160 columns, which is this image's width.
    write("wide.bin", test_support::binary_text_file(wide));
    ASSERT_EQ(condrv("wide.bin"), 0) << err;
    EXPECT_EQ(err,
              "condrv: note: wide.bin: 160 columns wide; the screen shows the first 80\n"
              "condrv: note: wide.bin: 30 rows tall; the screen shows the first 25\n");
    host::CellImage shown;  // the top-left 80 x 25 cells
    shown.width = 80;
    shown.height = 25;
    // Goes through at() because the rows differ in length: the first 2000 cells of the wide image
    // would be 12 and a half of its rows.
    for (unsigned r = 0; r < 25; ++r)
        for (unsigned c = 0; c < 80; ++c) shown.cells.push_back(wide.at(c, r));
    EXPECT_EQ(out, text_of(shown));
}

TEST_F(CellImageFiles, ColsAutoTakesTheImagesOwnWidth) {
    struct Case {
        const char* name;
        host::CellImage image;
        std::string bytes;
    };
    host::CellImage bin = test_support::sample_image(160, 3, 16, false, false);
    host::CellImage xb = test_support::sample_image(100, 3, 8, true, false);
    host::CellImage idf = test_support::sample_image(44, 3, 16, true, true);
    const Case cases[] = {{"wide.bin", bin, test_support::binary_text_file(bin)},  // no record: 160
                          {"wide.xb", xb, test_support::xbin_file(xb, true)},
                          {"narrow.idf", idf, test_support::icedraw_file(idf)}};
    for (const Case& c : cases) {
        write(c.name, c.bytes);
        ASSERT_EQ(condrv("--cols auto --rows 3 " + std::string(c.name)), 0) << err;
        EXPECT_EQ(out, text_of(c.image)) << c.name;
        // The screen takes the image's width, so the note about columns past 80 must not appear.
        EXPECT_EQ(err, "") << c.name;
        ASSERT_EQ(condrv("--cols auto --rows 3 --format png -o art.png " + std::string(c.name)), 0) << err;
        EXPECT_EQ(decode_png(test_support::slurp((dir / "art.png").string())).width, c.image.width * 8) << c.name;
    }
}

TEST_F(CellImageFiles, EveryDamagedFileIsOneLineAndStatusOne) {
    unsigned n = 0;
    for (const test_support::DamagedFile& d : test_support::damaged_files()) {
        // The extension tells condrv which kind to read, and the number keeps the files apart.
        const std::string name = "damaged" + std::to_string(n++) + test_support::extension_of(d.kind);
        write(name, d.bytes);
        const std::string what = name + " (" + d.reason + ")";
        EXPECT_EQ(condrv("--format png -o out.png " + name), 1) << what;
        EXPECT_EQ(err.rfind("condrv: " + name + ": " + host::image_kind_name(d.kind) + ": ", 0), 0u) << what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
        // The output name is shared by all the runs, so a picture left by one damaged file would
        // fail the later ones too.
        EXPECT_FALSE(fs::exists(dir / "out.png")) << what;
    }
}

}  // namespace
