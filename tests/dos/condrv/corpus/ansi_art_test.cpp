// Real ANSI art through the driver: a few pieces rendered to text and compared
// with small goldens beside this file, every piece filling exactly the rows the
// corpus manifest measured, and every file, fed whole, run without a fault.
//
// The art is fed up to its end-of-file byte or SAUCE record (art_bytes in the
// manifest): the console draws 0x1A and the record as text, a viewer does not.
// Set UPDATE_GOLDENS=1 to rewrite the goldens after checking a change by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/binary_commands.h"
#include "host/base/session.h"
#include "host/condrv/render.h"
#include "tests/support/corpus_manifest.h"

namespace {

namespace fs = std::filesystem;

const fs::path art_dir = test_support::ansi_corpus_dir;
const fs::path golden_dir = fs::path(SOURCE_DIR) / "tests/dos/condrv/corpus/ansi_art";

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ArtFile {
    std::string file;
    size_t art_bytes = 0;
    unsigned rows = 0;  // rows that receive a character on a screen that never scrolls
};

std::vector<ArtFile> manifest() {
    std::vector<ArtFile> out;
    for (auto& row : test_support::ansi_corpus_manifest())
        out.push_back({row["file"], std::stoul(row["art_bytes"]), static_cast<unsigned>(std::stoul(row["rows_estimate"]))});
    return out;
}

std::vector<uint8_t> art_of(const ArtFile& a) {
    std::vector<uint8_t> bytes = read_bytes(art_dir / a.file);
    bytes.resize(std::min(bytes.size(), a.art_bytes));
    return bytes;
}

// The screen as text with the blank rows at its foot left out.
std::string screen_text(const host::Session& s) {
    std::string text = host::render_text(s.machine(), 0);
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    return text;
}

TEST(AnsiArt, RendersAsItsGolden) {
    if (!fs::exists(art_dir / "MANIFEST.tsv"))
        GTEST_SKIP() << test_support::corpus_missing(art_dir / "MANIFEST.tsv");
    // Block letters; shaded art with ESC [ A moves after ESC [ 2 J; a BBS screen placed
    // with ESC [ f, including ESC [ 0;0 f, ESC [ D and backspaces.
    for (const char* name : {"callers4.ans", "xks-bcmp.ans", "x-news_bug.ans"}) {
        ArtFile art;
        for (const ArtFile& a : manifest())
            if (a.file == name) art = a;
        ASSERT_EQ(art.file, name) << "not in the manifest";
        host::Session s;
        s.write(art_of(art));
        std::string got = screen_text(s);
        fs::path golden = golden_dir / (fs::path(name).stem().string() + ".txt");
        if (std::getenv("UPDATE_GOLDENS")) {
            std::ofstream(golden, std::ios::binary) << got;
            continue;
        }
        std::string want;
        {
            std::ifstream in(golden, std::ios::binary);
            ASSERT_TRUE(in) << golden << " missing; run with UPDATE_GOLDENS=1";
            want.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_EQ(got, want) << name;
    }
}

// On a 255-row screen nothing scrolls, so the last row that shows anything (a
// character other than a space, or a background other than black) is the
// last row the piece draws on, as the manifest measured it.
TEST(AnsiArt, EveryPieceFillsTheRowsItDrawsOn) {
    if (!fs::exists(art_dir / "MANIFEST.tsv"))
        GTEST_SKIP() << test_support::corpus_missing(art_dir / "MANIFEST.tsv");
    std::vector<ArtFile> files = manifest();
    ASSERT_FALSE(files.empty());
    host::SessionOptions tall;
    tall.rows = 255;
    for (const ArtFile& a : files) {
        host::Session s(tall);
        s.write(art_of(a));
        const pc::Machine& m = s.machine();
        unsigned last = 0;
        for (unsigned r = 0; r < m.display_rows(); ++r)
            for (uint8_t c = 0; c < m.columns(); ++c) {
                platform::Cell cell = m.cell(0, static_cast<uint8_t>(r), c);
                if (cell.ch != ' ' || (cell.attr & 0x70) != 0) last = r + 1;
            }
        EXPECT_EQ(last, a.rows) << a.file;
    }
}

// Whole files, end-of-file byte and SAUCE record included, on a normal and a tall
// screen and with both back ends: whatever they hold, the driver finishes them.
TEST(AnsiArt, EveryFileRunsWhole) {
    if (!fs::exists(art_dir)) GTEST_SKIP() << test_support::corpus_missing(art_dir);
    unsigned files = 0;
    for (const auto& e : fs::directory_iterator(art_dir)) {
        std::string ext = e.path().extension().string();
        if (ext != ".ans" && ext != ".ANS") continue;
        ++files;
        std::vector<uint8_t> bytes = read_bytes(e.path());
        for (uint8_t rows : {25, 255}) {
            for (bool direct : {false, true}) {
                host::SessionOptions o;
                o.rows = rows;
                host::Session s(o);
                if (direct) s.write(common::binary::binary(common::binary::select_backend, '1'));
                s.write(bytes);  // a fault here is what this test looks for (run it sanitized)
            }
        }
    }
    EXPECT_GE(files, 45u);
}

}  // namespace
