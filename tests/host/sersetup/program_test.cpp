// The real sersetup program on real files: it runs as a child process in a
// directory of its own, with the faults a real system produces (an unwritable
// directory, a file-size limit, a close that fails, odd files in the file's place).
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

// Each test puts files or faults in place, starts the program through run_program and compares its
// exit status, its report and the bytes it left on disk. RunOptions carries the faults into the
// child, where they are applied between fork and exec, except the close fault, which travels in
// the environment. Outcome brings back the output, the status and any failure to prepare the
// child, so that a test can tell a broken setup from a wrong result. The Program fixture runs the
// child in a directory nested inside a scratch directory, which lets tests look for stray files on
// both levels.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One budget for a whole run: reading the output and waiting for the exit share it.
constexpr auto deadline = std::chrono::seconds(20);

struct RunOptions {
    bool drop_file_override = false;  // as root, give up the right to write where permissions forbid
    // Without a value the child keeps the inherited limit; 0 would be a real limit.
    std::optional<rlim_t> file_size_limit;
    bool preload_close_fault = false;
    bool remove_directory = false;  // the directory is gone by the time the program starts
    bool close_standard_output = false;
};

RunOptions dropping_file_override() {
    RunOptions o;
    o.drop_file_override = true;
    return o;
}
RunOptions with_file_size_limit(rlim_t bytes) {
    RunOptions o;
    o.file_size_limit = bytes;
    return o;
}
RunOptions with_failing_close() {
    RunOptions o;
    o.preload_close_fault = true;
    return o;
}
RunOptions without_standard_output() {
    RunOptions o;
    o.close_standard_output = true;
    return o;
}
RunOptions without_directory() {
    RunOptions o;
    o.remove_directory = true;
    return o;
}

// When setup_error is not empty, the other fields say nothing about the program, because it was
// never executed.
struct Outcome {
    std::string setup_error;  // the child could not be prepared
    bool timed_out = false;
    int status = -1;          // exit status, -1 when ended by a signal
    std::string out, err;
};

// Runs build/bin/sersetup in dir with these arguments.
Outcome run_program(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& o = {}) {
    // The child changes directory before execve, so BIN_DIR has to be an absolute path.
    std::string program = BIN_DIR "/sersetup";
    std::vector<std::string> argv_s{"sersetup"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These pointers refer to the strings in argv_s, which must not grow or change until execve
    // has used them. The list ends with a null pointer, as execve requires.
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    // An inherited LD_PRELOAD is dropped so that only the shim can be preloaded. Inherited
    // sanitizer options are joined to our own in one variable, since a second ASAN_OPTIONS entry
    // could be overlooked: "detect_leaks=0" gives "verify_asan_link_order=0:detect_leaks=0".
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        if (v.starts_with("ASAN_OPTIONS=")) asan += ":" + std::string(v.substr(13));
        else if (!v.starts_with("LD_PRELOAD=")) env_s.emplace_back(v);
    }
    if (o.preload_close_fault) {
        env_s.push_back("LD_PRELOAD=" CLOSE_FAULT_SHIM);
        env_s.push_back(asan);  // the sanitizer runtime is then not the first library
    }
    std::vector<char*> envp;
    for (std::string& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string dir_s = dir.string();

    int out[2], err[2], setup[2];
    Outcome r;
    // The setup pipe closes itself on a successful exec, so the parent then reads end of file and
    // no text. Text in it means that a step before the exec failed.
    if (pipe(out) || pipe(err) || pipe2(setup, O_CLOEXEC)) {
        r.setup_error = "pipe failed";
        return r;
    }
    pid_t pid = fork();
    if (pid < 0) {
        r.setup_error = "fork failed";
        return r;
    }
    if (pid == 0) {
        auto fail = [&](const char* what) {
            (void)!write(setup[1], what, std::strlen(what));
            // _exit skips the exit handlers and stdio buffers copied from the test process, which
            // would otherwise run or be flushed twice.
            _exit(127);
        };
        dup2(out[1], 1);
        dup2(err[1], 2);
        signal(SIGXFSZ, SIG_DFL);  // the program itself must keep the limit from killing it
        if (chdir(dir_s.c_str()) != 0) fail("chdir");
        // This comes after the chdir, so the child stays inside a directory that no longer has a
        // name. rmdir needs the directory to be empty and its path to be absolute.
        if (o.remove_directory && rmdir(dir_s.c_str()) != 0) fail("rmdir");
        // The limit applies to regular files and not to pipes, so the program's report still comes
        // through.
        if (o.file_size_limit) {
            rlimit lim{*o.file_size_limit, *o.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) fail("setrlimit");
        }
        // An ordinary user is already bound by permissions and has nothing to drop. Root without
        // CAP_SETPCAP fails here, and the permission tests turn that message into a skip.
        if (o.drop_file_override && geteuid() == 0) {
            // Root writes anywhere by these two capabilities; without them in the
            // bounding set the program runs as root but bound by permissions.
            if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                fail("cannot drop the file permission override capabilities");
        }
        if (o.close_standard_output) close(1);
        execve(program.c_str(), argv.data(), envp.data());
        fail("exec");
    }
    // The parent must give up its write ends, or its reads would never see end of file and each
    // run would last until the deadline.
    close(out[1]);
    close(err[1]);
    close(setup[1]);

    auto until = std::chrono::steady_clock::now() + deadline;
    std::string setup_msg;
    struct Source { int fd; std::string* text; };
    std::vector<Source> open{{out[0], &r.out}, {err[0], &r.err}, {setup[0], &setup_msg}};
    // The three pipes are read together, so a child that fills one of them cannot block while the
    // parent waits on another.
    while (!open.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            break;
        }
        std::vector<pollfd> p;
        for (const Source& s : open) p.push_back({s.fd, POLLIN, 0});
        // After an interrupted poll the revents fields are still 0, so the loop below does nothing
        // and the time left is worked out again.
        if (poll(p.data(), p.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        // Going backwards keeps p and open in step: erasing entry i moves only entries that have
        // already been handled.
        for (size_t i = p.size(); i-- > 0;) {
            if (!p[i].revents) continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                open[i].text->append(buf, static_cast<size_t>(n));
            } else {
                close(p[i].fd);
                open.erase(open.begin() + static_cast<ptrdiff_t>(i));
            }
        }
    }
    // Only a timeout or a poll error leaves descriptors here; the rest were closed at their end of
    // file.
    for (const Source& s : open) close(s.fd);
    int wstatus = 0;
    // End of output does not prove that the child has exited, so it is polled up to the same
    // deadline and then killed. The second waitpid reaps it.
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        usleep(1000);
    }
    r.setup_error = setup_msg;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

// A file that cannot be opened gives nullopt, which differs from an empty file, so comparing with
// expected bytes also checks that the file exists.
std::optional<Bytes> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// child starts.
void write_file(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class Program : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_);
    }
    // A test may take the folders' permissions away; they are given back so that they can be removed.
    void TearDown() override {
        // The error code keeps a missing directory from throwing: one test has the child remove
        // dir_. root_ comes first because dir_ is reached through it.
        std::error_code ec;
        for (const fs::path& p : {root_, dir_}) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::path file() const { return dir_ / "TEMPFILE.VXO"; }

    // Checks what holds for ordinary runs, no timeout and nothing on standard error. setup_error
    // is left for the caller to check.
    Outcome run(const std::vector<std::string>& args, const RunOptions& o = {}) {
        Outcome r = run_program(dir_, args, o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.err, "");
        return r;
    }

    // The order of these members matters: root_ is built from scratch_, and dir_ from root_.
    test_support::ScratchDir scratch_{"sersetup-test"};
    fs::path root_ = scratch_.path, dir_ = root_ / "cwd";
};

struct Example {
    std::vector<std::string> args;
    Bytes file;
    int status;
    std::string out;
};

TEST_F(Program, WritesTheRecordFromItsArgumentsAndNothingElse) {
    const std::string no_divisor = "gives no baud-rate divisor; TEMPFILE.VXO holds the port byte alone\n";
    // The expected bytes are the port less one, the divisor with its low byte first, and 0x03.
    // Speed 300 gives 115200 / 300 = 384 = 0x0180, stored as 80 01; -9600 gives -12, stored as F4
    // FF; "$960" is hexadecimal for 2400 and gives 48 = 0x30. Without a port number the first byte
    // is 0xFF.
    const std::vector<Example> examples{
        {{"9600", "1"}, {0x00, 0x0C, 0x00, 0x03}, 0, ""},
        {{"-9600", "1"}, {0x00, 0xF4, 0xFF, 0x03}, 0, ""},  // a negative speed reaches the reader
        {{"115200", "2", "more", "words"}, {0x01, 0x01, 0x00, 0x03}, 0, ""},
        {{"300 4"}, {0x03, 0x80, 0x01, 0x03}, 0, ""},  // one argument, two words
        {{"", "9600", "", "3"}, {0x02, 0x0C, 0x00, 0x03}, 0, ""},
        {{"$960", "--"}, {0xFF, 0x30, 0x00, 0x03}, 0, ""},
        {{"0", "1"}, {0x00}, 200, "sersetup: speed \"0\" " + no_divisor},
        {{}, {0xFF}, 200, "sersetup: speed \"\" " + no_divisor},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(testing::PrintToString(e.args));
        Outcome r = run(e.args);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.out, e.out);
        EXPECT_EQ(read_file(file()), e.file);
        EXPECT_EQ(listing(dir_), std::set<std::string>{"TEMPFILE.VXO"});
        EXPECT_EQ(listing(root_), std::set<std::string>{"cwd"});
        // The next example must start without a file, or leftover bytes could pass for its result.
        fs::remove(file());
    }
}

TEST_F(Program, TruncatesAnEarlierFile) {
    // The old text has 21 bytes against 4 in the record, so a missing truncation would leave a
    // visible tail.
    write_file(file(), "an older, longer file");
    EXPECT_EQ(run({"2400", "2"}).status, 0);
    EXPECT_EQ(read_file(file()), (Bytes{0x01, 0x30, 0x00, 0x03}));
}

TEST_F(Program, UnwritableDirectoryGivesAccessDenied) {
    // Read and search permission stay, so the child can still enter the directory and the test can
    // list it; only creating files is forbidden.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    Outcome r = run_program(dir_, {"9600", "1"}, dropping_file_override());
    if (!r.setup_error.empty()) GTEST_SKIP() << r.setup_error;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "sersetup: cannot create TEMPFILE.VXO: access denied (DOS error 5)\n");
    EXPECT_TRUE(listing(dir_).empty());
}

TEST_F(Program, ReadOnlyFileIsLeftAsItWas) {
    write_file(file(), "OLD!");
    // The directory stays writable, so a program that deleted or replaced the file instead of
    // opening it would be caught here.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Outcome r = run_program(dir_, {"9600", "1"}, dropping_file_override());
    if (!r.setup_error.empty()) GTEST_SKIP() << r.setup_error;
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(read_file(file()), (Bytes{'O', 'L', 'D', '!'}));
}

TEST_F(Program, FileSizeLimitMakesTheSecondWriteShort) {
    // One byte lets the port byte through and stops the rest of the record, which is why the file
    // ends up holding 0x00 alone.
    Outcome r = run({"9600", "1"}, with_file_size_limit(1));
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "sersetup: cannot write TEMPFILE.VXO: disk full\n");
    EXPECT_EQ(read_file(file()), (Bytes{0x00}));
}

TEST_F(Program, FailingCloseGivesWriteFaultAndKeepsTheRecord) {
    Outcome r = run({"9600", "1"}, with_failing_close());
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 29);
    EXPECT_EQ(r.out, "sersetup: cannot close TEMPFILE.VXO: write fault (DOS error 29)\n");
    EXPECT_EQ(read_file(file()), (Bytes{0x00, 0x0C, 0x00, 0x03}));
}

TEST_F(Program, MissingCurrentDirectoryGivesPathNotFound) {
    Outcome r = run({"9600", "1"}, without_directory());
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "sersetup: cannot create TEMPFILE.VXO: path not found (DOS error 3)\n");
    // Shows that the child's rmdir took effect and that the program did not create the directory
    // again.
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Program, ReportWithoutStandardOutputDoesNotReachTheFile) {
    // The settings file then gets descriptor 1; the report must not land in it.
    Outcome r = run({"0", "1"}, without_standard_output());
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 200);
    // A report written to the wrong descriptor would add its text after this single port byte.
    EXPECT_EQ(read_file(file()), (Bytes{0x00}));
}

TEST_F(Program, LeavesAnythingButARegularFileAlone) {
    const std::string denied = "sersetup: cannot create TEMPFILE.VXO: access denied (DOS error 5)\n";
    write_file(root_ / "victim", "keep");

    // The target is resolved from the link's own directory, so it names root_/victim. Following
    // the link would overwrite "keep".
    fs::create_symlink("../victim", file());
    Outcome r = run({"9600", "1"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, denied);
    EXPECT_EQ(read_file(root_ / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(file()));
    fs::remove(file());

    ASSERT_EQ(mkfifo(file().c_str(), 0644), 0);  // nobody at the other end: must not wait
    r = run({"9600", "1"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, denied);
    fs::remove(file());

    fs::create_directory(file());
    r = run({"9600", "1"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, denied);
}

TEST_F(Program, HelpAndVersionWriteNoFile) {
    Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"SPEED", "PORT", "Exit status", "101", "200", "ENOENT", "path not found"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // Help is also given when the option comes after a speed; the listing at the end covers this
    // run as well.
    EXPECT_EQ(run({"9600", "-h"}).status, 0);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sersetup 0.1.0\n");
    EXPECT_TRUE(listing(dir_).empty());
}

}  // namespace
