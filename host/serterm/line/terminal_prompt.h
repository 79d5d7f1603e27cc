// Questions asked on the user's terminal before the screen is taken: a
// password, a passphrase, a keyboard-interactive prompt of an ssh server.
//
// The answer is read from the terminal itself (the controlling terminal,
// /dev/tty), never from standard input, with echo off unless the question
// allows it. While it is read the terminal is in a mode of its own: Ctrl-C
// and Ctrl-D cancel the question, signals that end the program are held back
// until the terminal's settings are back, so that it is never left without
// echo. The answer lives in a fixed buffer of the caller's, which the caller
// wipes (wipe()) once it has been used; it is never copied.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace host::serterm {

class TerminalPrompt {
public:
    // Opens the terminal (path: /dev/tty, or a test's pseudo-terminal).
    explicit TerminalPrompt(const char* path = "/dev/tty");
    ~TerminalPrompt();
    TerminalPrompt(const TerminalPrompt&) = delete;
    TerminalPrompt& operator=(const TerminalPrompt&) = delete;

    // Whether there is a terminal to ask on.
    bool available() const { return fd_ >= 0; }
    // Writes text (an instruction, a banner) to the terminal, control bytes shown escaped.
    void say(std::string_view text);
    // Writes the prompt, reads one line into answer (NUL-terminated, without
    // its newline). False when cancelled, at the end of input, on a line
    // longer than the buffer, or without a terminal.
    bool ask(std::string_view prompt, bool echo, std::span<char> answer);

    // Clears a secret so that it does not stay in memory.
    static void wipe(std::span<char> secret);

private:
    int fd_ = -1;
};

}  // namespace host::serterm
