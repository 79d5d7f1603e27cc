// A gallery opened in headless Chromium from the local disk, as a reader
// opens it: the index shows every thumbnail (none broken), and each link
// opens its piece's page. Skips with one line when no Chromium is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/art_files.h"
#include "tests/support/browser.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

class GalleryBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        browser = test_support::find_browser();
        if (browser.empty()) GTEST_SKIP() << "no Chromium installed (scripts/setup-browser.sh installs one)";
    }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    // The document Chromium has once the page has loaded (images included).
    std::string dom_of(const fs::path& page) {
        const fs::path profile = dir / "profile";
        fs::remove_all(profile);
        return test_support::output_of("timeout 90 " + q(browser) +
                                       " --headless --disable-gpu --no-first-run --disable-background-networking"
                                       " --disable-component-update --disable-sync"
                                       " --user-data-dir=" + q(profile) + (::geteuid() == 0 ? " --no-sandbox" : "") +
                                       " --dump-dom " + q("file://" + page.string()) + " 2> " + q(dir / "browser.log"));
    }
    std::string browser;
    test_support::ScratchDir scratch{"gallery_browser"};
    fs::path dir = scratch.path;
};

TEST_F(GalleryBrowser, EveryThumbnailShowsAndEveryLinkOpensItsPage) {
    std::vector<test_support::ZipEntry> entries = {
        {"one.ans", "\x1b[1;33;44mone"},
        {"two/cells.xb", test_support::xbin_file(test_support::sample_image(80, 6, 8, true, true), true)},
        {"notes.txt", "no art here"},
    };
    // Corpus pieces too, when the corpus is there.
    for (const char* name : {"dead.ans", "rad2m-maxtronics.ans"}) {
        const fs::path p = test_support::ansi_corpus_dir / name;
        if (fs::exists(p)) entries.push_back({std::string("corpus/") + name, test_support::slurp(p.string())});
    }
    ASSERT_TRUE(test_support::write_zip((dir / "pack.zip").string(), entries));
    ASSERT_EQ(test_support::run("timeout 60 '" BIN_DIR "/condrv' --gallery " + q(dir / "pack.zip") + " -o " +
                                q(dir / "out") + " 2> " + q(dir / "err")),
              0)
        << test_support::slurp((dir / "err").string());
    // A copy of the index with a script that writes, once everything has loaded,
    // each image as loaded or broken, and the pages its links lead to.
    std::string index = test_support::slurp((dir / "out/index.html").string());
    const size_t end = index.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    index.insert(end,
                 "<script>addEventListener('load', () => { const o = document.createElement('output'); o.id = 'seen';"
                 "o.textContent = Array.from(document.images).map(i => (i.complete && i.naturalWidth > 0 ? 'shown ' : "
                 "'broken ') + i.getAttribute('src')).join(' ') + ' | ' + Array.from(document.links).map(a => "
                 "a.getAttribute('href')).join(' '); document.body.append(o); });</script>");
    std::ofstream(dir / "out/probe.html", std::ios::binary) << index;
    const std::string dom = dom_of(dir / "out/probe.html");
    const size_t at = dom.find("<output id=\"seen\">");
    ASSERT_NE(at, std::string::npos) << test_support::slurp((dir / "browser.log").string());
    const std::string seen = dom.substr(at + 18, dom.find("</output>", at) - at - 18);
    EXPECT_EQ(seen.find("broken"), std::string::npos) << seen;
    const size_t pieces = entries.size() - 1;  // notes.txt is not art
    size_t shown = 0;
    for (size_t p = seen.find("shown "); p != std::string::npos; p = seen.find("shown ", p + 1)) ++shown;
    EXPECT_EQ(shown, pieces) << seen;
    // Every link opens a page of the screen: its <pre> is there once it has loaded.
    std::istringstream links(seen.substr(seen.find(" | ") + 3));
    size_t opened = 0;
    for (std::string href; links >> href;) {
        ASSERT_EQ(href.find('/'), std::string::npos) << "a link out of the folder: " << href;
        const std::string page = dom_of(dir / "out" / href);
        EXPECT_NE(page.find("<pre>"), std::string::npos) << href;
        ++opened;
    }
    EXPECT_EQ(opened, pieces);
}

}  // namespace
