// The parameter record the parser builds, byte for byte, and its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/session.h"

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The record at param_base after the sequence was dispatched: length, then parameters.
std::vector<uint8_t> record_after(std::string_view seq) {
    host::Session s;
    s.write(bytes_of(seq));
    const auto& st = s.driver().state();
    uint8_t len = st.key_param_area[st.param_base];
    std::vector<uint8_t> r;
    for (unsigned i = 0; i < len; ++i) r.push_back(st.key_param_area[(st.param_base + i) & 0xFF]);
    return r;
}

TEST(ParamRecord, TextModeRecords) {
    struct Case {
        std::string_view seq;
        std::vector<uint8_t> record;
    } cases[] = {
        {"\x1b[0;59;\"dir\";13z", {7, 0, 59, 'd', 'i', 'r', 13}},
        {"\x1b[m", {2, 0}},
        {"\x1b[z", {2, 0}},
        {"\x1b[\"\"z", {1}},                       // empty string right after ESC [: no parameters
        {"\x1b[\"\"\"\"z", {1}},                   // a second empty string cannot step below the record
        {"\x1b[65\"b\"z", {2, 'b'}},              // a string replaces the digits before it
        {"\x1b[\"a\"5z", {2, static_cast<uint8_t>('a' * 10 + 5)}},  // a digit adds into the last character
        {"\x1b[258;300;256z", {4, 2, 44, 0}},     // values wrap at 256
        {"\x1b[?7;=3z", {3, 7, 3}},                // ? and = are skipped anywhere
        {"\x1b['x\"y'z", {4, 'x', '"', 'y'}},     // the other quote character is data
    };
    for (const Case& c : cases) EXPECT_EQ(record_after(c.seq), c.record) << c.seq.substr(1);
}

TEST(ParamRecord, EndOfTheAreaReusesTheLastByte) {
    host::Session s;
    std::string seq = "\x1b[";
    for (int i = 0; i < 300; ++i) seq += "1;";
    seq += "9z";
    s.write(bytes_of(seq));
    const auto& st = s.driver().state();
    EXPECT_EQ(st.key_param_area[255], 9);
    EXPECT_EQ(st.key_param_area[st.param_base], static_cast<uint8_t>(256 - st.param_base));
    EXPECT_EQ(st.key_param_area[0], 0x04);  // the key table below is untouched
    EXPECT_EQ(st.param_ptr, st.param_base);

    host::Session q;
    std::string str = "\x1b[\"" + std::string(400, 'q') + "\"z";
    q.write(bytes_of(str));
    EXPECT_EQ(q.driver().state().key_param_area[255], 'q');
    EXPECT_EQ(q.driver().state().key_param_area[3], 0x10);
}

TEST(ParamRecord, BinaryModeBytesAreRaw) {
    EXPECT_EQ(record_after("\x1b[1\xeb\x1b[\x1b[;\x01\xfd")[1], 0x1B);
    host::Session s;
    s.write(bytes_of("\x1b[1\xeb\x1b[12345\xec"));  // five parameter bytes and a command byte
    EXPECT_EQ(s.driver().state().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(s.machine().cursor(0).col, 0);  // nothing drawn
    s.write(bytes_of("\x1b[123456"));  // the sixth drops the sequence without a trace
    EXPECT_EQ(s.driver().state().parse_state, condrv::ParseState::Normal);
    EXPECT_EQ(s.driver().state().param_ptr, s.driver().state().param_base);
    EXPECT_EQ(s.machine().cursor(0).col, 0);
}

TEST(ParamModes, SameFourBytesToggle) {
    host::Session s;
    const auto& st = s.driver().state();
    s.write(bytes_of("\x1b[2\xeb"));
    EXPECT_NE(st.param_mode, condrv::text_param_mode);
    s.write(bytes_of("\x1b[2\xeb"));
    EXPECT_EQ(st.param_mode, condrv::text_param_mode);
    s.write(bytes_of("\x1b[50\xeb"));  // 50 = 32h keeps text mode
    EXPECT_EQ(st.param_mode, condrv::text_param_mode);
    s.write(bytes_of("\x1b[\xec\x1b[1\xeb\x1b[\xec\x1b[\xeb"));  // save text, binary, save binary, raw 0
    EXPECT_NE(st.param_mode, condrv::text_param_mode);
    EXPECT_EQ(st.saved_param_mode, 1);  // the second save overwrote the first (1 in text mode)
    s.write(bytes_of("\x1b[\xed"));
    EXPECT_EQ(st.param_mode, 1);
}

TEST(CommandTables, EndWithZeroAndBinaryCodesAscend) {
    using D = condrv::PcConsoleDriver;
    const D::CommandRow* t = D::binary_command_table;
    int prev = 0;
    for (; t->code != 0; ++t) {
        EXPECT_GT(t->code, prev);
        EXPECT_GE(t->code, condrv::first_command_byte);
        EXPECT_NE(t->handler, nullptr);
        prev = t->code;
    }
    for (t = D::text_command_table; t->code != 0; ++t) EXPECT_NE(t->handler, nullptr);
}

}  // namespace
