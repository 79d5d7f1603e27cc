// The condrv program as a user runs it: files read the way DOS TYPE reads them,
// one-line errors with their exit statuses, and output files that are either
// written whole or left alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/text/cp437.h"
#include "tests/host/render/page_pictures.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CondrvProgram : public ::testing::Test {
protected:

    fs::path file(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs a bash command line in the test's folder with $CONDRV naming the program
    // (and $SHIM the allocation-fault library); every run has a deadline.
    Outcome shell(const std::string& command, const std::string& input = "") {
        fs::path script = file("command.sh", command + "\n"), in = file("stdin", input);
        fs::path out = dir / "stdout", err = dir / "stderr";
        std::string cmd = "cd '" + dir.string() + "' && CONDRV='" BIN_DIR "/condrv' SHIM='" ALLOC_FAULT_SHIM
                          "' timeout 60 bash '" + script.string() + "' < '" + in.string() + "' > '" +
                          out.string() + "' 2> '" + err.string() + "'";
        int raw = std::system(cmd.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    // Runs condrv with the arguments (a bash word list) and standard input.
    Outcome condrv(const std::string& args, const std::string& input = "") {
        return shell("\"$CONDRV\" " + args, input);
    }
    std::vector<fs::path> temporaries() {
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tmp") left.push_back(e.path());
        return left;
    }
    test_support::ScratchDir scratch{"condrv_cli"};
    fs::path dir = scratch.path;
};

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST_F(CondrvProgram, FilesAndStandardInputEndAtTheEndOfFileByte) {
    std::string art = "art\r\n\x1a\r\nSAUCE00 title";
    fs::path f = file("a.ans", art);
    Outcome r = condrv("'" + f.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 5), "art\n\n");
    EXPECT_EQ(r.out.find("SAUCE"), std::string::npos);
    Outcome piped = condrv("", art);
    EXPECT_EQ(piped.out, r.out);
    // --raw feeds it all: the 1Ah byte is drawn as its glyph (a right arrow) and the record follows.
    Outcome raw = condrv("--raw '" + f.string() + "'");
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out.substr(0, 4 + 4 + 13), "art\n\xe2\x86\x92\nSAUCE00 title");
    // Each file ends at its own end-of-file byte, as TYPE shows one file after another.
    fs::path g = file("b.ans", "second\x1ahidden");
    Outcome both = condrv("'" + f.string() + "' '" + g.string() + "'");
    EXPECT_EQ(both.out.substr(0, 11), "art\nsecond\n");
    EXPECT_EQ(both.out.find("hidden"), std::string::npos);
}

// Every error is one line. Outside text quoted in it (a script line, a file
// name, an argument) shows its control bytes as \\xNN, so a bad script cannot
// retitle, recolour or clear the terminal it is reported on.
TEST_F(CondrvProgram, ErrorsAreOneLineWithTheirStatus) {
    file("text.psf", "not a font");
    file("title.script", "\x1b]0;owned\x07\n");
    file("token.script", "write \x1b[2J\x9b\"ok\"\n");
    file("number.script", "page \x1b[31m\n");
    file("string.script", "write \"\\q\x1b" "c\"\n");
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--rows 0", 2, "condrv: --rows: 0 is not a number of rows from 2 to 255, nor auto (see condrv --help)"},
        {"--rows 1", 2,
         "condrv: --rows: a one-row screen cannot be shown (its rows byte, 0, reads as 25 rows); give 2 to 255 "
         "(see condrv --help)"},
        {"--rows 25x", 2, "condrv: --rows: 25x is not a number of rows from 2 to 255, nor auto (see condrv --help)"},
        // Numbers are read as written, in decimal, and refused in the program's own words.
        {"--history 100001", 2, "condrv: --history: 100001 is not a number of rows from 0 to 100000 (see condrv --help)"},
        {"--history abc", 2, "condrv: --history: abc is not a number of rows from 0 to 100000 (see condrv --help)"},
        {"--history -1", 2, "condrv: --history: -1 is not a number of rows from 0 to 100000 (see condrv --help)"},
        {"--history 0x10", 2, "condrv: --history: 0x10 is not a number of rows from 0 to 100000 (see condrv --help)"},
        {"--history ''", 2, "condrv: --history: an empty value is not a number of rows from 0 to 100000 (see condrv --help)"},
        {"--baud 9600x --format cast", 2,
         "condrv: --baud: 9600x is not a number of bits a second from 300 to 115200 (see condrv --help)"},
        {"--baud 115201 --format cast", 2,
         "condrv: --baud: 115201 is not a number of bits a second from 300 to 115200 (see condrv --help)"},
        {"--scale 5 --sample --format png", 2, "condrv: --scale: 5 is not a scale from 1 to 4 (see condrv --help)"},
        {"--jobs 65 --each", 2, "condrv: --jobs: 65 is not a number of jobs from 1 to 64 (see condrv --help)"},
        {"--format bmp", 2, "condrv: --format: bmp not in {text,ansi,json,png,html,cast} (see condrv --help)"},
        {"--blink fast --sample", 2, "condrv: --blink: fast not in {blink,steady,bright} (see condrv --help)"},
        {"--no-such-option", 2, "condrv: The following argument was not expected: --no-such-option (see condrv --help)"},
        {"missing.ans", 1, "condrv: cannot open missing.ans: No such file or directory"},
        {"--script missing.script", 1, "condrv: cannot open missing.script: No such file or directory"},
        {"--sample --format png --font text.psf -o p.png", 1, "condrv: font text.psf: not a PSF font"},
        {"--sample --format png --font none.psf -o p.png", 1, "condrv: font none.psf: No such file or directory"},
        {"--sample -o no-such-dir/out.txt", 1, "condrv: cannot write no-such-dir/out.txt: No such file or directory"},
        {"--script title.script", 2, "script:1: unknown command '\\x1b]0;owned\\x07'"},
        {"--script token.script", 2,
         "script:1: bad byte token '\\x1b[2J\\x9b' (expected ESC, 0xNN or a quoted string)"},
        {"--script number.script", 2, "script:1: bad number '\\x1b[31m' (expected 0 to 7)"},
        {"--script string.script", 2, "script:1: bad escape \\q in string"},
        {"$'missing\\e[31m\\a.ans'", 1, "condrv: cannot open missing\\x1b[31m\\x07.ans: No such file or directory"},
        {"--format $'\\e[2J'", 2, "condrv: --format: \\x1b[2J not in {text,ansi,json,png,html,cast} (see condrv --help)"},
        {"--script $'\\e]2;x\\e\\\\'", 1, "condrv: cannot open \\x1b]2;x\\x1b\\: No such file or directory"},
        {"$'caf\\xc3\\xa9\\xc2\\x9b.ans'", 1, "condrv: cannot open caf\xc3\xa9\\xc2\\x9b.ans: No such file or directory"},
    };
    for (const Case& c : cases) {
        Outcome r = condrv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.message + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "p.png"));
}

// An option that would change nothing in the run asked for is refused like
// a malformed line, with what it is for; where it does something it is taken.
TEST_F(CondrvProgram, OptionsThatWouldDoNothingAreRefused) {
    file("a.script", "write \"x\"\n");
    file("a.ans", "x");
    struct Case {
        const char* args;
        const char* message;  // empty: taken, status 0
    } cases[] = {
        {"--sample --font a.ans", "--font does nothing with --format text: the font draws png pictures and html pages only"},
        {"--sample --format json --font a.ans",
         "--font does nothing with --format json: the font draws png pictures and html pages only"},
        {"--sample --scale 2", "--scale does nothing with --format text: it shapes png pictures and html pages only"},
        {"--sample --format ansi --aspect dos",
         "--aspect does nothing with --format ansi: it shapes png pictures and html pages only"},
        {"--sample --format json --cell-width 9",
         "--cell-width does nothing with --format json: it shapes png pictures and html pages only"},
        {"--info --scale 2 a.ans", "--scale excludes --info"},
        {"--script a.script --cell-width 9", "--script excludes --cell-width"},
        {"--sample --cursor",
         "--cursor does nothing with --format text unless --rows auto: it draws the cursor in png pictures and html pages"},
        {"--sample --format ansi --cursor",
         "--cursor does nothing with --format ansi unless --rows auto: it draws the cursor in png pictures and html pages"},
        {"--sample --format json --rows auto --cursor",
         "--cursor does nothing with --format json, which dumps the whole state"},
        {"--sample --blink steady", "--blink does nothing with --format text unless --rows auto: text has no colours"},
        {"--sample --format json --blink bright", "--blink does nothing with --format json, which dumps the whole state"},
        {"--sample --raw", "--raw does nothing with --sample alone: no FILE or standard input is read"},
        {"--info --format ansi a.ans", "--format excludes --info"},
        {"--info --sample", "--sample excludes --info"},
        {"--info --rows 30 a.ans", "--rows excludes --info"},
        {"--info --raw a.ans", "--raw excludes --info"},
        {"--script a.script --sample", "--script excludes --sample"},
        {"--script a.script a.ans", "--script excludes FILE"},
        {"--script a.script --cursor", "--script excludes --cursor"},
        {"--sample --rows auto --cursor", ""},
        {"--sample --rows auto --blink bright", ""},
        {"--sample --format ansi --blink steady", ""},
        {"--sample --raw a.ans", ""},
        {"--script a.script --rows 30", ""},
        {"--info -o info.txt a.ans", ""},
    };
    for (const Case& c : cases) {
        Outcome r = condrv(c.args);
        std::string message = c.message;
        EXPECT_EQ(r.status, message.empty() ? 0 : 2) << c.args;
        EXPECT_EQ(r.err, message.empty() ? "" : "condrv: " + message + " (see condrv --help)\n") << c.args;
        if (!message.empty()) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
    // A gallery draws pictures and pages whatever --format says: --blink shapes them at any height.
    fs::create_directory(dir / "pack");
    file("pack/a.ans", "x");
    Outcome gallery = condrv("--gallery pack -o g --rows 25 --blink steady");
    EXPECT_EQ(gallery.status, 0) << gallery.err;
}

TEST_F(CondrvProgram, MalformedScriptLineIsStatusTwo) {
    fs::path s = file("bad.script", "write \"ok\"\nfrobnicate 1\n");
    Outcome r = condrv("--script '" + s.string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(first_line(r.err).rfind("script:2: ", 0), 0u) << r.err;
    // A line too long to hold is refused as soon as it is known to be, however long it goes on.
    file("long.script", "dump\nwrite \"" + std::string(3 << 20, 'x') + "\"\ndump\n");
    Outcome long_line = condrv("--script long.script");
    EXPECT_EQ(long_line.status, 2);
    EXPECT_EQ(long_line.err, "script:2: line longer than 1048576 bytes\n");
    EXPECT_EQ(std::count(long_line.out.begin(), long_line.out.end(), '\n'), 1);
    Outcome endless = shell("$CONDRV --script /dev/zero");
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(endless.err, "script:1: line longer than 1048576 bytes\n");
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

// Every FILE is closed once it is read, whichever way the run reads it: with
// a dozen descriptors allowed, sixty files (and a closed standard input) go through.
TEST_F(CondrvProgram, EveryFileOpenedIsClosed) {
    file("a.ans", "\x1b[1;33mA");
    const std::string files = " $(printf 'a.ans %.0s' {1..60})";
    for (const std::string args : {"--cols auto --format png -o a.png", "--info", "--format html --baud 9600",
                                   "--each -j 1 -o each --format ansi"}) {
        Outcome r = shell("ulimit -n 12; \"$CONDRV\" " + args + files + " > /dev/null");
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    }
    Outcome closed = shell("\"$CONDRV\" <&-");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "condrv: cannot read standard input: Bad file descriptor\n");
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
    Outcome ok = condrv("--sample --format png -o picture.png");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(slurp(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".tmp") << "temporary file left: " << e.path();
}

// Script output is written as it is made and every write is checked: a full
// disk, a closed pipe or a file-size limit ends the run at once with one line
// and status 1, and an output file is then left as it was, with no temporary.
TEST_F(CondrvProgram, OutputThatCannotBeWrittenEndsTheRun) {
    std::string dumps;
    for (int i = 0; i < 300; ++i) dumps += "write \"line " + std::to_string(i) + "\\x0d\\x0a\"\ndump\n";
    file("dumps.script", dumps);
    file("kept.json", "the previous output");
    struct Case {
        const char* command;
        std::string message;
    } cases[] = {
        {"$CONDRV --script dumps.script > /dev/full", "cannot write standard output: No space left on device"},
        {"$CONDRV --sample > /dev/full", "cannot write standard output: No space left on device"},
        {"$CONDRV --script dumps.script -o /dev/full", "cannot write /dev/full: No space left on device"},
        {"$CONDRV --script dumps.script | true; exit ${PIPESTATUS[0]}", "cannot write standard output: Broken pipe"},
        {"ulimit -f 64; $CONDRV --script dumps.script -o kept.json", "cannot write kept.json: File too large"},
        {"ulimit -f 64; $CONDRV --script dumps.script > big.json", "cannot write standard output: File too large"},
        {"ulimit -f 1; $CONDRV --sample --format png -o kept.json", "cannot write kept.json: File too large"},
        {"ulimit -f 1; $CONDRV --sample --format json -o kept.json", "cannot write kept.json: File too large"},
    };
    for (const Case& c : cases) {
        Outcome r = shell(c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, "condrv: " + c.message + "\n") << c.command;
        EXPECT_EQ(slurp(dir / "kept.json"), "the previous output") << c.command;
        EXPECT_EQ(temporaries(), std::vector<fs::path>{}) << c.command;
    }
    // With room enough, the same script writes every dump.
    Outcome whole = shell("$CONDRV --script dumps.script -o kept.json");
    EXPECT_EQ(whole.status, 0) << whole.err;
    std::string all = slurp(dir / "kept.json");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 300);
}

// A signal that ends a run while it writes an output file takes the temporary with it.
TEST_F(CondrvProgram, SignalDuringOutputLeavesNoTemporary) {
    std::string dumps = "write \"x\"\n";
    for (int i = 0; i < 200000; ++i) dumps += "dump\n";
    file("long.script", dumps);
    file("kept.json", "the previous output");
    for (const char* signal : {"TERM", "HUP"}) {
        Outcome r = shell(std::string("$CONDRV --script long.script -o kept.json & pid=$!; "
                                      "for i in $(seq 500); do ls *.tmp >/dev/null 2>&1 && break; sleep 0.01; done; "
                                      "kill -") + signal + " $pid; wait $pid");
        EXPECT_GT(r.status, 128) << signal << ": the run was to be ended by the signal";
        EXPECT_EQ(slurp(dir / "kept.json"), "the previous output") << signal;
        EXPECT_EQ(temporaries(), std::vector<fs::path>{}) << signal;
    }
}

// Input is fed as it is read: a FILE ends at its first end-of-file byte and
// nothing after it is read, so an endless stream ends at once; with --raw it
// is all fed. Any failure is one line and a listed status, out of memory too.
TEST_F(CondrvProgram, InputIsFedAsItIsRead) {
    Outcome random = shell("$CONDRV < /dev/urandom");
    EXPECT_EQ(random.status, 0) << random.err;
    EXPECT_EQ(std::count(random.out.begin(), random.out.end(), '\n'), 25);
    // The writer is still there when condrv ends: it did not wait for the end of the pipe.
    Outcome open_pipe = shell("{ printf \"first\\x1a\"; sleep 20; } | { $CONDRV; echo \"status $?\"; kill 0; }");
    EXPECT_EQ(first_line(open_pipe.out), "first");
    EXPECT_NE(open_pipe.out.find("status 0"), std::string::npos) << open_pipe.out;
    Outcome raw = shell("head -c 3000000 /dev/zero | tr \"\\0\" \"\\032\" | $CONDRV --raw --format json");
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out.find("\"cursor\":[0,24]"), std::string::npos) << "3000000 arrows fill the screen";

    for (const char* args : {"--sample", "--script /dev/null"}) {
        Outcome r = shell(std::string("ASAN_OPTIONS=verify_asan_link_order=0 ALLOC_FAULT_MIN_BYTES=1000000 "
                                      "LD_PRELOAD=$SHIM $CONDRV ") + args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "condrv: out of memory\n") << args;
    }
}

// -o replaces a regular file with one of the same mode, follows links to
// the file they lead to (and leaves them links), writes one of the program's
// own descriptors as the caller set it up (appending here), names the file
// the links lead to when it fails, and leaves no temporary behind.
TEST_F(CondrvProgram, OutputFileKeepsItsModeAndLinksAreFollowed) {
    struct Case {
        const char* setup;  // run in a folder of the case's own, beside ref, the output expected
        const char* args;
        const char* check;  // its output is compared
        std::string expected;
        int status;
        const char* message;
    } cases[] = {
        {"echo old > f; chmod 600 f", "-o f", "stat -c %a f; cmp -s f ref && echo same", "600\nsame\n", 0, ""},
        {"umask 027", "-o new", "stat -c %a new; cmp -s new ref && echo same", "640\nsame\n", 0, ""},
        {"echo old > f; chmod 640 f; ln -s f l", "-o l", "readlink l; stat -c %a f; cmp -s f ref && echo same",
         "f\n640\nsame\n", 0, ""},
        {"mkdir d; echo old > d/f; ln -s f d/l1; ln -s d/l1 l2", "-o l2",
         "readlink l2; readlink d/l1; cmp -s d/f ref && echo same", "d/l1\nf\nsame\n", 0, ""},
        {"ln -s made l", "-o l", "readlink l; cmp -s made ref && echo same", "made\nsame\n", 0, ""},
        {"echo before > app; ln -s /dev/stdout so", "-o so >> app",
         "readlink so; head -n 1 app; tail -n +2 app | cmp -s - ref && echo same", "/dev/stdout\nbefore\nsame\n", 0, ""},
        {"echo before > app", "-o /proc/self/fd/1 >> app", "head -n 1 app; tail -n +2 app | cmp -s - ref && echo same",
         "before\nsame\n", 0, ""},
        {"ln -s nowhere/x l", "-o l", "readlink l", "nowhere/x\n", 1,
         "condrv: cannot write nowhere/x: No such file or directory\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string folder = "case" + std::to_string(n++);
        Outcome r = shell("mkdir " + folder + " && cd " + folder + " && $CONDRV --sample > ref && " + c.setup +
                          " && { $CONDRV --sample " + c.args + "; echo \"status $?\" >&2; }; " + c.check +
                          "; ls | grep -c 'tmp$'");
        EXPECT_EQ(r.out, c.expected + "0\n") << c.setup << " / " << c.args;
        EXPECT_EQ(r.err, c.message + std::string("status ") + std::to_string(c.status) + "\n") << c.setup;
    }
}

TEST_F(CondrvProgram, OutputToAPipeIsWrittenInPlace) {
    // A named pipe (like a device) must be written to, not replaced by a regular file.
    fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string cmd = "cd '" + dir.string() + "' && (timeout 30 cat fifo > got &) && timeout 30 '" BIN_DIR
                      "/condrv' --sample -o fifo && sleep 0.2 && wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    for (int i = 0; i < 50 && slurp(dir / "got").empty(); ++i) ::usleep(100000);
    EXPECT_NE(slurp(dir / "got").find("condrv"), std::string::npos);
}

// A SAUCE record for ANSi art 80 columns wide, with the iCE colour flag when asked.
std::string sauce_record(const std::string& title, bool ice) {
    std::string r = "SAUCE00" + title;
    r.resize(7 + 35, ' ');
    r += std::string(20, ' ') + std::string(20, ' ') + "19960715";
    r += std::string("\0\0\0\0\x01\x01\x50\0\x19\0\0\0\0\0\0", 15);
    r += ice ? '\x01' : '\0';
    r.resize(128, '\0');
    return r;
}

TEST_F(CondrvProgram, InfoPrintsTheRecordOrSaysThereIsNone) {
    fs::path art = file("art.ans", "x\x1a" + sauce_record("Title", true));
    fs::path plain = file("plain.ans", "no record");
    fs::path cut = file("cut.ans", "x\x1a" + sauce_record("Title", true).substr(0, 60));
    Outcome r = condrv("--info art.ans plain.ans cut.ans");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "art.ans: SAUCE record\n"
              "  title:      Title\n  author:     \n  group:      \n  date:       1996-07-15\n"
              "  file size:  0 bytes\n  data type:  character, ANSi\n  width:      80 columns\n  lines:      25\n"
              "  flags:      iCE colours (the blink bit brightens the background)\n"
              "plain.ans: no SAUCE record\n"
              "cut.ans: malformed SAUCE record: truncated: 60 of 128 bytes\n");
    EXPECT_EQ(condrv("--info", "piped\x1a" + sauce_record("", false)).out.substr(0, 31),
              "standard input: SAUCE record\n  ");
    // A FILE that cannot be read gets its error line; the others their answers, in order.
    fs::create_directory(dir / "folder");
    struct Case {
        const char* args;
        std::string out, err;
    } cases[] = {
        {"art.ans gone.ans", "art.ans: SAUCE record\n", "condrv: cannot open gone.ans: No such file or directory\n"},
        {"gone.ans plain.ans", "plain.ans: no SAUCE record\n",
         "condrv: cannot open gone.ans: No such file or directory\n"},
        {"plain.ans folder cut.ans", "plain.ans: no SAUCE record\ncut.ans: malformed",
         "condrv: cannot read folder: Is a directory\n"},
    };
    for (const Case& c : cases) {
        Outcome missing = condrv(std::string("--info ") + c.args);
        EXPECT_EQ(missing.status, 1) << c.args;
        EXPECT_EQ(missing.out.substr(0, c.out.size()), c.out) << c.args;
        EXPECT_EQ(missing.err, c.err) << c.args;
    }
}

TEST_F(CondrvProgram, TheRecordsFlagBringsBrightBackgroundsUnlessBlinkIsGiven) {
    // A blinking cell on red: the record's iCE flag shows it on bright red.
    std::string art = "\x1b[5;41mX\x1b[0m";
    file("ice.ans", art + "\x1a" + sauce_record("ice", true));
    file("blink.ans", art + "\x1a" + sauce_record("blink", false));
    EXPECT_NE(condrv("--format ansi ice.ans").out.find("\x1b[0;37;101mX"), std::string::npos);
    EXPECT_NE(condrv("--format ansi blink.ans").out.find("\x1b[0;37;41;5mX"), std::string::npos);
    EXPECT_NE(condrv("--format ansi --blink blink ice.ans").out.find("\x1b[0;37;41;5mX"), std::string::npos);
    PagePictures ice = page_pictures(condrv("--format html ice.ans").out);
    EXPECT_EQ(ice.fg.at(0, 0), (host::Rgb{0xaa, 0xaa, 0xaa}));
    EXPECT_EQ(ice.bg.at(0, 0), (host::Rgb{0xff, 0x55, 0x55}));
    EXPECT_EQ(page_pictures(condrv("--format html --blink steady ice.ans").out).bg.at(0, 0), (host::Rgb{0xaa, 0x00, 0x00}));
    // The page is titled after the record.
    EXPECT_NE(condrv("--format html ice.ans").out.find("<title>ice</title>"), std::string::npos);
}

// Whether text is well-formed UTF-8 throughout.
bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        std::optional<host::Utf8Char> c = host::first_utf8_char(text);
        if (!c) return false;
        text.remove_prefix(c->size);
    }
    return true;
}

// A page titled after its file's name shows the name as messages do: control
// bytes and bytes that are not UTF-8 as \xNN, markup escaped, and the page
// stays valid UTF-8. A record's title, CP437 made Unicode, is shown as it is.
TEST_F(CondrvProgram, PageTitleFromAFileNameIsShownAsMessagesShowIt) {
    struct Case {
        std::string name, title;
    } cases[] = {
        {"a\x1b]0;x\x07.ans", "a\\x1b]0;x\\x07.ans"},
        {"caf\xe9.ans", "caf\\xe9.ans"},
        {"caf\xc3\xa9\xc2\x9b.ans", "caf\xc3\xa9\\xc2\\x9b.ans"},
        {"<b>&\".ans", "&lt;b&gt;&amp;&quot;.ans"},
    };
    for (const Case& c : cases) {
        file(c.name, "art");
        file("name", c.name);  // the name reaches the command line through a file, byte for byte
        Outcome page = condrv("--format html \"$(cat name)\"");
        ASSERT_EQ(page.status, 0) << page.err;
        EXPECT_NE(page.out.find("<title>" + c.title + "</title>"), std::string::npos) << page.out.substr(0, 120);
        EXPECT_TRUE(valid_utf8(page.out)) << c.title;
    }
}

TEST_F(CondrvProgram, ARecordIsNeverDrawnAndADamagedOneIsReported) {
    // No end-of-file byte in front of the record: the art still ends where the record begins.
    file("bare.ans", "art" + sauce_record("bare", false));
    Outcome bare = condrv("bare.ans");
    EXPECT_EQ(bare.out.substr(0, 4), "art\n");
    EXPECT_EQ(bare.out.find("SAUCE"), std::string::npos);
    EXPECT_NE(condrv("--raw bare.ans").out.find("SAUCE00bare"), std::string::npos);
    // A record cut short is not trusted: said once, and the picture drawn as without it.
    file("short.ans", "art\x1a" + sauce_record("short", true).substr(0, 100));
    Outcome r = condrv("--format ansi short.ans");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "condrv: short.ans: SAUCE record ignored: truncated: 100 of 128 bytes\n");
}

TEST_F(CondrvProgram, RowsAutoCutsAfterTheLastRowWritten) {
    file("tall.ans", "\x1b[40;1Hrow 40\r\n");
    Outcome text = condrv("--rows auto tall.ans");
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 40);
    EXPECT_EQ(text.out.substr(text.out.size() - 8), "\nrow 40\n");
    Outcome ansi = condrv("--rows auto --format ansi tall.ans");
    EXPECT_EQ(std::count(ansi.out.begin(), ansi.out.end(), '\n'), 40);
    Outcome html = condrv("--rows auto --format html tall.ans");
    EXPECT_NE(html.out.find("#screen{position:relative;width:640px;height:640px;"), std::string::npos);
    // The cursor waits on row 41; drawn, it is shown.
    ASSERT_EQ(condrv("--rows auto --format png --cursor -o tall.png tall.ans").status, 0);
    std::string png = slurp(dir / "tall.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ((uint8_t(png[22]) << 8) | uint8_t(png[23]), 41 * 16) << "the picture's height";
    // The driver's state is the whole 255-row screen.
    EXPECT_NE(condrv("--rows auto --format json tall.ans").out.find("\"bda_rows\":254"), std::string::npos);
}

// Rows that scroll off the top are kept: --rows auto draws them above the
// screen, so a file taller than the screen comes out whole, in every format.
TEST_F(CondrvProgram, RowsAutoDrawsTheRowsThatScrolledOffAboveTheScreen) {
    std::string tall, lines;
    for (int i = 0; i < 400; ++i) {
        tall += "line " + std::to_string(i) + "\r\n";
        lines += "line " + std::to_string(i) + "\n";
    }
    file("tall.txt", tall);
    Outcome text = condrv("--rows auto tall.txt");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, lines);
    EXPECT_EQ(text.err, "");
    Outcome ansi = condrv("--rows auto --format ansi tall.txt");
    EXPECT_EQ(std::count(ansi.out.begin(), ansi.out.end(), '\n'), 400);
    EXPECT_NE(first_line(ansi.out).find("line 0"), std::string::npos);
    ASSERT_EQ(condrv("--rows auto --format png -o tall.png tall.txt").status, 0);
    std::string png = slurp(dir / "tall.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ((uint8_t(png[22]) << 8) | uint8_t(png[23]), 400 * 16) << "the picture's height";
    Outcome html = condrv("--rows auto --format html tall.txt");
    EXPECT_NE(html.out.find("height:6400px;"), std::string::npos);
    EXPECT_LT(html.out.find("line 0\n"), html.out.find("line 399"));
    // A fixed screen shows itself alone; json lists what left it under a key of its own.
    EXPECT_EQ(first_line(condrv("tall.txt").out), "line 376");
    Outcome json = condrv("--format json tall.txt");
    size_t at = json.out.find("\"history\":[\"6c0769");  // "l" in light grey: line 0
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(std::count(json.out.begin() + static_cast<long>(at), json.out.end(), ','), 375);
}

TEST_F(CondrvProgram, JsonListsEveryByteValueOfTheHistoryInHex) {
    // Every glyph 20h-FFh, 56 to a line (full 16-byte blocks and a tail of 8), pushed off the top.
    std::string art, want;
    for (int b = 0x20; b <= 0xFF; ++b) {
        art += static_cast<char>(b);
        char cell[5];
        std::snprintf(cell, sizeof cell, "%02x07", b);
        want += cell;
        if ((b - 0x1F) % 56 == 0) {
            art += "\r\n";
            for (int c = 56; c < 80; ++c) want += "2007";
            want += "\",\"";
        }
    }
    want.resize(want.size() - 3);
    file("bytes.ans", art + std::string(25, '\n'));
    Outcome json = condrv("--format json bytes.ans");
    EXPECT_NE(json.out.find("\"history\":[\"" + want + "\""), std::string::npos) << json.out.substr(0, 2000);
}

TEST_F(CondrvProgram, HistoryKeepsTheLastRowsAndSaysWhatItDropped) {
    std::string rows;
    for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + "\r\n";
    file("rows.txt", rows);
    // 20000 rows on a 255-row screen: 19746 leave the top, of which the last 10000 are kept.
    Outcome r = condrv("--rows auto --history 10000 rows.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10000 + 254);
    EXPECT_EQ(first_line(r.out), "row 9746");
    EXPECT_EQ(r.out.substr(r.out.size() - 10), "row 19999\n");
    EXPECT_EQ(r.err, "condrv: note: 19746 rows scrolled off the top; the first 9746 are dropped "
                     "(--history 10000 keeps the last 10000)\n");
    // A number with leading zeros is the number written (not octal, as CLI11 would read it).
    Outcome zeros = condrv("--rows auto --history 010 rows.txt");
    EXPECT_EQ(first_line(zeros.out), "row 19736");
    EXPECT_NE(zeros.err.find("(--history 10 keeps the last 10)"), std::string::npos) << zeros.err;
    // No history: the screen alone, and nothing to say.
    Outcome none = condrv("--rows auto --history 0 rows.txt");
    EXPECT_EQ(first_line(none.out), "row 19746");
    EXPECT_EQ(none.err, "");
}

// --cols: the adapter runs a text mode of that width; the driver wraps at
// it and pictures are that wide. A line one character short of the width
// stays on its row (a full one wraps at once, as at 80 columns).
TEST_F(CondrvProgram, ColsGivesAWideScreen) {
    for (int cols : {132, 200}) {
        SCOPED_TRACE(cols);
        std::string wide, lines;
        for (int i = 0; i < 8; ++i) {
            std::string line = std::to_string(i) + std::string(static_cast<size_t>(cols - 3), char('a' + i)) + "|";
            wide += line + "\r\n";
            lines += line + "\n";
        }
        file("wide.txt", wide);
        const std::string at = "--cols " + std::to_string(cols) + " ";
        EXPECT_EQ(condrv(at + "--rows auto wide.txt").out, lines);
        ASSERT_EQ(condrv(at + "--rows auto --format png -o wide.png wide.txt").status, 0);
        std::string png = slurp(dir / "wide.png");
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ((uint8_t(png[18]) << 8) | uint8_t(png[19]), cols * 8) << "the picture's width";
        EXPECT_EQ((uint8_t(png[22]) << 8) | uint8_t(png[23]), 8 * 16) << "its height";
        EXPECT_NE(condrv(at + "--format html wide.txt").out.find("width:" + std::to_string(cols * 8) + "px;"),
                  std::string::npos);
        // At 80 columns the same lines wrap.
        const std::string narrow = condrv("--rows auto wide.txt").out;
        EXPECT_GT(std::count(narrow.begin(), narrow.end(), '\n'), 8);
    }
    // The record's width, with --cols auto; 80 without one.
    std::string record = sauce_record("Wide", false);
    record[96] = char(132);
    file("wide.ans", std::string(131, 'x') + "|\x1a" + record);
    EXPECT_EQ(first_line(condrv("--cols auto wide.ans").out), std::string(131, 'x') + "|");
    EXPECT_EQ(first_line(condrv("--cols auto wide.txt").out).size(), 80u);
    // With --each, every file at its own record's width.
    fs::create_directories(dir / "each");
    ASSERT_EQ(condrv("--each --cols auto -o each wide.ans").status, 0);
    EXPECT_EQ(first_line(slurp(dir / "each" / "wide.txt")), std::string(131, 'x') + "|");
    // The cursor position report has two digits a coordinate: past column 99 it says 99.
    file("report.script", "write ESC \"[3;120H\" ESC \"[6n\"\nexpect read ESC \"[03;99R\" 0x0D\n"
                          "write ESC \"[3;99H\" ESC \"[6n\"\nexpect read ESC \"[03;99R\" 0x0D\n"
                          "write ESC \"[3;98H\" ESC \"[6n\"\nexpect read ESC \"[03;98R\" 0x0D\n");
    Outcome report = condrv("--cols 132 --script report.script");
    EXPECT_EQ(report.status, 0) << report.out << report.err;
    // A page must lie in its 64 KiB segment.
    Outcome big = condrv("--cols 200 --rows 200 wide.txt");
    EXPECT_EQ(big.status, 2);
    EXPECT_EQ(big.err, "condrv: --rows 200 with --cols 200: a page of that many cells does not fit its 64 KiB "
                       "segment; give at most 158 rows at that width (see condrv --help)\n");
    EXPECT_EQ(condrv("--cols 39 wide.txt").status, 2);
    EXPECT_EQ(condrv("--cols 256 wide.txt").status, 2);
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
    std::string cmd = "cd '" + dir.string() + "' && timeout 30 script -qec \"'" BIN_DIR
                      "/condrv' --sample --format png\" /dev/null > tty.out 2>&1";
    int raw = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_NE(slurp(dir / "tty.out").find("condrv: a PNG picture is not for the terminal"), std::string::npos);
}

}  // namespace
