// The whole program on the modeled DOS: what the settings file holds, the exit
// status, the one-line report, and every file call failing in turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings_record.h"
#include "pc/dos_files.h"
#include "dos/sersetup/sersetup.h"

namespace {

using platform::DosFunction;
using Bytes = std::vector<uint8_t>;

// Each run gets its own modeled disk and process. The disk comes first because the process is
// built with a pointer to it and members are constructed in declaration order.
struct ModeledRun {
    pc::ModeledDosFiles dos;
    pc::ModeledDosProcess process{&dos};
    uint8_t status = 0;

    // Calling this again on the same object keeps the disk contents and replaces the status, which
    // the truncation test uses to run the program twice over one file.
    void go(std::string_view tail) { status = sersetup::run(dos, process, tail); }
    // An absent file gives nullopt and an empty one gives an empty vector, so a create that failed
    // can be told from a first write that failed.
    std::optional<Bytes> file() const {
        auto f = dos.file(common::settings_file_name);
        if (!f) return std::nullopt;
        return Bytes(f->begin(), f->end());
    }
};

// A command tail with its expected file and status. The bytes are the port number less one, the
// divisor 115200 / speed with its low byte first, and 0x03; "300 4" gives 3, then 384 = 0x0180 as
// 0x80 0x01, then 0x03.
struct Example {
    std::string tail;
    Bytes file;
    uint8_t status;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its quoted command
// tail rather than a dump of the struct's bytes.
void PrintTo(const Example& e, std::ostream* os) { *os << '"' << e.tail << '"'; }

class Examples : public testing::TestWithParam<Example> {};

TEST_P(Examples, LeaveTheRecordAndStatus) {
    const Example& e = GetParam();
    ModeledRun r;
    r.go(e.tail);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.process.terminations(), 1u);
    EXPECT_EQ(r.process.exit_code(), e.status);
    EXPECT_EQ(r.file(), e.file);
    EXPECT_EQ(r.dos.file_count(), 1u);
    EXPECT_EQ(r.dos.open_file_handles(), 0u);
    if (e.status == 0) {
        EXPECT_EQ(r.dos.console_output(), "");  // silent on success
        EXPECT_EQ(r.dos.calls(DosFunction::write_file), 4u);  // one write per byte
    } else {
        // MatchesRegex has to match the whole string, and the class excludes newlines, so this
        // accepts exactly one line that names the file.
        EXPECT_THAT(std::string(r.dos.console_output()), testing::MatchesRegex("sersetup: [^\n]*TEMPFILE\\.VXO[^\n]*\n"));
    }
}

// The port byte wraps at 8 bits: 257 - 1 = 256 is stored as 0x00, and a port read as 0 becomes
// 0xFF. For speed 1 the divisor 115200 is 0x1C200, whose low word 0xC200 is stored as 0x00 0xC2.
// For "12a45" the speed counts as 10000, and 115200 / 10000 truncates to 11.
INSTANTIATE_TEST_SUITE_P(Cases, Examples, testing::Values(
    Example{"9600 1", {0x00, 0x0C, 0x00, 0x03}, 0},
    Example{"9600 2", {0x01, 0x0C, 0x00, 0x03}, 0},
    Example{"115200 2", {0x01, 0x01, 0x00, 0x03}, 0},
    Example{"300 4", {0x03, 0x80, 0x01, 0x03}, 0},
    Example{"2400 3", {0x02, 0x30, 0x00, 0x03}, 0},
    Example{"1 1", {0x00, 0x00, 0xC2, 0x03}, 0},        // 115200 needs 17 bits: its low 16
    Example{"230400 1", {0x00, 0x00, 0x00, 0x03}, 0},   // above 115200: divisor 0
    Example{"-9600 1", {0x00, 0xF4, 0xFF, 0x03}, 0},    // -12
    Example{"12-345 1", {0x00, 0x00, 0x00, 0x03}, 0},   // 119655
    Example{"12a45 1", {0x00, 0x0B, 0x00, 0x03}, 0},    // 10000
    Example{"$960 1", {0x00, 0x30, 0x00, 0x03}, 0},     // 2400
    Example{"9600 0", {0xFF, 0x0C, 0x00, 0x03}, 0},
    Example{"9600 5", {0x04, 0x0C, 0x00, 0x03}, 0},
    Example{"9600 257", {0x00, 0x0C, 0x00, 0x03}, 0},
    Example{"9600 x", {0xFF, 0x0C, 0x00, 0x03}, 0},
    Example{"9600", {0xFF, 0x0C, 0x00, 0x03}, 0},       // missing port
    Example{"9600 1 7 words more", {0x00, 0x0C, 0x00, 0x03}, 0},
    Example{"\t 9600\x01\x1f" "2\r\n", {0x01, 0x0C, 0x00, 0x03}, 0},  // any code up to 0x20 separates
    // The speed word keeps 255 characters: of these, the last ten are 0000009600.
    Example{std::string(251, '0') + "9600" + std::string(10, '7') + " 1", {0x00, 0x0C, 0x00, 0x03}, 0},
    // No divisor: the port byte alone, status 200.
    Example{"0 1", {0x00}, 200},
    Example{"", {0xFF}, 200},
    Example{"abc 2", {0x01}, 200},
    Example{"$2580 1", {0x00}, 200},
    Example{"- 1", {0x00}, 200}));

// The old file is eight bytes, so without truncation E to H would still follow the four new ones.
// The second run changes port and speed, giving 1 and 115200 / 2400 = 48 = 0x30.
TEST(MainSequence, TruncatesWhatAnEarlierRunLeft) {
    ModeledRun r;
    const Bytes old{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    ASSERT_TRUE(r.dos.put_file(common::settings_file_name, old));
    r.go("9600 1");
    r.go("2400 2");
    EXPECT_EQ(r.file(), (Bytes{0x01, 0x30, 0x00, 0x03}));
}

TEST(MainSequence, ReportsTheSpeedThatGivesNoDivisor) {
    ModeledRun r;
    r.go("0 1");
    EXPECT_EQ(r.dos.console_output(),
              "sersetup: speed \"0\" gives no baud-rate divisor; TEMPFILE.VXO holds the port byte alone\n");
}

// A failing call stops the program at once with its status, leaving exactly
// the bytes written before it.
struct Fault {
    // Also the test's name suffix, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    DosFunction function;  // the call that fails...
    unsigned calls_before;  // ...after this many calls of it
    uint16_t error;         // with this code; 0: the disk is full instead
    // Each write is one byte, so a value of 2 lets two writes through and the third finds the disk
    // full.
    size_t free_space;
    std::optional<Bytes> file;
    // The DOS error code itself, or 101 when the disk is full.
    uint8_t status;
    const char* report;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, StopWithTheStatusAndTheBytesSoFar) {
    const Fault& f = GetParam();
    ModeledRun r;
    // With error 0 no call is told to fail, so the free space below decides where writing stops,
    // and function and calls_before have no effect.
    if (f.error) r.dos.fail_call(f.function, f.error, f.calls_before);
    r.dos.set_free_space(f.free_space);
    r.go("9600 1");
    EXPECT_EQ(r.status, f.status);
    EXPECT_EQ(r.process.terminations(), 1u);
    EXPECT_EQ(r.process.exit_code(), f.status);
    EXPECT_EQ(r.file(), f.file);
    EXPECT_EQ(r.dos.console_output(), f.report);
    EXPECT_EQ(r.dos.open_file_handles(), 0u);
}

constexpr size_t roomy = 1000;
const Bytes all{0x00, 0x0C, 0x00, 0x03};

// When close fails the four bytes are already in the file, so the contents are complete and the
// status and report alone show the failure.
INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::Values(
    Fault{"create_denied", DosFunction::create_file, 0, 5, roomy, std::nullopt, 5,
          "sersetup: cannot create TEMPFILE.VXO: access denied (DOS error 5)\n"},
    Fault{"create_no_handle", DosFunction::create_file, 0, 4, roomy, std::nullopt, 4,
          "sersetup: cannot create TEMPFILE.VXO: too many open files (DOS error 4)\n"},
    Fault{"create_no_path", DosFunction::create_file, 0, 3, roomy, std::nullopt, 3,
          "sersetup: cannot create TEMPFILE.VXO: path not found (DOS error 3)\n"},
    Fault{"write_1_fault", DosFunction::write_file, 0, 29, roomy, Bytes{}, 29,
          "sersetup: cannot write TEMPFILE.VXO: write fault (DOS error 29)\n"},
    Fault{"write_2_fault", DosFunction::write_file, 1, 29, roomy, Bytes{0x00}, 29,
          "sersetup: cannot write TEMPFILE.VXO: write fault (DOS error 29)\n"},
    Fault{"write_3_protected", DosFunction::write_file, 2, 19, roomy, Bytes{0x00, 0x0C}, 19,
          "sersetup: cannot write TEMPFILE.VXO: disk write-protected (DOS error 19)\n"},
    Fault{"write_4_fault", DosFunction::write_file, 3, 29, roomy, Bytes{0x00, 0x0C, 0x00}, 29,
          "sersetup: cannot write TEMPFILE.VXO: write fault (DOS error 29)\n"},
    Fault{"write_1_disk_full", DosFunction::write_file, 0, 0, 0, Bytes{}, 101,
          "sersetup: cannot write TEMPFILE.VXO: disk full\n"},
    Fault{"write_2_disk_full", DosFunction::write_file, 0, 0, 1, Bytes{0x00}, 101,
          "sersetup: cannot write TEMPFILE.VXO: disk full\n"},
    Fault{"write_3_disk_full", DosFunction::write_file, 0, 0, 2, Bytes{0x00, 0x0C}, 101,
          "sersetup: cannot write TEMPFILE.VXO: disk full\n"},
    Fault{"write_4_disk_full", DosFunction::write_file, 0, 0, 3, Bytes{0x00, 0x0C, 0x00}, 101,
          "sersetup: cannot write TEMPFILE.VXO: disk full\n"},
    Fault{"close_invalid_handle", DosFunction::close_file, 0, 6, roomy, all, 6,
          "sersetup: cannot close TEMPFILE.VXO: invalid handle (DOS error 6)\n"},
    Fault{"close_write_fault", DosFunction::close_file, 0, 29, roomy, all, 29,
          "sersetup: cannot close TEMPFILE.VXO: write fault (DOS error 29)\n"}),
    [](const testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

}  // namespace
