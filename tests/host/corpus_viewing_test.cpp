// The whole ANSI art corpus through the condrv program, as a user views it:
// every file shown as text and as a PNG picture on a screen tall enough for
// it, the record after the end-of-file byte left out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/host/decoded_png.h"

namespace {

namespace fs = std::filesystem;

const fs::path art_dir = fs::path(SHARED_DIR) / "corpus/ansi";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Offset of each file's first 1Ah byte as the corpus manifest gives it (-1: none).
std::map<std::string, long> eof_offsets() {
    std::map<std::string, long> out;
    std::ifstream in(art_dir / "MANIFEST.tsv");
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
        if (header.empty()) {
            header = f;
            continue;
        }
        for (size_t i = 0; i < header.size() && i < f.size(); ++i)
            if (header[i] == "eof_offset") out[f[0]] = std::stol(f[i]);
    }
    return out;
}

class CorpusViewing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(art_dir / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << art_dir;
        dir = fs::temp_directory_path() / ("corpus_viewing_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs condrv (with a deadline); returns its exit status.
    int condrv(const std::string& args, const fs::path& out) {
        std::string cmd = "timeout 60 '" BIN_DIR "/condrv' " + args + " > '" + out.string() + "' 2> '" +
                          (dir / "stderr").string() + "'";
        int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir;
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
        ASSERT_EQ(condrv("--rows 255 --format png --blink bright -o " + quoted(png) + " " + quoted(e.path()),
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

}  // namespace
