// condrv --gallery on art packs made here: every piece a picture (the one
// condrv draws of that file alone) and a page, an index in the order the
// pack's description gives with each piece's record, files that are not art
// listed; hostile packs (names that climb out, absolute names, control
// bytes, a bomb, too many entries) refused or made safe, nothing written
// outside the folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/art_files.h"
#include "tests/support/sauce_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

class Gallery : public ::testing::Test {
protected:
    void SetUp() override {
        // The run's folder is inside a parent of its own, so that a write outside it would be seen.
        fs::create_directories(dir);
    }
    int condrv(const std::string& args) {
        return test_support::run_in(dir.string(), "'" BIN_DIR "/condrv' " + args, err);
    }
    std::string slurp(const fs::path& p) { return test_support::slurp(p.string()); }
    // Every path under top, but the pack and what the run itself keeps (its standard output and error).
    std::set<std::string> everything() {
        std::set<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(top)) all.insert(fs::relative(e.path(), top).string());
        return all;
    }
    test_support::ScratchDir scratch{"condrv_gallery"};
    fs::path top = scratch.path, dir = top / "work";
    std::string err;
};

std::string record(const std::string& title, const std::string& author, const std::string& date) {
    test_support::SauceFields f;
    f.title = title;
    f.author = author;
    f.group = "kit";
    f.date = date;
    return test_support::sauce_tail(f);
}

std::string untitled(std::string page) {
    const size_t from = page.find("<title>"), to = page.find("</title>");
    if (from != std::string::npos && to != std::string::npos) page.erase(from, to - from);
    return page;
}

std::vector<test_support::ZipEntry> pack_entries() {
    const host::CellImage im = test_support::sample_image(80, 4, 16, true, true);
    return {
        {"first.ans", "\x1b[1;31mfirst piece" + record("The First", "ann", "19960715")},
        {"docs/readme.txt", "Just words, no sequences.\r\n"},
        {"PROG.EXE", "MZ\x90\x00 not art"},
        {"art/", "", true},
        {"art/second.xb", test_support::xbin_file(im, true)},
        {"art/third.txt", "\x1b[44;37mANSI in a .txt"},
        {"empty.ans", ""},
        {"FILE_ID.DIZ", "A pack of the kit.\r\nthird.txt first, then SECOND.XB, then first.ans\r\n"},
    };
}

TEST_F(Gallery, EveryPieceIsAPictureAndAPageInTheDescriptionsOrder) {
    ASSERT_TRUE(test_support::write_zip((dir / "pack.zip").string(), pack_entries()));
    ASSERT_EQ(condrv("--gallery pack.zip -o out"), 0) << err;
    EXPECT_EQ(err, "condrv: 3 pieces drawn into out/index.html, 4 not art\n");
    // Each picture is the one of that file alone.
    for (const auto& e : pack_entries()) std::ofstream(dir / fs::path(e.name).filename(), std::ios::binary) << e.bytes;
    const std::pair<const char*, const char*> pieces[] = {
        {"first.ans", "first"}, {"second.xb", "art_second"}, {"third.txt", "art_third"}};
    for (const auto& [file, name] : pieces) {
        ASSERT_EQ(condrv("--rows auto --format png -o alone.png " + std::string(file)), 0) << err;
        EXPECT_TRUE(slurp(dir / "out" / (std::string(name) + ".png")) == slurp(dir / "alone.png")) << file;
        ASSERT_EQ(condrv("--rows auto --format html -o alone.html " + std::string(file)), 0) << err;
        // The same page, but for its title: the piece's name in the pack.
        EXPECT_TRUE(untitled(slurp(dir / "out" / (std::string(name) + ".html"))) == untitled(slurp(dir / "alone.html")))
            << file;
    }
    const std::string index = slurp(dir / "out" / "index.html");
    const size_t third = index.find("href=\"art_third.html\""), second = index.find("href=\"art_second.html\""),
                 first = index.find("href=\"first.html\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(third, second);
    EXPECT_LT(second, first);
    EXPECT_NE(index.find("<div class=title>The First</div>"), std::string::npos);
    EXPECT_NE(index.find("<div class=by>ann / kit</div><div class=date>1996-07-15</div>"), std::string::npos);
    EXPECT_NE(index.find("<div class=date>2023-11-14</div>"), std::string::npos) << "the entry's date without a record";
    for (const char* skipped : {"docs/readme.txt: text without ANSI sequences", "PROG.EXE: an executable",
                                "empty.ans: empty", "FILE_ID.DIZ: the pack&#39;s description"})
        EXPECT_NE(index.find(skipped), std::string::npos) << skipped;
    // A folder of the same files gives the same pictures.
    fs::create_directories(dir / "folder");
    for (const auto& e : pack_entries()) {
        if (e.directory) continue;
        fs::create_directories((dir / "folder" / e.name).parent_path());
        std::ofstream(dir / "folder" / e.name, std::ios::binary) << e.bytes;
    }
    fs::create_symlink("/etc/hostname", dir / "folder" / "link.ans");  // not followed
    ASSERT_EQ(condrv("--gallery folder -o folder/gallery"), 0) << err;  // the gallery inside the pack is left out of it
    for (const auto& [file, name] : pieces)
        EXPECT_TRUE(slurp(dir / "folder/gallery" / (std::string(name) + ".png")) == slurp(dir / "out" / (std::string(name) + ".png"))) << file;
    EXPECT_EQ(err, "condrv: 3 pieces drawn into folder/gallery/index.html, 5 not art\n");
    EXPECT_NE(slurp(dir / "folder/gallery/index.html").find("link.ans: not a regular file (links are not followed)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "folder/gallery/link.png"));
}

TEST_F(Gallery, HostileNamesAreMadeSafeAndNothingIsWrittenOutsideTheFolder) {
    const std::string art = "\x1b[32mgreen";
    ASSERT_TRUE(test_support::write_zip((dir / "hostile.zip").string(),
                                        {{"../escaped.ans", art},
                                         {"../../../../../../tmp/condrv_gallery_abs.ans", art},
                                         {"/tmp/condrv_gallery_abs2.ans", art},
                                         {"a/../../up.ans", art},
                                         {"ctl\x1b[31m\x07.ans", art},
                                         {"index.ans", art},
                                         {"INDEX.ANS", art},
                                         {"..", art},
                                         {std::string(300, 'n') + ".ans", art}}));
    const std::set<std::string> before = everything();
    ASSERT_EQ(condrv("--gallery hostile.zip -o out"), 0) << err;
    std::set<std::string> made;
    for (const std::string& p : everything())
        if (!before.count(p)) made.insert(p);
    for (const std::string& p : made)
        if (p != "work/stdout" && p != "work/stderr") {
            EXPECT_EQ(p.rfind("work/out", 0), 0u) << p << " is outside the gallery";
        }
    EXPECT_FALSE(fs::exists("/tmp/condrv_gallery_abs.ans"));
    EXPECT_FALSE(fs::exists("/tmp/condrv_gallery_abs2.ans"));
    for (const char* name : {"escaped", "tmp_condrv_gallery_abs", "tmp_condrv_gallery_abs2", "a_up", "ctl__31m_",
                             "index-2", "INDEX-3", "piece"})
        EXPECT_TRUE(fs::exists(dir / "out" / (std::string(name) + ".png"))) << name;
    EXPECT_TRUE(fs::exists(dir / "out" / (std::string(80, 'n') + ".png")));
    const std::string index = slurp(dir / "out" / "index.html");
    EXPECT_EQ(index.find('\x1b'), std::string::npos) << "control bytes are shown escaped";
    EXPECT_NE(index.find("ctl\\x1b[31m\\x07.ans"), std::string::npos);
}

TEST_F(Gallery, BombsAreStopped) {
    // Ten thousand empty entries are only files that are not art.
    std::vector<test_support::ZipEntry> empties;
    for (int i = 0; i < 10000; ++i) empties.push_back({"e" + std::to_string(i) + ".ans", ""});
    ASSERT_TRUE(test_support::write_zip((dir / "empties.zip").string(), empties, false));
    ASSERT_EQ(condrv("--gallery empties.zip -o empties"), 0) << err;
    EXPECT_EQ(err, "condrv: 0 pieces drawn into empties/index.html, 10000 not art\n");
    // More entries than a pack may have.
    empties.resize(100001, {"x.ans", ""});
    ASSERT_TRUE(test_support::write_zip((dir / "many.zip").string(), empties, false));
    EXPECT_EQ(condrv("--gallery many.zip -o many"), 1);
    EXPECT_EQ(err, "condrv: many.zip: stopped: it has more than 100000 entries (a ZIP bomb?); no index written\n");
    EXPECT_FALSE(fs::exists(dir / "many" / "index.html"));
    // 64 MB of zeros in one entry: deflate packs it more than 1000 to 1.
    ASSERT_TRUE(test_support::write_zip((dir / "bomb.zip").string(),
                                        {{"a.ans", "\x1b[31mfine"}, {"zeros.ans", std::string(64 << 20, '\0')}}));
    ASSERT_LT(fs::file_size(dir / "bomb.zip") * 1000, uint64_t{64} << 20) << "the fixture is not a bomb";
    EXPECT_EQ(condrv("--gallery bomb.zip -o bomb"), 1);
    EXPECT_EQ(err, "condrv: bomb.zip: stopped: it unpacks to more than 1000 times its size (a ZIP bomb?); no index written\n");
}

TEST_F(Gallery, ItsCommandLineIsChecked) {
    std::ofstream(dir / "art.ans") << "x";
    const std::pair<const char*, int> cases[] = {
        {"--gallery art.ans", 2},                    // no folder
        {"--gallery pack.zip -o out art.ans", 2},    // FILEs too
        {"--gallery pack.zip --each -o out", 2},
        {"--gallery pack.zip --format png -o out", 2},
        {"--gallery missing.zip -o out", 1},
        {"--gallery art.ans -o out", 1},             // not an archive
    };
    for (const auto& [args, status] : cases) EXPECT_EQ(condrv(args), status) << args << ": " << err;
    EXPECT_NE(err.find("cannot read art.ans"), std::string::npos) << err;
}

}  // namespace
