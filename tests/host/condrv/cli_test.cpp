// The condrv program as a user runs it: exit statuses and one-line errors for
// files it cannot read or write, and bad usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built condrv binary through the shell and compares its exit status, standard output and
// standard error with exact expectations. Each test gets a scratch directory of its own, writes
// its input files there, and passes their paths in one argument string. The two output streams are
// redirected to files in that same directory and read back into strings once the command has
// ended. A later run in the same test overwrites those files, but results already returned keep
// their own copies.
struct Outcome {
    int status;
    std::string out, err;
};

class CondrvCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests that run at the same time, in one process or
        // several, out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("condrv_cli_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs condrv with the arguments (already quoted), standard input from /dev/null; 10 s at most.
    Outcome run(const std::string& args) const {
        std::string cmd = "timeout 10 " + std::string(BIN_DIR) + "/condrv " + args + " </dev/null >" + path("out") +
                          " 2>" + path("err");
        int st = std::system(cmd.c_str());
        // A run cut off by timeout exits with 124, so a hang shows up as a wrong status; -1 means
        // the shell itself did not exit normally.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(path("out")), slurp(path("err"))};
    }

    fs::path dir_;
};

// Counts newline characters, so a result of 1 for an error message also requires that the message
// ends its line.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(CondrvCli, HelpListsTheScriptLines) {
    Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--rows", "--format", "--script", "key CHAR SCAN", "request CODE", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(CondrvCli, InputsThatCannotBeReadGiveOneLineAndStatusOne) {
    struct Case {
        std::string args, says;
    } cases[] = {
        {path("missing.ans"), "No such file or directory"},
        {"'" + dir_.string() + "'", "Is a directory"},
        {"--script " + path("missing.script"), "No such file or directory"},
        {"--script '" + dir_.string() + "'", "Is a directory"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test.
        EXPECT_EQ(r.err.rfind("condrv: cannot read ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CondrvCli, AnUnwritableOutputLeavesNothingBehind) {
    put("in.ans", "hello");
    Outcome r = run(path("in.ans") + " -o " + path("no/such/dir/out.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos);
    r = run(path("in.ans") + " -o '" + dir_.string() + "'");
    EXPECT_EQ(r.status, 1);
    // This name lies beside the scratch directory, not in it, so TearDown would not remove a
    // leftover.
    EXPECT_FALSE(fs::exists(dir_.string() + ".tmp"));
}

TEST_F(CondrvCli, BadUsageIsStatusTwo) {
    for (const char* args : {"--rows 0", "--format html", "--no-such-option", "--script a b"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err, "") << args;
    }
}

TEST_F(CondrvCli, PicturesAndScripts) {
    put("in.ans", "hi\r\nthere");
    Outcome r = run(path("in.ans") + " --rows 3");
    EXPECT_EQ(r.status, 0);
    // Three rows give three newlines: the third row is blank, and no row is padded with spaces.
    EXPECT_EQ(r.out, "hi\nthere\n\n");
    put("wait.script", "key 0x61 0x1E\nread 1\nread 1\n");
    r = run("--script " + path("wait.script"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "read 61\n");
    EXPECT_EQ(r.err, "script:3: waits for a keystroke, none queued\n");
}

}  // namespace
