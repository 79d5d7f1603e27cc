// Host terminal key sequences to PC keyboard BIOS keystrokes.
#include "host/serterm/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using host::serterm::KeyDecoder;
using host::serterm::Keystroke;

// Feeds the bytes a terminal sends into a KeyDecoder and compares the keystrokes that come out,
// each a character and a scan code. The decode helper passes one read to a decoder that may
// already hold part of a sequence; press uses a fresh decoder and then flushes it, which stands
// for the pause after a key. Results are turned into text by show, so a mismatch prints readable
// codes. The menu key tests use press too, so that a parsed key is checked against what the
// decoder really gives.
std::vector<Keystroke> decode(KeyDecoder& d, const std::string& bytes) {
    std::vector<Keystroke> keys;
    // The span takes the string's size and does not stop at a NUL, so Ctrl+Space, a single zero
    // byte, reaches the decoder. The callback appends in the order the keys are delivered.
    d.feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
           [&](Keystroke k) { keys.push_back(k); });
    return keys;
}

// The bytes one key press sends, then a pause (the caller's ESC timeout).
std::vector<Keystroke> press(const std::string& bytes) {
    // A new decoder for each press: nothing held from one table row can change the next.
    KeyDecoder d;
    std::vector<Keystroke> keys = decode(d, bytes);
    // A lone ESC could be the start of a sequence, so the decoder holds it and gives the Esc key
    // here. ESC [ becomes Alt+[ in the same way. After the flush nothing may be left pending.
    for (Keystroke k : d.flush_pending()) keys.push_back(k);
    EXPECT_FALSE(d.pending());
    return keys;
}

// Gives each key as character/scan in hex with a blank after it: Enter is "0D/1C ". An empty list
// gives an empty string, which is how rows that expect no key compare.
std::string show(const std::vector<Keystroke>& keys) {
    std::string s;
    char buf[16];
    for (Keystroke k : keys) {
        std::snprintf(buf, sizeof buf, "%02X/%02X ", k.ch, k.scan);
        s += buf;
    }
    return s;
}

// One row of the tables: the bytes sent and the keys they must give, in order. An empty key list
// means the bytes are swallowed.
struct KeyCase {
    const char* what;
    // A std::string and not a C string, so a row can hold a NUL byte or a long run built at run
    // time.
    std::string bytes;
    std::vector<Keystroke> keys;
};

TEST(KeyDecoder, HostSequencesGiveBiosKeystrokes) {
    // Keys without a character have 0 and a scan code. In the CSI forms the modifier parameter is
    // 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: 5 is Ctrl, and 7 is Ctrl+Alt, which must come
    // out as Alt alone does. Literals such as "\x1b" "c" are split because a hex escape takes in
    // every hex digit that follows it.
    const std::vector<KeyCase> cases = {
        {"letter", "a", {{0x61, 0x1E}}},
        {"capital", "A", {{0x41, 0x1E}}},
        {"digit", "1", {{0x31, 0x02}}},
        {"shifted digit", "!", {{0x21, 0x02}}},
        {"space", " ", {{0x20, 0x39}}},
        {"tilde", "~", {{0x7E, 0x29}}},
        {"Enter", "\r", {{0x0D, 0x1C}}},
        {"Backspace as DEL", "\x7f", {{0x08, 0x0E}}},
        {"Backspace as ^H", "\x08", {{0x08, 0x0E}}},
        {"Tab", "\t", {{0x09, 0x0F}}},
        {"Esc alone", "\x1b", {{0x1B, 0x01}}},
        {"Ctrl+A", "\x01", {{0x01, 0x1E}}},
        {"Ctrl+C", "\x03", {{0x03, 0x2E}}},
        {"Ctrl+Z", "\x1a", {{0x1A, 0x2C}}},
        {"Ctrl+J", "\n", {{0x0A, 0x24}}},
        {"Ctrl+Space", std::string(1, '\0'), {{0x00, 0x03}}},
        {"Ctrl+]", "\x1d", {{0x1D, 0x1B}}},
        {"Up CSI", "\x1b[A", {{0x00, 0x48}}},
        {"Down CSI", "\x1b[B", {{0x00, 0x50}}},
        {"Right CSI", "\x1b[C", {{0x00, 0x4D}}},
        {"Left CSI", "\x1b[D", {{0x00, 0x4B}}},
        {"Up SS3", "\x1bOA", {{0x00, 0x48}}},
        {"Left SS3", "\x1bOD", {{0x00, 0x4B}}},
        {"Home CSI H", "\x1b[H", {{0x00, 0x47}}},
        {"End CSI F", "\x1b[F", {{0x00, 0x4F}}},
        {"Home SS3", "\x1bOH", {{0x00, 0x47}}},
        {"Home 1~ (tmux)", "\x1b[1~", {{0x00, 0x47}}},
        {"End 4~ (tmux)", "\x1b[4~", {{0x00, 0x4F}}},
        {"Home 7~ (rxvt)", "\x1b[7~", {{0x00, 0x47}}},
        {"End 8~ (rxvt)", "\x1b[8~", {{0x00, 0x4F}}},
        {"Ins", "\x1b[2~", {{0x00, 0x52}}},
        {"Del", "\x1b[3~", {{0x00, 0x53}}},
        {"PgUp", "\x1b[5~", {{0x00, 0x49}}},
        {"PgDn", "\x1b[6~", {{0x00, 0x51}}},
        {"F1 SS3", "\x1bOP", {{0x00, 0x3B}}},
        {"F4 SS3", "\x1bOS", {{0x00, 0x3E}}},
        {"F1 11~", "\x1b[11~", {{0x00, 0x3B}}},
        {"F1 Linux console", "\x1b[[A", {{0x00, 0x3B}}},
        {"F5 Linux console", "\x1b[[E", {{0x00, 0x3F}}},
        {"F5", "\x1b[15~", {{0x00, 0x3F}}},
        {"F6", "\x1b[17~", {{0x00, 0x40}}},
        {"F9", "\x1b[20~", {{0x00, 0x43}}},
        {"F10", "\x1b[21~", {{0x00, 0x44}}},
        {"F11", "\x1b[23~", {{0x00, 0x85}}},
        {"F12", "\x1b[24~", {{0x00, 0x86}}},
        {"Shift+Up is Up", "\x1b[1;2A", {{0x00, 0x48}}},
        {"Ctrl+Up", "\x1b[1;5A", {{0x00, 0x8D}}},
        {"Alt+Down", "\x1b[1;3B", {{0x00, 0xA0}}},
        {"Ctrl+Left", "\x1b[1;5D", {{0x00, 0x73}}},
        {"Ctrl+Right", "\x1b[1;5C", {{0x00, 0x74}}},
        {"Ctrl+Home", "\x1b[1;5H", {{0x00, 0x77}}},
        {"Ctrl+Del", "\x1b[3;5~", {{0x00, 0x93}}},
        {"Alt+PgDn", "\x1b[6;3~", {{0x00, 0xA1}}},
        {"Ctrl+Alt+Up is Alt+Up", "\x1b[1;7A", {{0x00, 0x98}}},
        {"Shift+F1", "\x1b[1;2P", {{0x00, 0x54}}},
        {"Ctrl+F10 is not F10", "\x1b[21;5~", {{0x00, 0x67}}},
        {"Shift+F10 is not F10", "\x1b[21;2~", {{0x00, 0x5D}}},
        {"Alt+F5", "\x1b[15;3~", {{0x00, 0x6C}}},
        {"Shift+F12", "\x1b[24;2~", {{0x00, 0x88}}},
        {"Ctrl+F1 old SS3 form", "\x1bO5P", {{0x00, 0x5E}}},
        {"rxvt Shift+Up", "\x1b[a", {{0x00, 0x48}}},
        {"rxvt Ctrl+Up", "\x1bOa", {{0x00, 0x8D}}},
        {"rxvt Ctrl+Ins", "\x1b[2^", {{0x00, 0x92}}},
        {"rxvt Shift+Del", "\x1b[3$", {{0x00, 0x53}}},
        {"Shift+Tab", "\x1b[Z", {{0x00, 0x0F}}},
        {"keypad Enter", "\x1bOM", {{0x0D, 0x1C}}},
        {"keypad 7", "\x1bOw", {{0x37, 0x47}}},
        {"Alt+c", "\x1b" "c", {{0x00, 0x2E}}},
        {"Alt+C", "\x1b" "C", {{0x00, 0x2E}}},
        {"Alt+x", "\x1bx", {{0x00, 0x2D}}},
        {"Alt+1", "\x1b" "1", {{0x00, 0x78}}},
        {"Alt+0", "\x1b" "0", {{0x00, 0x81}}},
        {"Alt+-", "\x1b-", {{0x00, 0x82}}},
        {"Alt+=", "\x1b=", {{0x00, 0x83}}},
        {"Alt+Backspace", "\x1b\x7f", {{0x00, 0x0E}}},
        {"Alt+Enter", "\x1b\r", {{0x00, 0x1C}}},
        {"Alt+[ by timeout", "\x1b[", {{0x00, 0x1A}}},
        {"Alt+O by timeout", "\x1bO", {{0x00, 0x18}}},
        {"modifyOtherKeys Ctrl+a", "\x1b[27;5;97~", {{0x01, 0x1E}}},
        {"modifyOtherKeys Alt+c", "\x1b[27;3;99~", {{0x00, 0x2E}}},
        {"modifyOtherKeys Ctrl+Enter", "\x1b[27;5;13~", {{0x0A, 0x1C}}},
        {"CSI u Alt+c", "\x1b[99;3u", {{0x00, 0x2E}}},
        {"CSI u Ctrl+a", "\x1b[97;5u", {{0x01, 0x1E}}},
        {"CSI u Shift+a", "\x1b[97;2u", {{0x41, 0x1E}}},
        {"CSI u with sub-parameters", "\x1b[97:65;5u", {{0x01, 0x1E}}},
        {"UTF-8 e acute is CP437 0x82", "\xc3\xa9", {{0x82, 0x00}}},
        {"UTF-8 light shade is CP437 0xB0", "\xe2\x96\x91", {{0xB0, 0x00}}},
        {"UTF-8 without a CP437 glyph", "\xe2\x82\xac", {}},
        {"UTF-8 smiley never becomes Ctrl+A", "\xe2\x98\xba", {}},
        {"Esc then a sequence", "\x1b\x1b[A", {{0x1B, 0x01}, {0x00, 0x48}}},
        {"Esc then Tab", "\x1b\t", {{0x1B, 0x01}, {0x09, 0x0F}}},
        {"typed text", "ls\r", {{0x6C, 0x26}, {0x73, 0x1F}, {0x0D, 0x1C}}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(show(press(c.bytes)), show(c.keys)) << c.what;
}

TEST(KeyDecoder, BadSequencesAreDroppedAndTheNextKeyStillArrives) {
    // The x at the end of a row is the proof of recovery: 78/2D must arrive after the bad bytes
    // are dropped. The run lengths are chosen for counters: 256 would bring an 8-bit count back to
    // 0, and 65536 a 16-bit one.
    const std::vector<KeyCase> cases = {
        {"mouse report", "\x1b[<0;10;5Mx", {{0x78, 0x2D}}},
        {"device attributes reply", "\x1b[?1;2cx", {{0x78, 0x2D}}},
        {"focus event", "\x1b[Ix", {{0x78, 0x2D}}},
        {"huge number", "\x1b[99999999999999~x", {{0x78, 0x2D}}},
        {"unknown tilde code", "\x1b[99~x", {{0x78, 0x2D}}},
        {"overlong sequence", "\x1b[" + std::string(200, '1') + "Ax", {{0x78, 0x2D}}},
        // However long: a length that would wrap a small counter must not make the
        // next byte look like the start of a sequence again ('[' after ESC [ is the
        // Linux console's F-key form; here it only ends the long sequence).
        {"256 digits, then [A", "\x1b[" + std::string(256, '0') + "[Ax", {{0x41, 0x1E}, {0x78, 0x2D}}},
        {"256 semicolons, then [B", "\x1b[" + std::string(256, ';') + "[Bx", {{0x42, 0x30}, {0x78, 0x2D}}},
        {"65536 digits, then A", "\x1b[" + std::string(65536, '1') + "Ax", {{0x78, 0x2D}}},
        {"overlong SS3 modifier", "\x1bO" + std::string(40, '5') + "Ax", {{0x78, 0x2D}}},
        {"SS3 modifier after 256 digits", "\x1bO" + std::string(256, '0') + "5Ax", {{0x78, 0x2D}}},
        {"many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10Ax", {{0x00, 0x48}, {0x78, 0x2D}}},
        {"intermediate byte", "\x1b[1 qx", {{0x78, 0x2D}}},
        {"control byte inside", "\x1b[1;5\x03", {{0x03, 0x2E}}},
        {"ESC inside restarts", "\x1b[1;\x1b[B", {{0x00, 0x50}}},
        {"unknown SS3", "\x1bO~x", {{0x78, 0x2D}}},
        {"unfinished at the pause", "\x1b[1;5", {}},
        {"stray continuation byte", "\x80x", {{0x78, 0x2D}}},
        {"byte 0xFF", "\xffx", {{0x78, 0x2D}}},
        {"cut UTF-8", "\xc3x", {{0x78, 0x2D}}},
        {"bad Linux F-key", "\x1b[[Zx", {{0x78, 0x2D}}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(show(press(c.bytes)), show(c.keys)) << c.what;
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    // Bytes of one key arrive in separate reads, each shorter than the ESC timeout.
    for (const std::string& seq : {std::string("\x1b[1;5A"), std::string("\x1bOP"), std::string("\x1b[24~"),
                                   std::string("\xe2\x96\x91")}) {
        // One decoder for the whole sequence, since what it remembers between reads is being
        // tested.
        KeyDecoder d;
        std::vector<Keystroke> keys;
        for (size_t i = 0; i < seq.size(); ++i) {
            auto part = decode(d, seq.substr(i, 1));
            keys.insert(keys.end(), part.begin(), part.end());
            // After each byte but the last the decoder must say it is waiting, so that the caller
            // knows a timeout is needed. For ESC [ 1 ; 5 A that is true five times, and the A
            // clears it.
            if (i + 1 < seq.size()) {
                EXPECT_TRUE(d.pending()) << show(keys);
            }
        }
        EXPECT_FALSE(d.pending());
        // There is no flush here: the final byte alone must complete the key. A count above one
        // would mean that part of the sequence had leaked out as typed characters.
        EXPECT_EQ(keys.size(), 1u) << show(keys);
    }
}

TEST(KeyDecoder, RandomBytesNeverWedgeTheDecoder) {
    // The seed is fixed, so a failing round comes up again on the next run.
    std::mt19937 rng(8);
    // The decoder is kept for all rounds, so damage to its state by one round would show in a
    // later one.
    KeyDecoder d;
    std::string junk;
    for (int round = 0; round < 200; ++round) {
        junk.resize(rng() % 64);
        // About one byte in four is an ESC, far more than chance would give, so that sequences are
        // often begun and cut short.
        for (char& c : junk) c = static_cast<char>(rng() % 4 == 0 ? 0x1B : rng());
        decode(d, junk);
        // Ends whatever the junk left half done; the keys it gives do not matter here. The q below
        // must then come through at once, with no second flush.
        d.flush_pending();
        ASSERT_FALSE(d.pending());
        ASSERT_EQ(show(decode(d, "q")), show({{0x71, 0x10}}));
    }
}

}  // namespace

namespace {

using host::serterm::MenuKey;

// Ties three things together for each spelling: the name shown, the bytes a terminal sends, and
// the keystroke the key stands for.
TEST(MenuKey, ControlKeysAreTakenInEveryWrittenFormAndTheirKeysMatch) {
    struct Case {
        const char* text;
        const char* name;
        std::string typed;  // what a terminal sends for the key
    };
    const Case cases[] = {
        {"^]", "Ctrl+]", "\x1d"},
        {"^A", "Ctrl+A", "\x01"},
        {"^a", "Ctrl+A", "\x01"},
        {"ctrl-a", "Ctrl+A", "\x01"},
        {"Ctrl+B", "Ctrl+B", "\x02"},
        {"C-x", "Ctrl+X", "\x18"},
        {"^\\", "Ctrl+\\", "\x1c"},
        {"^_", "Ctrl+_", "\x1f"},
        {"ctrl-]", "Ctrl+]", "\x1b[27;5;93~"},  // xterm's modifyOtherKeys form
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<MenuKey> key = MenuKey::parse(c.text, error);
        ASSERT_TRUE(key) << c.text << ": " << error;
        EXPECT_EQ(key->name(), c.name);
        std::vector<Keystroke> typed = press(c.typed);
        // Must stop here on a wrong count, because typed[0] is read next.
        ASSERT_EQ(typed.size(), 1u) << c.text;
        EXPECT_TRUE(key->matches(typed[0])) << c.text;
        // The key's code is the control byte itself. Fed to the decoder it must give the same
        // character and scan code as keystroke(): for ^A the byte 0x01 gives 01/1E.
        EXPECT_EQ(key->keystroke(), press(std::string(1, static_cast<char>(key->code())))[0]) << c.text;
        // For ^A this shows that the scan code alone is not enough: plain a has the same 1E but
        // the character 61 instead of 01.
        EXPECT_FALSE(key->matches(press("a")[0])) << c.text;
    }
    // A key made without parsing is the default one.
    EXPECT_EQ(MenuKey().name(), "Ctrl+]");
}

TEST(MenuKey, KeysThatAreKeysOfTheirOwnOrNoControlKeyAreRefused) {
    // Refused are control keys that are Backspace, Tab, Enter or Esc, Ctrl+@, keys without Ctrl,
    // and text with no control key or more than one letter after the prefix.
    for (const char* text : {"", "^", "a", "]", "^H", "ctrl-i", "^M", "^[", "^@", "^1", "ctrl-aa", "alt-a", "^~"}) {
        std::string error;
        EXPECT_FALSE(MenuKey::parse(text, error)) << text;
        // Checks just the common part of the message; parse has to fill it in for each refusal,
        // the empty text included.
        EXPECT_NE(error.find("cannot be the menu key"), std::string::npos) << text;
    }
}

}  // namespace
