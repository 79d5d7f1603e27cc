// sersetup: writes the line speed and serial port given on its command line
// into the settings file that serterm reads at its next start.
//
// The record goes to the file one byte at a time, each with its own write and
// checked at once, port byte first and before the speed is read, so a stop
// part-way leaves exactly the bytes written so far.
//
// Exit statuses:
//   0    the file has been written and closed
//   N    the DOS error code of the create, write or close that failed
//   101  a write stored fewer bytes than asked (disk full)
//   200  the speed gives no divisor (0, missing, or not a number); the file
//        then holds the port byte alone
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos.h"

namespace sersetup {

namespace exit_status {
inline constexpr uint8_t success = 0;
inline constexpr uint8_t short_write = 101;
inline constexpr uint8_t no_divisor = 200;
}  // namespace exit_status

// Longest command word kept; the rest of a longer word is dropped.
inline constexpr size_t max_word = 255;

// The first two words of a command tail: words are separated by runs of
// characters with codes 0x20 and below; a missing word is empty text.
struct CommandWords {
    std::string_view speed;
    std::string_view port;
};
CommandWords split_command_tail(std::string_view tail);

// The whole program on the given DOS: reads the command tail, writes the
// settings file, reports a failure in one line on standard output (handle 1),
// ends through function 4Ch and returns the exit status it ended with.
uint8_t run(platform::DosFiles& dos, platform::DosProcess& process, std::string_view command_tail);

}  // namespace sersetup
