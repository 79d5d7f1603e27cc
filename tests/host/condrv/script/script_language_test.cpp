// Malformed expect lines stop a script with status 2 and say what is wrong; the
// messages of expectations that do not hold are golden script output
// (tests/scripts/script/failed_expectations.script).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/condrv/script/script.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    // The script has to finish before the streams are read on the next line, as their text is
    // complete only then.
    int status = host::run_script(in, out, err);
    return {status, out.str(), err.str()};
}

// The table pairs a line with its whole message. Ranges in the messages can depend on earlier
// arguments: a block of cells starting at column 0 may be 80 wide, but one starting at row 24 of 0
// to 24 has one row left, so height 2 is refused with "expected 1 to 1". The two bad row strings
// differ in kind: the first is valid UTF-8 for a character CP437 lacks, the second is not UTF-8 at
// all.
TEST(ScriptExpect, MalformedLinesStopTheRunWithStatusTwo) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"expect", "usage: expect cursor|row|cell|cells|attrs|state|read|peek|status|request ..."},
        {"expect colour 1", "usage: expect cursor|row|cell|cells|attrs|state|read|peek|status|request ..."},
        {"expect cursor 1", "usage: expect cursor COL ROW [PAGE]"},
        {"expect cursor 1 2 8", "bad number '8' (expected 0 to 7)"},
        {"expect row 25 \"\"", "bad number '25' (expected 0 to 24)"},
        {"expect row 0 abc", "expected a quoted string, found 'abc'"},
        {"expect row 0 \"\xE2\x82\xAC\"", "'\xE2\x82\xAC' is no CP437 character (write the byte as \\xNN)"},
        {"expect row 0 \"\xFF\"", "the string is not UTF-8 text (write other bytes as \\xNN)"},
        {"expect cell 80 0 \" \" 7", "bad number '80' (expected 0 to 79)"},
        {"expect cell 0 0 \"ab\" 7", "CHAR is one character, found \"ab\""},
        {"expect cell 0 0 \" \" 256", "bad number '256' (expected 0 to 255)"},
        {"expect cells 0 0 81 1 \" \" 7", "bad number '81' (expected 1 to 80)"},
        {"expect cells 0 24 1 2 \" \" 7", "bad number '2' (expected 1 to 1)"},
        {"expect attrs 0 0 0 1 7", "bad number '0' (expected 1 to 80)"},
        {"expect attrs 0 0 1 1", "usage: expect attrs COL ROW WIDTH HEIGHT ATTR [PAGE]"},
        {"expect state", "usage: expect state NAME VALUE"},
        {"expect state colour 1",
         "unknown state field 'colour' (one of mode, cols, bda_rows, page, cursor, driver_cursor, screen_rows, "
         "text_attr, wrap, reserve_bottom_line, param_mode, parse_state, backend, bells, inject, saved_cursor, "
         "cursor_slots, save_top, save_mark, string_store_head, key_table, pending_scan, screen_cols, video_page, "
         "saved_param_mode, binary_param_count, quote_char, string_at_area_end, param_base, param_ptr, gather_count, "
         "gather_total, gather_bytes, key_param_area, report_buffer, inject_offset, attr_scratch, save_area, "
         "cursor_keep, string_store, string_index, replaying, image_segment, request_ptr, caller_ss, caller_sp)"},
        {"expect state text_attr", "usage: expect state text_attr NUMBER"},
        {"expect state cursor 1", "usage: expect state cursor COL ROW"},
        {"expect state cursor_slots 16 0 0", "bad number '16' (expected 0 to 15)"},
        {"expect state wrap yes", "usage: expect state wrap true|false"},
        {"expect state parse_state \"Normal\"", "usage: expect state parse_state NAME (a word, not a string)"},
        {"expect state inject", "usage: expect state inject BYTES (\"\" for none)"},
        {"expect state inject 0x1", "bad byte token '0x1' (expected ESC, 0xNN or a quoted string)"},
        {"expect read \"\"", "no bytes given"},
        {"expect read \"a\"", "waits for a keystroke, none queued"},
        {"expect peek", "usage: expect peek BYTE|busy"},
        {"expect status ready", "usage: expect status done|busy"},
        {"expect request 8", "usage: expect request CODE STATUS"},
        {"binary", "usage: binary COMMAND VALUE..."},
        {"binary fill", "unknown binary-mode command 'fill'"},
        {"binary box 1 1 4 3 15 1", "usage: binary box left top width height fg bg character"},
        {"binary step_up", "usage: binary step_up step"},
        {"binary set_cursor 1 256", "bad row '256' (expected 0 to 255)"},
        {"binary set_attr \"a\" 1", "bad fg 'a' (expected 0 to 255)"},
        {"binary repeat_char 3 \"ab\"", "bad character 'ab' (expected one character in quotes or 0 to 255)"},
    };
    for (const Case& c : cases) {
        Outcome r = run(std::string("write \"x\"\n") + c.line + "\nexpect cursor 9 9\n");
        // Reading a key when none is queued is the one case here that is not malformed: the line
        // parses, but the script has run out of input, which has a status of its own.
        EXPECT_EQ(r.status, std::string(c.line) == "expect read \"a\"" ? host::script_starved : host::script_malformed)
            << c.line;
        // Equality, not a search, so any second message or missing line end fails the case.
        EXPECT_EQ(r.err, std::string("script:2: ") + c.message + "\n") << c.line;
    }
}

TEST(ScriptExpect, CaseNamesAndCommentsAreNotCommands) {
    // Quotes and a hash after the exclamation mark must not be parsed, and leading blanks before
    // it are allowed. The cursor check at the end shows that the write after these lines still
    // ran: one character moves the cursor from column 0 to 1.
    Outcome r = run("!Text \"in quotes\" # and a hash\n  !indented\n# a comment\nwrite \"a\"\nexpect cursor 1 0\n");
    EXPECT_EQ(r.status, host::script_ok) << r.err;
    // Joining the two streams checks both at once: neither the skipped lines nor an expectation
    // that holds may print anything.
    EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
