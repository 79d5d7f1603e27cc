// Scripted driver sessions: a text file of commands run against a freshly
// booted PC with the driver loaded, printing dumps of the state on the way.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/condrv/session.h"

namespace host {

// A token of a script line: a word, or a double-quoted string already unescaped.
struct ScriptToken {
    std::string text;
    bool quoted = false;
};

struct ScriptError {
    std::string message;
};

// Splits a line into tokens; a '#' outside a quoted string starts a comment.
// Returns nullopt and sets error on a malformed line.
std::optional<std::vector<ScriptToken>> tokenize_script_line(const std::string& line, std::string& error);

// Turns BYTES tokens (ESC, 0xNN, quoted strings) into bytes.
std::optional<std::vector<uint8_t>> script_bytes(const std::vector<ScriptToken>& tokens, size_t first,
                                                 std::string& error);

// Exit statuses of a script run.
inline constexpr int script_ok = 0;
inline constexpr int script_output_failed = 1;  // out went bad: the output could not be written
inline constexpr int script_malformed = 2;
inline constexpr int script_starved = 3;  // a read would wait for a keystroke that never comes

// Runs the script, reading it line by line; dumps and answers go to out as they
// are made, errors ("script:LINE: message", outside bytes shown as \xNN) to err.
// The run stops as soon as out fails. A line may hold up to max_script_line bytes.
inline constexpr size_t max_script_line = 1 << 20;
int run_script(std::istream& in, std::ostream& out, std::ostream& err, const SessionOptions& options = {});

}  // namespace host
