// The whole ANSI art corpus through the condrv program, as a user views it:
// every file shown as text and as a PNG picture on a screen tall enough for
// it, the record after the end-of-file byte left out, and a few cells whose
// colours are known from the files' bytes checked in the pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/host/render/decoded_png.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path art_dir = test_support::ansi_corpus_dir;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Offset of each file's first 1Ah byte as the corpus manifest gives it (-1: none).
std::map<std::string, long> eof_offsets() {
    std::map<std::string, long> out;
    for (auto& row : test_support::ansi_corpus_manifest()) out[row["file"]] = std::stol(row["eof_offset"]);
    return out;
}

class CorpusViewing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(art_dir / "MANIFEST.tsv"))
            GTEST_SKIP() << test_support::corpus_missing(art_dir / "MANIFEST.tsv");
    }
    // Runs condrv (with a deadline); returns its exit status.
    int condrv(const std::string& args, const fs::path& out) {
        std::string cmd = "timeout 60 '" BIN_DIR "/condrv' " + args + " > '" + out.string() + "' 2> '" +
                          (dir / "stderr").string() + "'";
        int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }
    test_support::ScratchDir scratch{"corpus_viewing"};
    fs::path dir = scratch.path;
};

TEST_F(CorpusViewing, EveryFileIsShownAsTextAndPicture) {
    std::map<std::string, long> eof = eof_offsets();
    unsigned files = 0;
    for (const auto& e : fs::directory_iterator(art_dir)) {
        std::string name = e.path().filename().string(), ext = e.path().extension().string();
        if (ext != ".ans" && ext != ".ANS") continue;
        ++files;
        ASSERT_TRUE(eof.count(name)) << name << " is not in the manifest";
        fs::path text = dir / "screen.txt", png = dir / "screen.png";
        ASSERT_EQ(condrv("--rows 255 " + quoted(e.path()), text), 0) << name << ": " << slurp(dir / "stderr");
        std::string screen = slurp(text);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 255) << name;
        // What follows the end-of-file byte (a SAUCE record, where there is one) is not drawn.
        if (eof[name] >= 0) {
            EXPECT_EQ(screen.find("SAUCE00"), std::string::npos) << name;
        }
        // In 8-pixel cells with square pixels, whatever the record asks (corpus_art_look_test.cpp checks that).
        ASSERT_EQ(condrv("--rows 255 --format png --blink bright --cell-width 8 --aspect square -o " + quoted(png) +
                             " " + quoted(e.path()),
                         dir / "stdout"),
                  0)
            << name << ": " << slurp(dir / "stderr");
        DecodedPng d = decode_png(slurp(png));
        EXPECT_EQ(d.width, 640u) << name;
        EXPECT_EQ(d.height, 255u * 16) << name;
    }
    EXPECT_GE(files, 45u);
}

TEST_F(CorpusViewing, RawShowsTheRecordAfterTheEndOfFileByte) {
    fs::path text = dir / "screen.txt";
    ASSERT_EQ(condrv("--raw " + quoted(art_dir / "dead.ans"), text), 0);
    EXPECT_NE(slurp(text).find("SAUCE00"), std::string::npos);
}

TEST_F(CorpusViewing, InfoPrintsEveryRecordAsTheManifestHasIt) {
    unsigned records = 0;
    for (auto& row : test_support::ansi_corpus_manifest()) {
        const std::string& name = row["file"];
        fs::path out = dir / "info.txt";
        ASSERT_EQ(condrv("--info " + quoted(art_dir / name), out), 0) << name;
        std::string info = slurp(out);
        if (row["sauce"] != "yes") {
            EXPECT_EQ(info, (art_dir / name).string() + ": no SAUCE record\n") << name;
            continue;
        }
        ++records;
        EXPECT_EQ(info.rfind((art_dir / name).string() + ": SAUCE record\n", 0), 0u) << info;
        for (const char* field : {"title", "author", "group", "date", "file size", "data type"})
            EXPECT_NE(info.find(std::string("\n  ") + field + ":"), std::string::npos) << name << ": " << field;
        EXPECT_NE(info.find("\n  width:      " + row["sauce_width"] + " columns\n"), std::string::npos) << info;
        EXPECT_NE(info.find("\n  lines:      " + row["sauce_rows"] + "\n"), std::string::npos) << info;
        EXPECT_EQ(info.find("flags:      iCE colours") != std::string::npos, row["sauce_ice"] == "1") << info;
    }
    EXPECT_EQ(records, 27u);
}

TEST_F(CorpusViewing, TheIceFlagOfARecordBringsBrightBackgrounds) {
    // xibalba1.ans asks for iCE colours and has 384 cells with the blink bit:
    // drawn as with --blink bright, unless --blink says otherwise.
    auto picture = [&](const std::string& blink) {
        fs::path png = dir / "art.png";
        EXPECT_EQ(condrv("--rows auto --format png " + blink + " -o " + quoted(png) + " " +
                             quoted(art_dir / "xibalba1.ans"), dir / "out"), 0);
        return slurp(png);
    };
    std::string as_flagged = picture("");
    EXPECT_TRUE(as_flagged == picture("--blink bright"));
    EXPECT_FALSE(as_flagged == picture("--blink steady"));
}

TEST_F(CorpusViewing, RowsAutoIsAsTallAsTheArt) {
    // Where the console and the reference viewer draw the same screen, --rows auto keeps as many rows as it draws.
    unsigned files = 0;
    for (auto& row : test_support::ansi_corpus_manifest()) {
        if (row["expect"] != "same") continue;
        ++files;
        fs::path text = dir / "screen.txt";
        ASSERT_EQ(condrv("--rows auto " + quoted(art_dir / row["file"]), text), 0) << row["file"];
        std::string screen = slurp(text);
        EXPECT_EQ(std::to_string(std::count(screen.begin(), screen.end(), '\n')), row["ansilove_rows"]) << row["file"];
    }
    EXPECT_EQ(files, 42u);
}

host::Rgb colour(unsigned i) { return host::pc_palette[i]; }

TEST_F(CorpusViewing, KnownCellsInPictures) {
    fs::path png = dir / "art.png";
    // kia3a.ans begins ESC[0m ESC[1m, 53 full blocks, ESC[41m, a right half block:
    // bright white blocks, then a cell whose left half is the red background.
    ASSERT_EQ(condrv("--format png -o " + quoted(png) + " " + quoted(art_dir / "kia3a.ans"), dir / "out"), 0);
    DecodedPng kia = decode_png(slurp(png));
    ASSERT_EQ(kia.height, 25u * 16);
    EXPECT_EQ(kia.at(0, 0), colour(15));
    EXPECT_EQ(kia.at(52 * 8 + 7, 15), colour(15));
    EXPECT_EQ(kia.at(53 * 8, 8), colour(4));
    EXPECT_EQ(kia.at(53 * 8 + 7, 8), colour(15));

    // avg-anti.ans is 66 rows tall; on a 100-row screen its first row is still
    // there: six shade cells in bright red on red (ESC[0;1;41;31m), then blocks
    // in red (ESC[0;31m). On the 25-row screen it has scrolled away.
    ASSERT_EQ(condrv("--rows 100 --format png -o " + quoted(png) + " " + quoted(art_dir / "avg-anti.ans"),
                     dir / "out"),
              0);
    DecodedPng tall = decode_png(slurp(png));
    ASSERT_EQ(tall.height, 100u * 16);
    bool bright_red = false, red = false;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            bright_red |= tall.at(x, y) == colour(12);
            red |= tall.at(x, y) == colour(4);
        }
    EXPECT_TRUE(bright_red && red) << "the shade cell shows both its colours";
    for (unsigned x = 6 * 8; x < 80 * 8; x += 37) EXPECT_EQ(tall.at(x, 5), colour(4)) << x;
    ASSERT_EQ(condrv("--format png -o " + quoted(png) + " " + quoted(art_dir / "avg-anti.ans"), dir / "out"), 0);
    DecodedPng scrolled = decode_png(slurp(png));
    ASSERT_EQ(scrolled.width, tall.width);
    const size_t first_row_bytes = size_t{tall.width} * 16 * 3;
    EXPECT_FALSE(std::equal(tall.rgb.begin(), tall.rgb.begin() + first_row_bytes, scrolled.rgb.begin()));
}

}  // namespace
