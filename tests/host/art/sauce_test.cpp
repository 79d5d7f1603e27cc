// The SAUCE record at the end of art files: a whole record with its comment
// block read field by field, the bright-background flag, and records that are
// damaged every which way, each reported in one clear line and read no
// further than the bytes the file has.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/art/sauce.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_text(Bytes& r, size_t at, size_t size, const std::string& text) {
    for (size_t i = 0; i < size; ++i) r[at + i] = i < text.size() ? uint8_t(text[i]) : ' ';
}

// A record as an art editor writes it: ANSi character data 80 columns wide.
Bytes record(uint8_t comments = 0, uint8_t flags = 0x01) {
    Bytes r(128, 0);
    put_text(r, 0, 7, "SAUCE00");
    put_text(r, 7, 35, "dead");
    put_text(r, 42, 20, "eli");
    put_text(r, 62, 20, "warlock");
    put_text(r, 82, 8, "20040601");
    r[90] = 0x86, r[91] = 0x12;  // 4742 bytes
    r[94] = 1, r[95] = 1;        // character, ANSi
    r[96] = 80, r[98] = 23;      // width, lines
    r[104] = comments;
    r[105] = flags;
    put_text(r, 106, 22, "IBM VGA");
    r[113] = 0;  // the font name is a C string
    return r;
}

// Art, the end-of-file byte, the comment block (when lines are given) and the record.
Bytes file(const Bytes& rec, size_t art = 4742, std::vector<std::string> comment_lines = {}) {
    Bytes f(art, 'x');
    f.push_back(0x1A);
    if (!comment_lines.empty()) {
        for (char c : std::string("COMNT")) f.push_back(uint8_t(c));
        for (const std::string& line : comment_lines) {
            Bytes l(64, ' ');
            put_text(l, 0, 64, line);
            f.insert(f.end(), l.begin(), l.end());
        }
    }
    f.insert(f.end(), rec.begin(), rec.end());
    return f;
}

TEST(Sauce, AWholeRecordWithItsComments) {
    Bytes f = file(record(2), 4742, {"first line", "second \x1b[31mline"});
    host::SauceInfo info = host::read_sauce(f);
    ASSERT_EQ(info.status, host::SauceStatus::ok) << info.problem;
    EXPECT_TRUE(info.notes.empty()) << info.notes.front();
    const host::SauceRecord& s = info.record;
    EXPECT_EQ(s.title, "dead");
    EXPECT_EQ(s.author, "eli");
    EXPECT_EQ(s.group, "warlock");
    EXPECT_EQ(s.date, "20040601");
    EXPECT_EQ(s.file_size, 4742u);
    EXPECT_EQ(s.tinfo1, 80);
    EXPECT_EQ(s.tinfo2, 23);
    EXPECT_EQ(s.font, "IBM VGA");
    ASSERT_EQ(s.comments.size(), 2u);
    EXPECT_EQ(s.comments[0], "first line");
    // The art ends before the comment block: the end-of-file byte is the last byte of it.
    EXPECT_EQ(info.content_end, 4743u);
    EXPECT_TRUE(host::sauce_bright_backgrounds(s));
    // Printed for a person: the fields, and the escape byte of the comment as its CP437 glyph (a left arrow).
    EXPECT_EQ(host::describe_sauce(info, "dead.ans"),
              "dead.ans: SAUCE record\n"
              "  title:      dead\n"
              "  author:     eli\n"
              "  group:      warlock\n"
              "  date:       2004-06-01\n"
              "  file size:  4742 bytes\n"
              "  data type:  character, ANSi\n"
              "  width:      80 columns\n"
              "  lines:      23\n"
              "  flags:      iCE colours (the blink bit brightens the background)\n"
              "  font:       IBM VGA\n"
              "  comment:    first line\n"
              "  comment:    second \xe2\x86\x90[31mline\n");
}

TEST(Sauce, TheBrightBackgroundFlagBelongsToTextData) {
    host::SauceInfo blinking = host::read_sauce(file(record(0, 0x00)));
    EXPECT_FALSE(host::sauce_bright_backgrounds(blinking.record));
    EXPECT_NE(host::describe_sauce(blinking, "f").find("  flags:      blinking\n"), std::string::npos);
    Bytes bitmap = record(0, 0x01);
    bitmap[94] = 2;  // bitmap data: the flags mean nothing
    EXPECT_FALSE(host::sauce_bright_backgrounds(host::read_sauce(file(bitmap)).record));
    Bytes binary = record(0, 0x01);
    binary[94] = 5, binary[95] = 80;  // binary text, 160 columns
    host::SauceInfo b = host::read_sauce(file(binary));
    EXPECT_TRUE(host::sauce_bright_backgrounds(b.record));
    EXPECT_NE(host::describe_sauce(b, "f").find("  width:      160 columns\n"), std::string::npos);
}

TEST(Sauce, NoRecordAtAll) {
    for (const Bytes& f : {Bytes{}, Bytes(500, 'x'), file(Bytes(128, 'y'))}) {
        host::SauceInfo info = host::read_sauce(f);
        EXPECT_EQ(info.status, host::SauceStatus::none);
        EXPECT_EQ(info.content_end, f.size());
        EXPECT_EQ(host::describe_sauce(info, "art.ans"), "art.ans: no SAUCE record\n");
    }
}

// Damaged records: each gives one line (the problem, or a note on a record
// that is otherwise read), and the art is never cut beyond what the record's
// own bytes prove.
TEST(Sauce, DamagedRecordsAreReportedInOneLine) {
    auto with = [](std::function<void(Bytes&)> change, uint8_t comments = 0) {
        Bytes r = record(comments);
        change(r);
        return r;
    };
    auto tail_of = [](const Bytes& rec, size_t n) { return Bytes(rec.begin(), rec.begin() + n); };
    struct Case {
        const char* what;
        Bytes bytes;
        host::SauceStatus status;
        std::string line;  // the problem, or the one note
        size_t content_end;
    } cases[] = {
        {"only the id", Bytes{'S', 'A', 'U', 'C', 'E', '0', '0'}, host::SauceStatus::malformed,
         "truncated: 7 of 128 bytes", 7},
        {"cut after the title", file(tail_of(record(), 42), 10), host::SauceStatus::malformed,
         "truncated: 42 of 128 bytes", 53},
        {"one byte short", file(tail_of(record(), 127), 10), host::SauceStatus::malformed,
         "truncated: 127 of 128 bytes", 138},
        {"short, with nothing in front", tail_of(record(), 100), host::SauceStatus::malformed,
         "truncated: 100 of 128 bytes", 100},
        {"wrong id", file(with([](Bytes& r) { r[4] = 'F'; })), host::SauceStatus::none, "", 4743 + 128},
        {"lower-case id", file(with([](Bytes& r) { std::memcpy(r.data(), "sauce", 5); })), host::SauceStatus::none,
         "", 4743 + 128},
        {"another version", file(with([](Bytes& r) { r[6] = '1'; })), host::SauceStatus::malformed,
         "unknown version \"01\" (00 expected)", 4743 + 128},
        {"no version", file(with([](Bytes& r) { r[5] = r[6] = 0; })), host::SauceStatus::malformed,
         "unknown version \"\" (00 expected)", 4743 + 128},
        {"255 comment lines in a small file", file(with([](Bytes&) {}, 255), 100), host::SauceStatus::ok,
         "the record counts 255 comment lines (16325 bytes) but only 101 bytes come before it; comments not read",
         101},
        {"comment lines without their block", file(with([](Bytes&) {}, 3)), host::SauceStatus::ok,
         "the record counts 3 comment lines but no comment block (COMNT) comes before it; comments not read", 4743},
        {"a block that is one line too short", file(with([](Bytes&) {}, 2), 4742, {"only one"}),
         host::SauceStatus::ok,
         "the record counts 2 comment lines but no comment block (COMNT) comes before it; comments not read",
         4743 + 69},
        {"huge file size", file(with([](Bytes& r) { r[90] = r[91] = r[92] = r[93] = 0xFF; })), host::SauceStatus::ok,
         "file size 4294967295 does not match the 4742 bytes of data in front of the record", 4743},
        {"negative file size", file(with([](Bytes& r) { r[93] = 0x80; })), host::SauceStatus::ok,
         "file size 2147488390 does not match the 4742 bytes of data in front of the record", 4743},
        {"date of letters", file(with([](Bytes& r) { put_text(r, 82, 8, "JUNE2004"); })), host::SauceStatus::ok,
         "date \"JUNE2004\" is not CCYYMMDD", 4743},
        {"month 13", file(with([](Bytes& r) { put_text(r, 82, 8, "20041301"); })), host::SauceStatus::ok,
         "date \"20041301\" is not CCYYMMDD", 4743},
        {"unknown data type", file(with([](Bytes& r) { r[94] = 200; })), host::SauceStatus::ok,
         "unknown data type 200", 4743},
        {"unknown character file type", file(with([](Bytes& r) { r[95] = 99; })), host::SauceStatus::ok,
         "unknown character file type 99", 4743},
        {"letter spacing 11", file(with([](Bytes& r) { r[105] = 0x07; })), host::SauceStatus::ok,
         "letter spacing bits are 11, which no value uses", 4743},
        {"aspect ratio 11", file(with([](Bytes& r) { r[105] = 0x19; })), host::SauceStatus::ok,
         "aspect ratio bits are 11, which no value uses", 4743},
        {"reserved flags", file(with([](Bytes& r) { r[105] = 0xE1; })), host::SauceStatus::ok,
         "reserved flag bits are set", 4743},
        {"a record that is the whole file", record(), host::SauceStatus::ok,
         "file size 4742 does not match the 0 bytes of data in front of the record", 0},
        {"a record that is the whole file, counting comments", with([](Bytes&) {}, 1), host::SauceStatus::ok,
         "the record counts 1 comment lines (69 bytes) but only 0 bytes come before it; comments not read", 0},
    };
    for (const Case& c : cases) {
        host::SauceInfo info = host::read_sauce(c.bytes);
        EXPECT_EQ(info.status, c.status) << c.what;
        EXPECT_EQ(info.content_end, c.content_end) << c.what;
        if (c.status == host::SauceStatus::malformed) {
            EXPECT_EQ(info.problem, c.line) << c.what;
            EXPECT_EQ(host::describe_sauce(info, "f"), "f: malformed SAUCE record: " + c.line + "\n") << c.what;
        } else if (c.status == host::SauceStatus::ok) {
            ASSERT_FALSE(info.notes.empty()) << c.what;
            EXPECT_EQ(info.notes.front(), c.line) << c.what;
            EXPECT_NE(host::describe_sauce(info, "f").find("  note:       " + c.line + "\n"), std::string::npos) << c.what;
        }
    }
}

TEST(Sauce, EveryByteOfARecordMayBeAnything) {
    // All 0xFF after the id and version: read, with notes, and nothing in the description is a control byte.
    Bytes r = record();
    std::fill(r.begin() + 7, r.end(), 0xFF);
    host::SauceInfo info = host::read_sauce(file(r, 20000));
    ASSERT_EQ(info.status, host::SauceStatus::ok);
    EXPECT_FALSE(info.notes.empty());
    std::string text = host::describe_sauce(info, "f");
    for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    // Control bytes in the text fields come out as their CP437 glyphs.
    Bytes ctl = record();
    put_text(ctl, 7, 35, "\x1b[2J\x07\x0d\x0a");
    std::string shown = host::describe_sauce(host::read_sauce(file(ctl)), "f");
    EXPECT_NE(shown.find("  title:      \xe2\x86\x90[2J\xe2\x80\xa2\xe2\x99\xaa\xe2\x97\x99\n"), std::string::npos) << shown;
}

}  // namespace
