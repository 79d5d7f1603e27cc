// Scripted driver sessions: a text file of commands run against a freshly
// booted PC with the driver loaded, checking the screen, the state and the
// input side with expect lines and printing dumps of the state on the way.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/base/session.h"

namespace host {

// A token of a script line: a word, or a double-quoted string already unescaped.
struct ScriptToken {
    std::string text;
    bool quoted = false;
    std::string written;  // a string as it stands between its quotes, escapes and all
};

struct ScriptError {
    std::string message;
};

// Splits a line into tokens; a '#' outside a quoted string starts a comment, and a
// line starting with '!' (a case name) has none.
// Returns nullopt and sets error on a malformed line.
std::optional<std::vector<ScriptToken>> tokenize_script_line(const std::string& line, std::string& error);

// Turns BYTES tokens (ESC, 0xNN, quoted strings) into bytes; no bytes at all is
// an error unless allow_empty is set.
std::optional<std::vector<uint8_t>> script_bytes(const std::vector<ScriptToken>& tokens, size_t first,
                                                 std::string& error, bool allow_empty = false);

// A binary-mode command by its name and its values in their own units, as the
// `binary` line writes it: COMMAND, then the parameter byte's value where it
// takes one and each operand's (numbers 0 to 255; a character also as a
// one-character string). The bytes, or nullopt with error set.
std::optional<std::vector<uint8_t>> script_binary_command(const std::vector<ScriptToken>& tokens, size_t first,
                                                          std::string& error);

// Whether the line prints a line of its own on the way (dump, read, peek, status, request).
bool script_line_prints(const std::vector<ScriptToken>& tokens);

// Exit statuses of a script run.
inline constexpr int script_ok = 0;
inline constexpr int script_output_failed = 1;  // out went bad: the output could not be written
inline constexpr int script_malformed = 2;
inline constexpr int script_starved = 3;  // a read would wait for a keystroke that never comes
inline constexpr int script_unexpected = 4;  // an expect line did not hold

// Runs the script, reading it line by line; dumps and answers go to out as they
// are made, errors and failed expectations ("script:LINE: message", outside
// bytes shown as \xNN) to err. A malformed line or a starved read ends the run
// there; a failed expectation is reported and the run goes on. The run stops
// as soon as out fails. A line may hold up to max_script_line bytes.
inline constexpr size_t max_script_line = 1 << 20;
int run_script(std::istream& in, std::ostream& out, std::ostream& err, const SessionOptions& options = {});

}  // namespace host
