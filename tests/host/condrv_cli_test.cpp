// The condrv program as a user runs it: files read the way DOS TYPE reads them,
// one-line errors with their exit statuses, and output files that are either
// written whole or left alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the shell was ended by a signal, a value no real exit status (0 to 255) can
    // equal.
    int status = -1;
    std::string out, err;
};

// Gives an empty string for a file that cannot be opened, the same as for an empty one; the
// named-pipe test relies on this while it polls for output.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CondrvProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() / ("condrv_cli_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path file(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        // The stream is a temporary, so it is closed and its bytes are flushed at the end of this
        // statement, before any condrv run opens the file.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs condrv with the arguments (a shell word list) and standard input; every run has a deadline.
    Outcome condrv(const std::string& args, const std::string& input = "") {
        // The next run overwrites these three files, so the results are copied into the Outcome
        // before returning.
        fs::path in = file("stdin", input), out = dir / "stdout", err = dir / "stderr";
        // Running inside the directory lets tests pass bare names such as missing.ans, which then
        // appear unchanged in the expected messages. The arguments go in unquoted, so a caller
        // must quote a path that may hold spaces.
        std::string cmd = "cd '" + dir.string() + "' && timeout 30 '" BIN_DIR "/condrv' " + args + " < '" +
                          in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
        int raw = std::system(cmd.c_str());
        Outcome r;
        // std::system returns a wait status, not an exit code, so it has to be decoded first.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    fs::path dir;
};

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST_F(CondrvProgram, FilesAndStandardInputEndAtTheEndOfFileByte) {
    std::string art = "art\r\n\x1a\r\nSAUCE00 title";
    fs::path f = file("a.ans", art);
    Outcome r = condrv("'" + f.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 5), "art\n\n");
    EXPECT_EQ(r.out.find("SAUCE"), std::string::npos);
    // Without a file name the same bytes come through standard input and must give the same text.
    Outcome piped = condrv("", art);
    EXPECT_EQ(piped.out, r.out);
    // --raw feeds it all: the 1Ah byte is drawn as its glyph (a right arrow) and the record follows.
    Outcome raw = condrv("--raw '" + f.string() + "'");
    EXPECT_EQ(raw.status, 0);
    // The lengths are those of the three pieces: "art" and its newline are 4 bytes, the arrow is 3
    // bytes of UTF-8 plus a newline, and "SAUCE00 title" is 13.
    EXPECT_EQ(raw.out.substr(0, 4 + 4 + 13), "art\n\xe2\x86\x92\nSAUCE00 title");
    // Each file ends at its own end-of-file byte, as TYPE shows one file after another.
    fs::path g = file("b.ans", "second\x1ahidden");
    // The first file's "\r\n" leaves the cursor at the start of the second row, so "second" lands
    // there: 4 + 7 = 11 bytes to compare.
    Outcome both = condrv("'" + f.string() + "' '" + g.string() + "'");
    EXPECT_EQ(both.out.substr(0, 11), "art\nsecond\n");
    EXPECT_EQ(both.out.find("hidden"), std::string::npos);
}

TEST_F(CondrvProgram, ErrorsAreOneLineWithTheirStatus) {
    // This file has to exist, so that its case fails on the contents and not on opening, as
    // none.psf does.
    file("text.psf", "not a font");
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--rows 0", 2, "condrv: --rows: Value 0 not in range 1 to 255 (see condrv --help)"},
        {"--format bmp", 2, "condrv: --format: bmp not in {text,ansi,json,png} (see condrv --help)"},
        {"--blink fast --sample", 2, "condrv: --blink: fast not in {blink,steady,bright} (see condrv --help)"},
        {"--no-such-option", 2, "condrv: The following argument was not expected: --no-such-option (see condrv --help)"},
        {"missing.ans", 1, "condrv: cannot open missing.ans: No such file or directory"},
        {"--script missing.script", 1, "condrv: cannot open missing.script: No such file or directory"},
        {"--sample --format png --font text.psf -o p.png", 1, "condrv: font text.psf: not a PSF font"},
        {"--sample --format png --font none.psf -o p.png", 1, "condrv: font none.psf: No such file or directory"},
        {"--sample -o no-such-dir/out.txt", 1, "condrv: cannot write no-such-dir/out.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        Outcome r = condrv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Comparing the whole of standard error also proves that nothing follows the one line.
        EXPECT_EQ(r.err, c.message + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "p.png"));
}

TEST_F(CondrvProgram, MalformedScriptLineIsStatusTwo) {
    fs::path s = file("bad.script", "write \"ok\"\nfrobnicate 1\n");
    Outcome r = condrv("--script '" + s.string() + "'");
    EXPECT_EQ(r.status, 2);
    // rfind from position 0 matches only at the start. The first script line is valid, so the 2
    // shows that lines are counted from 1.
    EXPECT_EQ(first_line(r.err).rfind("script:2: ", 0), 0u) << r.err;
}

TEST_F(CondrvProgram, ADirectoryIsNoInput) {
    fs::create_directories(dir / "folder");
    for (const char* args : {"folder", "--script folder"}) {
        Outcome r = condrv(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "condrv: cannot read folder: Is a directory\n") << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(CondrvProgram, AScriptReadWithNoKeystrokeQueuedIsStatusThree) {
    fs::path s = file("wait.script", "key 0x61 0x1E\nread 1\nread 1\n");
    Outcome r = condrv("--script '" + s.string() + "'");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "read 61\n");
    EXPECT_EQ(r.err, "script:3: waits for a keystroke, none queued\n");
}

TEST_F(CondrvProgram, AnExpectationThatDoesNotHoldIsStatusFourAndTheScriptGoesOn) {
    fs::path s = file("expect.script", "write \"ab\"\nexpect row 0 \"ab\"\nexpect cursor 0 0\nread 0\n");
    Outcome r = condrv("--script '" + s.string() + "'");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "read\n");
    EXPECT_EQ(r.err, "script:3: expected cursor 0 0 got 2 0\n");
}

TEST_F(CondrvProgram, FailedRunLeavesTheOutputFileAlone) {
    fs::path out = file("picture.png", "previous picture");
    Outcome r = condrv("--sample --format png --font missing.psf -o picture.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(out), "previous picture");
    // The same name is then written by a run that succeeds, so the old contents must give way to a
    // picture, recognised by the 8-byte PNG signature.
    Outcome ok = condrv("--sample --format png -o picture.png");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(slurp(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".tmp") << "temporary file left: " << e.path();
}

TEST_F(CondrvProgram, OutputToAPipeIsWrittenInPlace) {
    // A named pipe (like a device) must be written to, not replaced by a regular file.
    fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone reads it, so the reader is started first, in
    // the background. Both sides have a deadline in case the other never comes.
    std::string cmd = "cd '" + dir.string() + "' && (timeout 30 cat fifo > got &) && timeout 30 '" BIN_DIR
                      "/condrv' --sample -o fifo && sleep 0.2 && wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The background reader may still be writing its copy when the command returns, so this polls
    // for up to 50 times 100 ms, 5 seconds in all.
    for (int i = 0; i < 50 && slurp(dir / "got").empty(); ++i) ::usleep(100000);
    EXPECT_NE(slurp(dir / "got").find("condrv"), std::string::npos);
}

TEST_F(CondrvProgram, VersionAndHelp) {
    Outcome v = condrv("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("condrv ", 0), 0u);
    Outcome h = condrv("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("--format"), std::string::npos);
    EXPECT_NE(h.out.find("Exit status: 0"), std::string::npos);
}

TEST_F(CondrvProgram, PngIsNotWrittenToATerminal) {
    if (::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
    // script(1) gives condrv a pseudo-terminal as standard output, and its -e option hands back
    // condrv's own exit status. The message is searched for, not compared whole, because terminal
    // output can carry extra carriage returns.
    std::string cmd = "cd '" + dir.string() + "' && timeout 30 script -qec \"'" BIN_DIR
                      "/condrv' --sample --format png\" /dev/null > tty.out 2>&1";
    int raw = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_NE(slurp(dir / "tty.out").find("condrv: a PNG picture is not for the terminal"), std::string::npos);
}

}  // namespace
