// condrv --each: one picture per FILE in a folder, each the picture of that
// file drawn alone; a file that fails is one line and the others are drawn;
// outputs never land on their inputs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/art_files.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

// Runs the built condrv inside a scratch folder and judges it by its exit status, its error text
// and the files it leaves. No expected pictures are stored: the same program draws each file alone
// with the same options, and the bytes must match. Names given to write() and relative names in
// condrv()'s arguments both resolve against dir. Each run replaces err, so it must be checked
// before the next run.
class Each : public ::testing::Test {
protected:
    void SetUp() override {
        // write() opens files but makes no folders, so other/one.ans needs this one first.
        fs::create_directories(dir / "other");
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // condrv starts.
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    int condrv(const std::string& args) {
        return test_support::run_in(dir.string(), "'" BIN_DIR "/condrv' " + args, err);
    }
    std::string slurp(const fs::path& p) { return test_support::slurp(p.string()); }
    test_support::ScratchDir scratch{"condrv_each"};
    // Must stay declared after scratch, since members are initialised in declaration order.
    fs::path dir = scratch.path;
    std::string err;
};

TEST_F(Each, EveryFileIsItsOwnPictureAndAFailureIsOneLine) {
    // Ends with blinking red still set, which would colour a later picture if it carried over.
    write("one.ans", "\x1b[1;33;44mone\r\n\x1b[5;31mblink");
    write("two.ans", "\x1b[2J\x1b[10;10Htwo\x1b[s");
    write("other/one.ans", "\x1b[32mthe other one");  // the same name: drawn to one-2
    const host::CellImage im = test_support::sample_image(80, 5, 8, true, true);
    write("cells.xb", test_support::xbin_file(im, true));
    // Four letters and two bytes make the 6 bytes that the expected message counts.
    write("broken.xb", "XBIN\x1a\x50");
    for (const std::string format : {"png", "txt"}) {
        SCOPED_TRACE(format);
        const std::string as = format == "txt" ? "text" : format;
        // Without this the second round would count the first round's pictures too, 8 files
        // instead of 4.
        fs::remove_all(dir / "out");
        // The broken file stands mid-list, so the files after it show that the run goes on.
        EXPECT_EQ(condrv("--each -j 3 --rows auto --format " + as + " -o out one.ans two.ans broken.xb other/one.ans cells.xb"), 1);
        EXPECT_EQ(err,
                  "condrv: broken.xb: XBin: the header is cut short (6 bytes of 11)\n"
                  "condrv: 4 of 5 files drawn into out, 1 failed\n");
        const std::pair<const char*, const char*> drawn[] = {
            {"one.ans", "one"}, {"two.ans", "two"}, {"other/one.ans", "one-2"}, {"cells.xb", "cells"}};
        for (const auto& [file, name] : drawn) {
            // ASSERT, because a failed run could leave the previous file's picture in alone to be
            // compared.
            ASSERT_EQ(condrv("--rows auto --format " + as + " -o alone " + file), 0) << err;
            EXPECT_EQ(slurp(dir / "out" / (std::string(name) + "." + format)), slurp(dir / "alone")) << file;
        }
        EXPECT_FALSE(fs::exists(dir / "out" / ("broken." + format)));
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir / "out")) files += e.is_regular_file();
        EXPECT_EQ(files, 4u) << "no temporaries left";
    }
}

TEST_F(Each, AnOutputNeverReplacesItsInput) {
    write("art.ans", "\x1b[31mred");
    // The ansi format writes art.ans, so with the folder "." the output path is the input itself.
    EXPECT_EQ(condrv("--each --format ansi -o . art.ans"), 1);
    EXPECT_NE(err.find("art.ans: its picture ./art.ans would be written over it"), std::string::npos) << err;
    EXPECT_EQ(slurp(dir / "art.ans"), "\x1b[31mred");
}

TEST_F(Each, ItsCommandLineIsChecked) {
    write("art.ans", "x");
    write("file", "x");
    // Status 2 means the command line was refused; 1 means it was accepted but the work failed.
    const std::pair<const char*, int> cases[] = {
        {"--each art.ans", 2},                 // no folder
        {"--each -o out", 2},                  // no FILE
        {"--each -o out - ", 2},               // standard input
        {"-j 2 art.ans", 2},                   // -j without --each
        {"--each -j 0 -o out art.ans", 2},     // no worker
        {"--each -j 65 -o out art.ans", 2},
        {"--each --sample -o out art.ans", 2},
        {"--each -o file art.ans", 1},         // not a folder
    };
    for (const auto& [args, status] : cases) EXPECT_EQ(condrv(args), status) << args << ": " << err;
    EXPECT_EQ(condrv("--each -o new/ art.ans"), 0) << "a missing folder is made: " << err;
    // With no --format the output is text, hence the .txt name.
    EXPECT_TRUE(fs::exists(dir / "new" / "art.txt"));
}

TEST_F(Each, TheCorpusIsDrawnAsEachFileAlone) {
    const fs::path art = test_support::ansi_corpus_dir;
    if (!fs::exists(art / "MANIFEST.tsv")) GTEST_SKIP() << test_support::corpus_missing(art / "MANIFEST.tsv");
    std::string files;
    std::vector<fs::path> pieces;
    for (const auto& e : fs::directory_iterator(art)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".ans" && ext != ".ANS") continue;
        pieces.push_back(e.path());
        files += " '" + e.path().string() + "'";
    }
    ASSERT_EQ(condrv("--each --rows auto --format png -o out" + files), 0) << err;
    for (const fs::path& p : pieces) {
        ASSERT_EQ(condrv("--rows auto --format png -o alone.png '" + p.string() + "'"), 0) << err;
        // Looking up by stem relies on corpus stems being unique, as a repeated one would get a
        // suffix such as -2. Comparing inside EXPECT_TRUE keeps PNG bytes out of the failure
        // message.
        EXPECT_TRUE(slurp(dir / "out" / (p.stem().string() + ".png")) == slurp(dir / "alone.png")) << p;
    }
}

}  // namespace
