// Art drawn as its SAUCE record asks, unless the command line says otherwise:
// the picture's size shows the font height, the cell width and the aspect
// ratio that were used; a font the kit does not have is one note.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/host/render/decoded_png.h"
#include "tests/support/sauce_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

class ArtLook : public ::testing::Test {
protected:
    // Draws the bytes as a PNG with the extra arguments; the picture, the status and standard error.
    DecodedPng draw(const std::string& bytes, const std::string& args, int* status = nullptr,
                    std::string* err = nullptr) {
        std::ofstream(dir / "art.ans", std::ios::binary) << bytes;
        std::string cmd = "cd '" + dir.string() + "' && timeout 60 '" BIN_DIR
                          "/condrv' --format png -o art.png " + args + " art.ans 2> stderr";
        int raw = std::system(cmd.c_str());
        if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (err) *err = test_support::slurp((dir / "stderr").string());
        return decode_png(test_support::slurp((dir / "art.png").string()));
    }
    test_support::ScratchDir scratch{"art_look"};
    fs::path dir = scratch.path;
};

std::string art(const std::string& font, uint8_t flags) {
    test_support::SauceFields f;
    f.font = font;
    f.flags = flags;
    return "\x1b[1;33;44m\xc4\xc4" "A" + test_support::sauce_tail(f);
}

constexpr uint8_t nine_pixels = 0x04, eight_pixels = 0x02, dos = 0x08, square = 0x10;

TEST_F(ArtLook, RecordDecidesAndTheCommandLineOverrides) {
    struct Case {
        const char* what;
        std::string font;
        uint8_t flags;
        std::string args;
        unsigned width, height;
    };
    const Case cases[] = {
        {"nothing said", "", 0, "", 640, 400},
        {"IBM VGA, 9-pixel cells", "IBM VGA", nine_pixels, "", 720, 400},
        {"8-pixel cells", "IBM VGA", eight_pixels, "", 640, 400},
        {"IBM EGA: 14 rows", "IBM EGA", 0, "", 640, 350},
        {"IBM VGA50: 8 rows", "IBM VGA50", 0, "", 640, 200},
        {"IBM EGA43: 8 rows", "IBM EGA43", 0, "", 640, 200},
        {"a code page", "IBM EGA 850", 0, "", 640, 350},
        {"dos aspect: 1.2 times as tall", "IBM VGA", dos, "", 640, 480},
        {"square", "IBM VGA", square, "", 640, 400},
        {"all three", "IBM EGA", nine_pixels | dos, "", 720, 420},
        {"--cell-width wins", "IBM VGA", nine_pixels, "--cell-width 8", 640, 400},
        {"--cell-width 9", "", 0, "--cell-width 9", 720, 400},
        {"--aspect wins", "IBM VGA", dos, "--aspect square", 640, 400},
        {"--aspect dos", "", 0, "--aspect dos", 640, 480},
        {"--font wins", "IBM EGA", 0, "--font /usr/share/consolefonts/default8x16.psf.gz", 640, 400},
        {"--scale", "IBM VGA50", nine_pixels | dos, "--scale 3", 720 * 3, 240 * 3},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string err;
        DecodedPng d = draw(art(c.font, c.flags), c.args, &status, &err);
        EXPECT_EQ(status, 0) << c.what << ": " << err;
        EXPECT_EQ(err, "") << c.what;
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.height, c.height) << c.what;
    }
}

TEST_F(ArtLook, NinePixelCellsJoinLinesAndSpaceLetters) {
    DecodedPng d = draw(art("IBM VGA", nine_pixels), "--rows 2");
    ASSERT_EQ(d.width, 720u);
    const host::Rgb yellow = host::pc_palette[14], blue = host::pc_palette[1];
    bool joined = false;
    for (unsigned y = 0; y < 16; ++y) {  // the first row of cells
        // Between the two ─ cells the ninth column continues the line: no gap at x 8 and 17.
        if (d.at(7, y) == yellow) {
            joined = true;
            EXPECT_EQ(d.at(8, y), yellow) << y;
            EXPECT_EQ(d.at(9, y), yellow) << y;
            EXPECT_EQ(d.at(17, y), yellow) << y;
        }
        EXPECT_EQ(d.at(18 + 8, y), blue) << "the ninth column of A is blank, row " << y;
    }
    EXPECT_TRUE(joined);
}

TEST_F(ArtLook, DosAspectRepeatsWholeRows) {
    DecodedPng square_picture = draw(art("IBM VGA", 0), "--rows 5");
    DecodedPng dos_picture = draw(art("IBM VGA", dos), "--rows 5");
    ASSERT_EQ(dos_picture.height, 96u);
    ASSERT_EQ(square_picture.height, 80u);
    // Output row y is row y * 5 / 6 of the square picture, pixel for pixel: nothing blended.
    for (unsigned y = 0; y < dos_picture.height; ++y)
        for (unsigned x = 0; x < 24; ++x)
            ASSERT_EQ(dos_picture.at(x, y), square_picture.at(x, y * 5 / 6)) << x << "," << y;
}

TEST_F(ArtLook, AFontTheKitLacksIsOneNote) {
    int status = -1;
    std::string err;
    DecodedPng d = draw(art("Amiga Topaz 2+", 0), "", &status, &err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "condrv: note: art.ans: the kit has no font \"Amiga Topaz 2+\"; drawn with the default font\n");
    EXPECT_EQ(d.height, 400u);
    // With --font given there is nothing to note.
    draw(art("Amiga Topaz 2+", 0), "--font /usr/share/consolefonts/default8x16.psf.gz", &status, &err);
    EXPECT_EQ(err, "");
}

TEST_F(ArtLook, BadValuesAreRefused) {
    for (const char* args : {"--cell-width 10", "--aspect wide", "--scale 0", "--scale 5"}) {
        int status = -1;
        draw(art("", 0), args, &status);
        EXPECT_EQ(status, 2) << args;
    }
}

}  // namespace
