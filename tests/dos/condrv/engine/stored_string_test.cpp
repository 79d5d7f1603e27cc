// The stored string: recording into the 512-byte store with its wrap, replay
// through the parser, and strings that hold the replay or record command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/session.h"

namespace {

using platform::CursorPosition;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

const std::string binary_mode = "\x1b[1\xeb";
const std::string record = "\x1b[\xe4";
std::string replay_at(unsigned c, unsigned r) {
    return std::string("\x1b[\xe3") + static_cast<char>(c + 0x21) + static_cast<char>(r + 0x21);
}

struct Fixture {
    Fixture() { write(binary_mode); }
    void write(const std::string& b) { s.write(bytes_of(b)); }
    const condrv::DriverState& st() const { return s.driver().state(); }
    // The characters of a screen row, columns from..to-1.
    std::string row(unsigned r, unsigned from = 0, unsigned to = 80) const {
        std::string out;
        for (unsigned c = from; c < to; ++c) out += static_cast<char>(s.machine().cell(0, r, c).ch);
        return out;
    }
    // Everything the screen shows, row after row.
    std::string text() const {
        std::string out;
        for (unsigned r = 0; r < 25; ++r) out += row(r);
        return out;
    }
    CursorPosition cursor() const { return s.machine().cursor(0); }
    host::Session s;
};

// n recorded letters a, b, c, ... (never 0)
std::string letters(unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

TEST(StoredString, ReplayPrintsTheWordAtThePlaceInTheCurrentAttribute) {
    Fixture f;
    f.write("\x1b[2\xeb\x1b[33;44m\x1b[1\xeb");  // a colour set in text mode, then binary mode again
    ASSERT_NE(f.st().text_attr, 0x07);
    f.s.machine().set_cursor_position(0, 20, 0);
    f.write(record + "hello" + std::string(1, '\0'));
    EXPECT_EQ(f.text(), std::string(2000, ' '));  // nothing is shown while recording
    EXPECT_EQ(f.cursor(), (CursorPosition{0, 20}));
    f.write(replay_at(10, 5));
    EXPECT_EQ(f.row(5, 10, 15), "hello");
    EXPECT_EQ(f.cursor(), (CursorPosition{15, 5}));
    uint8_t attr = f.st().text_attr;
    for (unsigned c = 10; c < 15; ++c) EXPECT_EQ(f.s.machine().cell(0, 5, c).attr, attr);
    f.write(replay_at(0, 0));  // replay keeps the store: again
    EXPECT_EQ(f.row(0, 0, 5), "hello");
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
}

TEST(StoredString, RecordingsWrapAtTheEndOfTheStore) {
    struct Case {
        unsigned length;
        std::string played;
    } cases[] = {
        {5, "abcde"},
        {511, letters(511)},
        {512, ""},
        {515, letters(515).substr(512)},
        {1024, ""},
        {1030, letters(1030).substr(1024)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.write(record + letters(c.length) + std::string(1, '\0'));
        EXPECT_EQ(f.st().string_store[c.length % 512], 0) << c.length;
        f.write(replay_at(0, 0));
        std::string shown = f.text().substr(0, c.played.size() + 1);
        EXPECT_EQ(shown, c.played + " ") << c.length;
        EXPECT_EQ(f.cursor(), (CursorPosition{static_cast<uint8_t>(c.played.size() % 80),
                                              static_cast<uint8_t>(c.played.size() / 80)}))
            << c.length;
    }
}

TEST(StoredString, EmptyOrMissingRecordingOnlyPlacesTheCursor) {
    Fixture before_any;
    before_any.write(replay_at(7, 3));
    EXPECT_EQ(before_any.cursor(), (CursorPosition{7, 3}));
    EXPECT_EQ(before_any.text(), std::string(2000, ' '));

    Fixture f;
    f.write(record + "xyz" + std::string(1, '\0'));
    f.write(record + std::string(1, '\0'));
    EXPECT_EQ(f.st().string_store[0], 0);
    EXPECT_EQ(f.st().string_store[1], 'y');  // a new recording overwrites only what it stores
    f.write(replay_at(40, 12));
    EXPECT_EQ(f.cursor(), (CursorPosition{40, 12}));
    EXPECT_EQ(f.text(), std::string(2000, ' '));
}

TEST(StoredString, OnlyAZeroEndsARecordingWhateverTheWrites) {
    Fixture f;
    f.write(record + "ab\x1b[");
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Recording);
    f.write("\xe4\xe3!!");  // command bytes are stored, not run
    f.s.int29('z');
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Recording);
    f.write(std::string(1, '\0') + "after");
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(f.row(0, 0, 5), "after");
    const auto& store = f.st().string_store;
    EXPECT_EQ(std::string(store.begin(), store.begin() + 10), std::string("ab\x1b[\xe4\xe3!!z\0", 10));
}

TEST(StoredString, ReplayedCommandsGatherFromTheString) {
    // A save of the 2 x 1 cells at (0, 0) and a restore at (10, 1), both inside the string.
    Fixture f;
    f.write("XY\r");
    f.write(record + "\x1b[\xe1!!\"!" "\x1b[\xe2+\"\"!" "ok" + std::string(1, '\0'));
    f.write(replay_at(3, 3));
    EXPECT_EQ(f.row(1, 10, 12), "XY");
    EXPECT_EQ(f.row(3, 3, 5), "ok");
    EXPECT_EQ(f.st().save_top, 0);
}

TEST(StoredString, AStoredCursorCommandMovesTheCursorDuringTheReplay) {
    Fixture f;
    f.write(record + "\x1b[\xef!!home" + std::string(1, '\0'));
    f.write(replay_at(20, 7));
    EXPECT_EQ(f.row(0, 0, 4), "home");
    EXPECT_EQ(f.row(7, 20, 24), "    ");
    EXPECT_EQ(f.cursor(), (CursorPosition{4, 0}));
}

TEST(StoredString, AStringEndingInsideACursorCommandLeavesTheNextByteAsText) {
    Fixture f;
    f.write(record + "\x1b[\xef!" + std::string(1, '\0'));  // 0xEF waits for its row byte
    f.write(replay_at(5, 2));
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
    f.write("z");
    EXPECT_EQ(f.row(2, 5, 6), "z");
}

TEST(StoredString, AnUnfinishedSequenceIsDroppedAtTheEndOfTheReplay) {
    Fixture f;
    f.write(record + "ab\x1b[\xe1!" + std::string(1, '\0'));  // 0xE1 waits for three more bytes
    f.write(replay_at(0, 0));
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
    f.write("!!!");  // printed: the save gathered nothing from what follows the replay
    EXPECT_EQ(f.row(0, 0, 5), "ab!!!");
    EXPECT_EQ(f.st().save_top, 0);
}

TEST(StoredString, ReplayChangesStayChanged) {
    Fixture f;
    f.write(record + "\x1b[2\xeb" + std::string(1, '\0'));  // back to text mode
    f.write(replay_at(0, 0));
    EXPECT_EQ(f.st().param_mode, condrv::text_param_mode);
}

TEST(StoredString, AStringThatReplaysItselfPlaysOnce) {
    Fixture f;
    f.write(record + "a" + replay_at(20, 20) + "b" + std::string(1, '\0'));
    f.write(replay_at(0, 0));
    EXPECT_EQ(f.row(0, 0, 3), "ab ");  // the inner replay took its two bytes and did nothing
    EXPECT_EQ(f.cursor(), (CursorPosition{2, 0}));
    EXPECT_EQ(f.row(20, 20, 22), "  ");
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
    // The replay has ended: the next one runs as usual.
    f.write(replay_at(0, 1));
    EXPECT_EQ(f.row(1, 0, 2), "ab");
}

TEST(StoredString, RecordingDuringAReplayIsRefused) {
    Fixture f;
    f.write(record + "a\x1b[\xe4" "bc" + std::string(1, '\0'));
    f.write(replay_at(0, 0));
    EXPECT_EQ(f.row(0, 0, 4), "abc ");  // the rest of the string is played, not recorded
    EXPECT_EQ(f.st().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(f.st().string_store[0], 'a');
    f.write("z");
    EXPECT_EQ(f.row(0, 3, 4), "z");
    f.write(replay_at(0, 1));
    EXPECT_EQ(f.row(1, 0, 3), "abc");
}

TEST(StoredString, TextModeDrawsTheCodes) {
    host::Session s;
    s.write(bytes_of("\x1b[\xe4z"));
    EXPECT_EQ(s.driver().state().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(s.machine().cell(0, 0, 0).ch, 0xE4);
    EXPECT_EQ(s.machine().cell(0, 0, 1).ch, 'z');
}

}  // namespace
