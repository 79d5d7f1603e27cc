// Every corpus piece whose SAUCE record names a font, a letter spacing or an
// aspect ratio is drawn with them: 720 pixels wide in 9-pixel cells, 1.2
// times as tall for a 4:3 screen, rows as tall as the named font's glyphs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/host/render/decoded_png.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

// What a record says, read here from its bytes as the format lays them out.
struct Said {
    bool any = false;
    unsigned cell_width = 8, glyph_height = 16;
    bool dos = false;
};

Said said_by(const std::string& file) {
    Said s;
    if (file.size() < 128 || file.compare(file.size() - 128, 7, "SAUCE00") != 0) return s;
    const char* r = file.data() + file.size() - 128;
    if (r[94] != 1 || uint8_t(r[95]) > 2) return s;  // character data with flags: ASCII, ANSi, ANSiMation
    const uint8_t flags = uint8_t(r[105]);
    const std::string font(r + 106, strnlen(r + 106, 22));
    s.any = !font.empty() || (flags & 0x1E) != 0;
    if (((flags >> 1) & 3) == 2) s.cell_width = 9;
    s.dos = ((flags >> 3) & 3) == 1;
    if (font == "IBM EGA") s.glyph_height = 14;
    if (font == "IBM VGA50" || font == "IBM EGA43") s.glyph_height = 8;
    return s;
}

TEST(CorpusArtLook, PiecesAreDrawnAsTheirRecordsSay) {
    const fs::path art_dir = test_support::ansi_corpus_dir;
    if (!fs::exists(art_dir / "MANIFEST.tsv")) GTEST_SKIP() << test_support::corpus_missing(art_dir / "MANIFEST.tsv");
    const test_support::ScratchDir scratch{"corpus_art_look"};
    const fs::path out = scratch / "look.png";
    unsigned drawn = 0, nine = 0, stretched = 0;
    for (const auto& e : fs::directory_iterator(art_dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".ans" && ext != ".ANS") continue;
        const Said s = said_by(test_support::slurp(e.path().string()));
        if (!s.any) continue;
        std::string cmd = "timeout 60 '" BIN_DIR "/condrv' --rows 25 --format png -o '" + out.string() + "' '" +
                          e.path().string() + "' 2>/dev/null";
        int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << e.path();
        DecodedPng d = decode_png(test_support::slurp(out.string()));
        const unsigned height = 25 * s.glyph_height;
        EXPECT_EQ(d.width, 80 * s.cell_width) << e.path();
        EXPECT_EQ(d.height, s.dos ? height * 6 / 5 : height) << e.path();
        ++drawn;
        nine += s.cell_width == 9;
        stretched += s.dos;
    }
    EXPECT_GT(drawn, 0u);
    RecordProperty("pieces", int(drawn));
    RecordProperty("nine_pixel", int(nine));
    RecordProperty("dos_aspect", int(stretched));
}

}  // namespace
