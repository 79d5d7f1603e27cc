// What serterm keeps of a session: the line's bytes as they came (LineLog)
// and the screen's output as an asciicast v2 recording (Recorder), each
// checked by reading the file back; the window title made safe to send.
#include "host/serterm/session_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/serterm/title_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using namespace host::serterm;
using test_support::lines_of;
using test_support::slurp;
namespace fs = std::filesystem;

// Feeds LineLog and Recorder bytes chosen to be awkward, then reads the files back from a scratch
// folder and compares them with what went in. Several checks read while the writer is still open,
// so its output must have reached the file by the time the call returns. Failures show in two
// places: LineLog::open returns nothing and fills the error string, while a write that fails later
// is kept in the object for failed() and error(). The title tests need no folder and compare
// strings directly.
class SessionFiles : public ::testing::Test {
protected:
    // The span only borrows the string's memory. A call such as log->write(bytes("x")) works
    // because the temporary string lives until the whole expression ends; a span kept in a
    // variable would dangle.
    static std::span<const uint8_t> bytes(const std::string& s) {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }
    test_support::ScratchDir scratch{"serterm-files"};
    // Initialized from scratch, so it has to stay declared after it.
    fs::path dir = scratch.path;
};

// --log-timestamps: three lines, read in pieces that split them anywhere,
// give three stamped lines; the stamps parse as local times in order and
// taking them out leaves the received bytes exactly. A read larger than the
// log's own buffer, all LFs, is stamped whole too.
TEST_F(SessionFiles, TimestampsStampEachLineAndLeaveTheBytesBetween) {
    std::string path = dir / "stamped.log";
    std::string error;
    // The last part starts with a NUL, so its length of 10 is given; without it the string would
    // end before its first byte.
    const std::string sent = std::string("first line\r\nsecond\n") + std::string("\x00\xff third\r\n", 10);
    {
        auto log = LineLog::open(path, false, error, true);
        ASSERT_TRUE(log) << error;
        // The cuts fall inside a word and between CR and LF. The third piece ends line one and
        // holds all of line two, so a stamp has to go in mid-piece.
        for (std::string piece : {std::string("first li"), std::string("ne\r"), std::string("\nsecond\n"), std::string("\x00\xff third\r\n", 10)}) {
            log->write(bytes(piece));
            // Stamps count in milliseconds, so the pieces are spaced 3 ms apart to make the first
            // and last stamps differ.
            usleep(3000);
        }
    }
    std::string got = slurp(path);
    std::vector<std::string> stamps;
    std::string between;
    size_t at = 0;
    while (at < got.size()) {
        // Stops at a cut-off stamp, before stamp[19] is read from a string that may be too short.
        ASSERT_GE(got.size() - at, LineLog::stamp_size) << got;
        std::string stamp = got.substr(at, LineLog::stamp_size);
        std::tm tm{};
        int ms = -1;
        const char* rest = strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
        ASSERT_TRUE(rest && std::sscanf(rest, ".%3d ", &ms) == 1 && stamp[19] == '.' && stamp.back() == ' ') << stamp;
        stamps.push_back(stamp);
        // The search starts after the stamp, and end lands one past the LF, so the line ending
        // counts as received bytes. A last line without an LF would run to the end of the file.
        size_t end = got.find('\n', at + LineLog::stamp_size);
        end = end == std::string::npos ? got.size() : end + 1;
        between += got.substr(at + LineLog::stamp_size, end - at - LineLog::stamp_size);
        at = end;
    }
    EXPECT_EQ(between, sent);
    ASSERT_EQ(stamps.size(), 3u) << got;
    // Comparing as text works because the fields have fixed widths and run from year down to
    // millisecond.
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << "the times are in order";
    EXPECT_LT(stamps.front(), stamps.back()) << "each line has the time it began";

    std::string many(20000, '\n');
    {
        auto log = LineLog::open(path, false, error, true);
        log->write(bytes(many));
    }
    // Each LF is a line of its own, so it costs a stamp plus one byte: with 24-byte stamps, 20000
    // * 25 = 500000. Opening without append dropped the earlier log, which would otherwise add to
    // the size.
    EXPECT_EQ(slurp(path).size(), many.size() * (LineLog::stamp_size + 1));

    char stamp[LineLog::stamp_size + 1];
    // One millisecond before the epoch is second -1 plus 999 ms. Rounding toward zero would give
    // second 0 and -1 ms instead.
    LineLog::format_stamp(std::chrono::system_clock::time_point{} - std::chrono::milliseconds(1), stamp);
    EXPECT_EQ(std::string(stamp).substr(19), ".999 ") << "a time before the epoch keeps its milliseconds right";
}

TEST_F(SessionFiles, LogHoldsEveryByteInOrderAndAppendsWhenAsked) {
    std::string path = dir / "line.log";
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string error;
    {
        auto log = LineLog::open(path, false, error);
        ASSERT_TRUE(log) << error;
        log->write(bytes(all));
        log->write(bytes("\r\nmore"));
        EXPECT_EQ(slurp(path), all + "\r\nmore") << "written as it comes, nothing held back";
        // 256 byte values plus the 6 bytes of CR, LF and "more" make 262.
        EXPECT_EQ(log->bytes_written(), all.size() + 6);
    }
    { auto log = LineLog::open(path, true, error); log->write(bytes("+appended")); }
    EXPECT_EQ(slurp(path), all + "\r\nmore+appended");
    { auto log = LineLog::open(path, false, error); log->write(bytes("anew")); }
    EXPECT_EQ(slurp(path), "anew");

    EXPECT_FALSE(LineLog::open((dir / "no/such/dir/log").string(), false, error));
    EXPECT_EQ(error, "--log " + (dir / "no/such/dir/log").string() + ": No such file or directory");
    // Linux lets /dev/full be opened but fails each write to it with "no space left", so the error
    // can only appear after write().
    auto full = LineLog::open("/dev/full", false, error);
    ASSERT_TRUE(full) << error;
    full->write(bytes("lost"));
    EXPECT_TRUE(full->failed());
    EXPECT_EQ(full->error(), "--log /dev/full: No space left on device");
}

TEST_F(SessionFiles, RecordingIsAsciicastWithEveryByteAndItsTime) {
    std::string path = dir / "session.cast";
    std::string error;
    auto rec = Recorder::open(path, error);
    ASSERT_TRUE(rec) << error;
    rec->output("before the header: not recorded");
    rec->begin(80, 24);
    std::vector<std::string> sent = {
        "\x1b[?25l\x1b[1;1H\x1b[0;37;40mplain \"quoted\" back\\slash\ttab\r\n\x7f",
        "\u2554\u2550 \u263a CP437 as UTF-8 \u2588",
        std::string(3 * Recorder::buffer_size, 'x') + "\x1b[0m",  // larger than the buffer: still one event
    };
    for (const std::string& s : sent) rec->output(s);
    rec->resize(100, 30);
    rec->output(std::string("odd bytes \xff\xc3(\xe2\x82 end"));
    EXPECT_FALSE(rec->failed());

    std::vector<std::string> lines = lines_of(slurp(path));
    // One header, three outputs, one resize and the odd bytes make 6 lines. The output sent before
    // begin() would make a seventh.
    ASSERT_EQ(lines.size(), 1 + sent.size() + 2);
    nlohmann::json header = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(header["version"], 2);
    EXPECT_EQ(header["width"], 80);
    EXPECT_EQ(header["height"], 24);
    EXPECT_TRUE(header["timestamp"].is_number_integer());
    double last = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        nlohmann::json e = nlohmann::json::parse(lines[1 + i]);
        ASSERT_EQ(e.size(), 3u);
        EXPECT_GE(e[0].get<double>(), last) << "times never go back";
        last = e[0].get<double>();
        EXPECT_EQ(e[1], "o");
        // Parsing undoes the JSON escapes, so this compares the original bytes, whichever way the
        // quotes, ESC and DEL were escaped.
        EXPECT_EQ(e[2].get<std::string>(), sent[i]) << "event " << i;
    }
    nlohmann::json resize = nlohmann::json::parse(lines[1 + sent.size()]);
    EXPECT_EQ(resize[1], "r");
    EXPECT_EQ(resize[2], "100x30");
    // Bytes that are not UTF-8 would make the file unreadable: each becomes U+FFFD.
    nlohmann::json odd = nlohmann::json::parse(lines.back());
    // FF is never valid, and C3 lacks its second byte, so each gives one mark and the "(" after C3
    // survives. E2 82 is a three-byte character cut short and gives two marks, one per byte.
    EXPECT_EQ(odd[2].get<std::string>(), "odd bytes \ufffd\ufffd(\ufffd\ufffd end");

    auto full = Recorder::open("/dev/full", error);
    ASSERT_TRUE(full) << error;
    full->begin(80, 25);
    EXPECT_TRUE(full->failed());
    EXPECT_EQ(full->error(), "--record /dev/full: No space left on device");
}

TEST(TitleText, ControlCharactersAndBrokenUtf8CannotLeaveTheTitle) {
    // A control character becomes one "?" even when it takes two bytes, as C2 9C (U+009C) does,
    // while broken UTF-8 gives one "?" per byte: two for C0 AF, three for ED A0 80.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"COM1 exec:bash", "COM1 exec:bash"},
        {"exec:printf '\x1b]0;evil\x07'", "exec:printf '?]0;evil?'"},
        {"tab\there, newline\nthere, del\x7f", "tab?here, newline?there, del?"},
        {"C1 \xc2\x9c string terminator, \xc2\xa0 is kept", "C1 ? string terminator, \xc2\xa0 is kept"},
        {"\u2554\u2550 \U0001F600", "\u2554\u2550 \U0001F600"},
        {"cut \xe2\x82", "cut ??"},
        {"overlong \xc0\xaf and surrogate \xed\xa0\x80", "overlong ?? and surrogate ???"},
    };
    for (const Case& c : cases) EXPECT_EQ(title_safe(c.in), c.out) << c.in;
    std::string long_title(300, 'a');
    EXPECT_EQ(title_safe(long_title).size(), title_max_bytes);
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\u2550";  // 3 bytes each: cut at a whole one
    // Integer division rounds down to whole characters: a limit of 200 would give 66 * 3 = 198
    // bytes.
    EXPECT_EQ(title_safe(wide).size(), title_max_bytes / 3 * 3);
    // The ESC in the text turns into "?", so the only ones left are those that open and close the
    // sequence.
    EXPECT_EQ(title_sequence("COM1 \x1b"), "\x1b]0;COM1 ?\x1b\\");
}

}  // namespace
