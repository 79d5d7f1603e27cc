// condrv's playing pages in a real browser: opened with a budget of virtual
// time t, the page shows pixel for pixel the PNG picture of the bytes of the
// stream that t allows at the page's speed; played to its end, the page's
// copied text is the screen's text; without scripts, or with reduced motion
// asked for, it shows the final screen. Skipped when no Chromium is
// installed; the corpus case skips when the corpus is absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/condrv/stream/timed_frames.h"
#include "host/text/cp437.h"
#include "tests/host/render/decoded_png.h"
#include "tests/support/browser.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/shell.h"
#include "tests/support/streams.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

constexpr unsigned baud = 2400;

class StreamPageInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        browser = test_support::find_browser();
        if (browser.empty()) GTEST_SKIP() << "no Chromium installed (scripts/setup-browser.sh installs one)";
        dir = fs::temp_directory_path() / ("stream_page_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

    void condrv(const std::string& args) {
        std::string cmd = "timeout 60 '" BIN_DIR "/condrv' " + args + " 2> " + q(dir / "err");
        ASSERT_EQ(test_support::run(cmd), 0) << args << ": " << slurp((dir / "err").string());
    }

    std::string chromium(const std::string& page, const std::string& flags) {
        fs::remove_all(dir / "profile");
        return test_support::output_of(test_support::browser_command(browser, (dir / "profile").string(), page,
                                                                     flags, (dir / "browser.log").string()));
    }

    fs::path fixture(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // The picture of the first n bytes of the stream.
    DecodedPng picture_of(const std::string& stream, size_t n) {
        fs::path prefix = fixture("prefix.bin", stream.substr(0, n)), png = dir / "prefix.png";
        condrv("--raw --blink steady --format png -o " + q(png) + " " + q(prefix));
        return decode_png(slurp(png.string()));
    }

    // A screenshot of the page after budget_ms of virtual time.
    DecodedPng shot_of(const std::string& page, const DecodedPng& like, unsigned budget_ms, const std::string& flags = "") {
        fs::path shot = dir / "shot.png";
        fs::remove(shot);
        chromium(page, flags + " --window-size=" + std::to_string(like.width) + "," + std::to_string(like.height) +
                           " --virtual-time-budget=" + std::to_string(budget_ms) + " --screenshot=" + q(shot));
        return decode_png(slurp(shot.string()));
    }

    static size_t differing(const DecodedPng& a, const DecodedPng& b) {
        if (a.width != b.width || a.height != b.height) return SIZE_MAX;
        size_t n = 0;
        for (size_t i = 0; i < a.rgb.size(); i += 3) n += !std::equal(&a.rgb[i], &a.rgb[i] + 3, &b.rgb[i]);
        return n;
    }

    // The stream (already cut where condrv stops reading it) played: at the
    // start, a third, two thirds and past the end, the screen of the bytes
    // that time allows (3 ms into a frame: the page starts its clock a moment
    // after the browser's starts, and the browser takes its screenshot a
    // moment after the budget); past the end, the copied text is the
    // screen's; reduced motion and no scripts show the final screen.
    void plays(const std::string& stream, const std::string& what) {
        fs::path input = fixture("stream.bin", stream), page = dir / "page.html";
        condrv("--raw --blink steady --baud " + std::to_string(baud) + " --format html -o " + q(page) + " " + q(input));
        const uint64_t last = host::frame_reaching(stream.size(), baud);
        auto prefix = [&](uint64_t k) { return std::min<uint64_t>(stream.size(), host::bytes_at_frame(k, baud)); };
        for (uint64_t k : {uint64_t{0}, last / 3, 2 * last / 3, last + 15}) {
            const size_t n = prefix(k);
            DecodedPng expected = picture_of(stream, n);
            ASSERT_GT(expected.width, 0u);
            // Opened at the moment: exactly the screen of the bytes it allows.
            char moment[32];  // the middle of the frame
            std::snprintf(moment, sizeof moment, "%.4f", (k + 0.5) / 30);
            DecodedPng at = shot_of(page.string() + "#t=" + std::string(moment), expected, 200);
            ASSERT_EQ(at.width, expected.width) << what << ": no screenshot? " << slurp((dir / "browser.log").string());
            EXPECT_EQ(differing(at, expected), 0u) << what << ": at #t=" << moment << ", frame " << k << " of " << last;
            // Played for that long in the browser's virtual time (at the start
            // long enough for the page to load): the same screen, or one of
            // the frames a moment after or before it, as the browser starts
            // the page's clock and takes its screenshot each some tens of
            // milliseconds (up to about 100) away from the budget.
            const uint64_t budget = std::max<uint64_t>(k * 1000 / 30 + 3, 200), kb = budget * 30 / 1000;
            DecodedPng played = shot_of(stopped_at(page, budget).string(), expected, static_cast<unsigned>(budget));
            bool near = differing(played, kb == k ? expected : picture_of(stream, prefix(kb))) == 0;
            for (uint64_t d = 1; d <= 4 && !near; ++d)
                near = differing(played, picture_of(stream, prefix(kb + d))) == 0 ||
                       (kb >= d && differing(played, picture_of(stream, prefix(kb - d))) == 0);
            EXPECT_TRUE(near) << what << ": played for " << budget << " ms (frame " << kb << " of " << last
                              << "), no frame near it shown";
        }
        DecodedPng final_screen = picture_of(stream, stream.size());
        EXPECT_EQ(differing(shot_of(page.string(), final_screen, 100, "--force-prefers-reduced-motion"), final_screen), 0u)
            << what << ", reduced motion";
        EXPECT_EQ(differing(shot_of(without_scripts(page).string(), final_screen, 100), final_screen), 0u)
            << what << ", no scripts";
        copied_text_at_end(page, input, (last + 15) * 1000 / 30, what);
    }

    // A copy of the page whose timers all stop ms after it starts, so that it
    // shows the frame of that moment however late the screenshot is taken
    // (the browser's virtual time runs only to the budget; after it the page
    // plays on in real time, which on a loaded machine is far past it).
    fs::path stopped_at(const fs::path& page, uint64_t ms) {
        std::string html = slurp(page.string());
        size_t end = html.rfind("</body>");
        if (end == std::string::npos) return page;
        html.insert(end, "<script>setTimeout(function(){var last=setTimeout(function(){},0);"
                         "for(var i=0;i<=last;++i)clearTimeout(i);}," + std::to_string(ms) + ");</script>");
        return fixture("stopped.html", html);
    }

    // A copy of the page as a browser without scripts has it: every script element left out.
    fs::path without_scripts(const fs::path& page) {
        std::string html = slurp(page.string());
        for (size_t at; (at = html.find("<script")) != std::string::npos;) {
            size_t end = html.find("</script>", at);
            if (end == std::string::npos) break;
            html.erase(at, end + 9 - at);
        }
        return fixture("still.html", html);
    }

    // The text of the page played to its end, selected and copied as a reader would, against condrv's text.
    void copied_text_at_end(const fs::path& page, const fs::path& input, uint64_t end_ms, const std::string& what) {
        std::string html = slurp(page.string());
        size_t end = html.rfind("</body>");
        ASSERT_NE(end, std::string::npos);
        html.insert(end, "<script>setTimeout(function(){const s = getSelection(); s.selectAllChildren(document.querySelector('pre'));"
                         "const o = document.createElement('output'); o.id = 'copied';"
                         "o.textContent = Array.from(s.toString()).map(c => c.codePointAt(0).toString(16)).join(' ');"
                         "document.body.append(o);}, " + std::to_string(end_ms) + ");</script>");
        fs::path probe = fixture("probe.html", html);
        std::string dom = chromium(probe.string(), "--virtual-time-budget=" + std::to_string(end_ms + 1000) + " --dump-dom");
        size_t at = dom.find("<output id=\"copied\">");
        ASSERT_NE(at, std::string::npos) << what << ": " << slurp((dir / "browser.log").string());
        std::istringstream codes(dom.substr(at + 20, dom.find("</output>", at) - at - 20));
        std::string copied;
        for (std::string hex; codes >> hex;) copied += host::utf8_of(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        std::string expected = test_support::output_of("'" BIN_DIR "/condrv' --raw --format text " + q(input));
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        while (!copied.empty() && copied.back() == '\n') copied.pop_back();
        EXPECT_EQ(copied, expected) << what;
    }

    std::string browser;
    fs::path dir;
};

TEST_F(StreamPageInBrowser, AGeneratedStreamShowsThePrefixItsTimeAllows) {
    // ANSI-art-like rows (colours every few glyphs, blink bits), scrolling past the 25 rows.
    plays(test_support::make_stream(test_support::Workload::art, 4000), "art stream");
}

TEST_F(StreamPageInBrowser, ACorpusPieceShowsThePrefixItsTimeAllows) {
    const fs::path art = test_support::ansi_corpus_dir / "twinkle.ans";
    if (!fs::exists(art)) GTEST_SKIP() << test_support::corpus_missing(art);
    std::string bytes = slurp(art.string());
    plays(bytes.substr(0, bytes.find('\x1a')), "twinkle.ans");  // what condrv shows: up to the end-of-file byte
}

}  // namespace
