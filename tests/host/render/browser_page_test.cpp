// condrv's web pages in a real browser: headless Chromium takes a screenshot
// of each page at its natural size, which must be the PNG picture of the same
// input pixel for pixel; and the page's text, selected and copied as a reader
// would, must be the text of the screen. Skipped when no Chromium is
// installed (scripts/setup-browser.sh installs one); the corpus cases skip
// when the corpus is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/text/cp437.h"
#include "tests/host/render/decoded_png.h"
#include "tests/support/browser.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

// Every glyph in a spread of colour pairs, one cell at a time through the fill
// command of the binary command set (a 1x1 rectangle of character, foreground
// and background), on as many rows as asked: cell i holds character i mod 256
// in attribute (i + 37 * (i / 256)) mod 256, so 255 rows show each character
// in 80 attributes and every attribute in 80 characters, blink bit included.
std::string every_glyph_stream(unsigned rows) {
    std::string s = "\x1b[1\xEB";  // binary mode
    for (unsigned i = 0; i < rows * 80; ++i) {
        unsigned ch = i % 256, attr = (i + 37 * (i / 256)) % 256;
        s += "\x1b[\xE5";
        s += char(0x21 + i % 80);
        s += char(0x21 + i / 80);
        s += "\x21\x21";
        s += char(ch);
        s += char(0x20 + (attr & 15));
        s += char(0x20 + (attr >> 4));
    }
    return s + "\x1b[2\xEB";
}

class BrowserPage : public ::testing::Test {
protected:
    void SetUp() override {
        browser = test_support::find_browser();
        if (browser.empty()) GTEST_SKIP() << "no Chromium installed (scripts/setup-browser.sh installs one)";
    }

    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

    // Runs condrv with the arguments; its standard output goes to out.
    void condrv(const std::string& args, const fs::path& out) {
        std::string cmd = "timeout 60 '" BIN_DIR "/condrv' " + args + " > " + q(out) + " 2> " + q(dir / "err");
        ASSERT_EQ(test_support::run(cmd), 0) << args << ": " << slurp((dir / "err").string());
    }

    // The browser on one page with the flags a closed machine needs; a fresh profile every time.
    std::string chromium(const fs::path& page, const std::string& flags, bool still = true) {
        fs::path profile = dir / "profile";
        fs::remove_all(profile);
        return test_support::output_of(test_support::browser_command(
            browser, profile.string(), page.string(), (still ? "--force-prefers-reduced-motion " : "") + flags,
            (dir / "browser.log").string()));
    }

    // A screenshot of the page in a window of the picture's size, against the picture.
    void same_pixels(const std::string& inputs, const std::string& what) {
        fs::path png = dir / "screen.png", html = dir / "screen.html", shot = dir / "shot.png";
        condrv("--format png -o " + q(png) + " " + inputs, dir / "out");
        condrv("--format html -o " + q(html) + " " + inputs, dir / "out");
        DecodedPng picture = decode_png(slurp(png.string()));
        ASSERT_GT(picture.width, 0u) << what;
        fs::remove(shot);
        chromium(html, "--window-size=" + std::to_string(picture.width) + "," + std::to_string(picture.height) +
                           " --screenshot=" + q(shot));
        DecodedPng seen = decode_png(slurp(shot.string()));
        ASSERT_EQ(seen.width, picture.width) << what << ": no screenshot? " << slurp((dir / "browser.log").string());
        ASSERT_EQ(seen.height, picture.height) << what;
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < seen.rgb.size(); i += 3)
            if (!std::equal(&seen.rgb[i], &seen.rgb[i] + 3, &picture.rgb[i]) && differ++ == 0) first = i / 3;
        EXPECT_EQ(differ, 0u) << what << ": first at x " << first % picture.width << ", y " << first / picture.width;
    }

    // The page's text as the browser copies it (the whole screen selected),
    // against condrv's text of the same input. Chromium runs a copy of the page
    // with a script added that writes the selection's code points into the
    // document it then dumps.
    void same_text(const std::string& inputs, const std::string& what) {
        fs::path text = dir / "screen.txt", html = dir / "screen.html", probe = dir / "probe.html";
        condrv("--format text " + inputs, text);
        condrv("--format html -o " + q(html) + " " + inputs, dir / "out");
        std::string page = slurp(html.string());
        size_t end = page.rfind("</body>");
        ASSERT_NE(end, std::string::npos);
        page.insert(end,
                    "<script>const s = getSelection(); s.selectAllChildren(document.querySelector('pre'));"
                    "const o = document.createElement('output'); o.id = 'copied';"
                    "o.textContent = Array.from(s.toString()).map(c => c.codePointAt(0).toString(16)).join(' ');"
                    "document.body.append(o);</script>");
        std::ofstream(probe, std::ios::binary) << page;
        std::string dom = chromium(probe, "--dump-dom");
        size_t at = dom.find("<output id=\"copied\">");
        ASSERT_NE(at, std::string::npos) << what << ": " << slurp((dir / "browser.log").string());
        std::istringstream codes(dom.substr(at + 20, dom.find("</output>", at) - at - 20));
        std::string copied;
        for (std::string hex; codes >> hex;) copied += host::utf8_of(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        // The screen's text ends each row with a newline; a selection ends at
        // its last character, so blank rows at the bottom are not in it.
        std::string expected = slurp(text.string());
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        while (!copied.empty() && copied.back() == '\n') copied.pop_back();
        EXPECT_EQ(copied, expected) << what;
    }

    fs::path fixture(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    std::string browser;
    test_support::ScratchDir scratch{"browser_page"};
    fs::path dir = scratch.path;
};

TEST_F(BrowserPage, SampleAndDemoScreenShowThePicturesPixels) {
    same_pixels("--sample", "sample");
    same_pixels("--sample --cursor --blink bright", "sample, cursor, bright backgrounds");
    fs::path frame = dir / "demo.frame";
    ASSERT_EQ(test_support::run("timeout 30 '" BIN_DIR "/serdemo' --frame --clock 12:00:00 --keys "
                                "'Hello from the keyboard!\\r\\e[A\\t\\e[B\\e[C' > " + q(frame)),
              0);
    same_pixels("--raw --cursor " + q(frame), "demo screen");
}

TEST_F(BrowserPage, EveryGlyphInManyColoursShowsThePicturesPixels) {
    fs::path all = fixture("glyphs.bin", every_glyph_stream(32));  // 1Ah among them: --raw
    for (const char* blink : {"blink", "steady", "bright"})
        same_pixels(std::string("--raw --rows 32 --blink ") + blink + " " + q(all), std::string("every glyph, ") + blink);
}

TEST_F(BrowserPage, NinePixelCellsFontsAndScalesShowThePicturesPixels) {
    fs::path all = fixture("glyphs.bin", every_glyph_stream(8));
    same_pixels("--raw --rows 8 --cell-width 9 " + q(all), "every glyph, 9-pixel cells");
    same_pixels("--raw --rows 8 --scale 2 --cursor " + q(all), "every glyph, scale 2");
    same_pixels("--raw --rows 8 --font /usr/share/consolefonts/cp850-8x8.psf.gz " + q(all), "every glyph, 8 rows");
}

TEST_F(BrowserPage, CopiedTextIsTheScreensText) {
    same_text("--sample", "sample");
    fs::path all = fixture("glyphs.bin", every_glyph_stream(32));
    same_text("--raw --rows 32 " + q(all), "every glyph");
}

TEST_F(BrowserPage, BlinkingCellsAndTheCursorBlink) {
    // Five blinking cells, then the cursor at column 8. The page blinks in
    // ticks of 133 ms: after its third tick both the characters and the cursor
    // are off, and those pixels, and only those, show the background where the
    // picture has them lit.
    //
    // Chromium's virtual time keeps the ticks in step only until its budget
    // is spent; the screenshot is taken after that, and on a loaded machine
    // the page's timer goes on ticking meanwhile (any phase could be shot).
    // So a copy of the page gets a script that watches the screen's classes
    // and, once the page's own timer has put both off, stops the page's
    // timers: what is shot is the third tick however late the shot is.
    fs::path art = fixture("blink.ans", "\x1b[5;31mBLINK\x1b[0m ok");
    fs::path png = dir / "screen.png", html = dir / "screen.html", probe = dir / "probe.html", shot = dir / "shot.png";
    condrv("--cursor --format png -o " + q(png) + " " + q(art), dir / "out");
    condrv("--cursor --format html -o " + q(html) + " " + q(art), dir / "out");
    std::string page = slurp(html.string());
    size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    page.insert(end,
                "<script>(function(){var s=document.getElementById('screen');"
                "new MutationObserver(function(){"
                "if(!s.classList.contains('hide')||!s.classList.contains('off'))return;"
                "var last=setTimeout(function(){},0);for(var i=0;i<=last;++i)clearInterval(i);"
                "}).observe(s,{attributes:true,attributeFilter:['class']})})()</script>");
    std::ofstream(probe, std::ios::binary) << page;
    chromium(probe, "--window-size=640,400 --virtual-time-budget=2000 --screenshot=" + q(shot), false);
    DecodedPng picture = decode_png(slurp(png.string())), seen = decode_png(slurp(shot.string()));
    ASSERT_EQ(seen.width, 640u) << slurp((dir / "browser.log").string());
    ASSERT_EQ(seen.height, 400u);
    unsigned text_off = 0, cursor_off = 0, elsewhere = 0;
    for (unsigned y = 0; y < 400; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            if (seen.at(x, y) == picture.at(x, y)) continue;
            bool in_text = y < 16 && x < 5 * 8, in_cursor = y >= 13 && y < 15 && x >= 8 * 8 && x < 9 * 8;
            (in_text ? text_off : in_cursor ? cursor_off : elsewhere) += 1;
            EXPECT_EQ(seen.at(x, y), host::pc_palette[0]) << x << "," << y;
        }
    EXPECT_GT(text_off, 0u);
    EXPECT_EQ(cursor_off, 16u);
    EXPECT_EQ(elsewhere, 0u);
}

TEST_F(BrowserPage, CorpusArtShowsThePicturesPixelsAndText) {
    const fs::path art = test_support::ansi_corpus_dir;
    if (!fs::exists(art / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << art;
    // iCE colours from the record, heavy blink, a tall piece, cursor movement, control-byte glyphs.
    for (const char* name : {"dead.ans", "xibalba1.ans", "rad2m-maxtronics.ans", "20fobmain.ans", "ANSINUL.ANS",
                             "kia3a.ans", "us-path.ans"}) {
        same_pixels("--rows auto " + q(art / name), name);
        same_text("--rows auto " + q(art / name), name);
    }
}

}  // namespace
