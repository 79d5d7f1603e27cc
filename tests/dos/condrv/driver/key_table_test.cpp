// The key table at its limit of 247 bytes, and how lookup_key matches keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_codes.h"
#include "host/base/session.h"

namespace {

std::vector<uint8_t> table_of(const host::Session& s) {
    const auto& st = s.driver().state();
    return {st.key_param_area.begin(), st.key_param_area.begin() + st.param_base};
}

// ESC [ key ; r1 ; r2 ... p, every byte in decimal.
void define(host::Session& s, char key, const std::string& replacement) {
    std::string seq = "\x1b[" + std::to_string(static_cast<uint8_t>(key));
    for (char c : replacement) seq += ";" + std::to_string(static_cast<uint8_t>(c));
    seq += "p";
    s.write(std::vector<uint8_t>(seq.begin(), seq.end()));
}

// The bytes a key delivers as injected input, or nothing when it is not redefined.
std::string replacement_of(host::Session& s, uint16_t keystroke) {
    auto& d = s.driver();
    s.dos().request(platform::device_command::output_flush);  // empties the injected input
    d.lookup_key(keystroke);
    const condrv::InjectQueue& q = d.state().inject;
    return std::string(q.ptr() ? reinterpret_cast<const char*>(q.ptr()) : "", q.count());
}

// On top of the preloaded 4 bytes: "z" (3 bytes), "A" to "Z" (9 bytes each) and
// "a", "b" (3 bytes each): exactly 247.
void fill(host::Session& s) {
    define(s, 'z', "y");
    for (char k = 'A'; k <= 'Z'; ++k) define(s, k, std::string(7, static_cast<char>(k + 32)));
    define(s, 'a', "1");
    define(s, 'b', "2");
    ASSERT_EQ(s.driver().state().param_base, condrv::max_key_table_bytes);
}

uint16_t key(char c) { return platform::make_keystroke(static_cast<uint8_t>(c), 0x10); }

TEST(FullKeyTable, AFurtherDefinitionIsDropped) {
    host::Session s;
    fill(s);
    std::vector<uint8_t> full = table_of(s);
    s.write(std::vector<uint8_t>{common::esc, '[', '6', common::text_final::status_report});  // a cursor report, unread
    ASSERT_EQ(s.driver().state().inject.count(), condrv::report_size);
    define(s, 'c', "3");  // 3 bytes, a key without a definition
    EXPECT_EQ(table_of(s), full);
    EXPECT_TRUE(s.driver().state().inject.is_empty());  // the report went all the same
    EXPECT_EQ(replacement_of(s, key('c')), "");
    // A parameter record still has its 9 bytes above the full table.
    s.write(std::vector<uint8_t>{0x1B, '[', '1', ';', '2', ';', '3', ';', '4', ';', '5', ';', '6', ';', '7', ';', '8',
                                 'm'});
    EXPECT_EQ(s.driver().state().key_param_area[255], 8);
    EXPECT_EQ(table_of(s), full);
}

TEST(FullKeyTable, RedefiningWithTheSameLengthSucceeds) {
    host::Session s;
    fill(s);
    define(s, 'A', "1234567");
    define(s, 'z', "w");
    std::vector<uint8_t> t = table_of(s);
    ASSERT_EQ(t.size(), 247u);
    EXPECT_EQ(std::vector<uint8_t>(t.end() - 12, t.end()),
              (std::vector<uint8_t>{9, 'A', '1', '2', '3', '4', '5', '6', '7', 3, 'z', 'w'}));
    EXPECT_EQ(replacement_of(s, key('A')), "1234567");
    EXPECT_EQ(replacement_of(s, key('z')), "w");
    EXPECT_EQ(replacement_of(s, key('B')), std::string(7, 'b'));
}

TEST(FullKeyTable, AQuotedReplacementEndingOnTheLastByteOfTheAreaKeepsItsLastCharacter) {
    host::Session s;
    fill(s);
    // The record starts at 247: length, "A" at 248, the string at 249 to 255.
    std::string seq = "\x1b[\"A\";\"1234567\"p";
    s.write(std::vector<uint8_t>(seq.begin(), seq.end()));
    EXPECT_EQ(table_of(s).size(), 247u);
    EXPECT_EQ(replacement_of(s, key('A')), "1234567");
}

TEST(FullKeyTable, RedefiningWithALongerOneLeavesTheKeyUndefined) {
    host::Session s;
    fill(s);
    define(s, 'z', "wxyz");  // 6 bytes where the old definition gives back 3
    EXPECT_EQ(table_of(s).size(), 247u - 3);
    EXPECT_EQ(replacement_of(s, key('z')), "");
    EXPECT_EQ(replacement_of(s, key('b')), "2");
    EXPECT_EQ(replacement_of(s, key('Z')), std::string(7, 'z'));
    define(s, 'y', "x");  // the room it left is there for another key
    EXPECT_EQ(table_of(s).size(), 247u);
    EXPECT_EQ(replacement_of(s, key('y')), "x");
}

TEST(LookupKey, MatchesCharacterCodesAloneAndExtendedKeysByScanCode) {
    host::Session s;
    s.write(std::vector<uint8_t>{common::esc, '[', '0', ';', '6', '0', ';', '"', 'f', '2', '"', common::text_final::define_key});  // F2
    define(s, 'a', "bc");
    struct Case {
        uint16_t keystroke;
        std::string want;
    } cases[] = {
        {platform::make_keystroke(0, 0x3C), "f2"},
        {platform::make_keystroke(0, 0x3B), ""},        // F1: another scan code
        {platform::make_keystroke(0x3C, 0x3C), ""},     // character 3Ch is not the extended key
        {platform::make_keystroke('a', 0x1E), "bc"},
        {platform::make_keystroke('a', 0x00), "bc"},    // the scan code is not compared
        {platform::make_keystroke(0, 0x72), "\x10"},    // the preloaded Ctrl+PrtSc
        {platform::make_keystroke(0, 0), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(replacement_of(s, c.keystroke), c.want) << std::hex << c.keystroke;
}

}  // namespace
