/*
 * Turns a command tail into a settings file of four bytes: port index, divisor low byte, divisor
 * high byte, line control. The tail is split into speed and port words, the file is created, and
 * the bytes go through one checked write each before the close. Every path finishes in the same
 * terminating step, and its status is passed back up so that no later step runs. The file handle
 * is shared by the writes and the close, so creation has to come first.
 */
#include "dos/sersetup/sersetup.h"

#include <array>
#include <cstdio>

#include "common/settings_record.h"
#include "dos/sersetup/number.h"

namespace sersetup {

namespace {

// The cast matters where char is signed: codes 0x80 and above would be negative and pass as
// separators.
bool is_separator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Takes the next word off the front of rest.
std::string_view next_word(std::string_view& rest) {
    size_t start = 0;
    while (start < rest.size() && is_separator(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view word = rest.substr(start, end - start);
    // Removes the whole word, not just the part kept: of a 300-character word 255 are returned,
    // and the other 45 don't turn up as the next word.
    rest.remove_prefix(end);
    return word.substr(0, max_word);
}

using platform::DosResult;

class Program {
public:
    Program(platform::DosFiles& dos, platform::DosProcess& process) : dos_(dos), process_(process) {}

    uint8_t run(std::string_view tail) {
        CommandWords words = split_command_tail(tail);

        DosResult created = dos_.create_file(common::settings_file_name);
        if (!created.ok()) return fail_call("create", created.error);
        handle_ = created.value;

        // The port byte goes out before the speed is looked at.
        uint8_t port_index = static_cast<uint8_t>(static_cast<uint8_t>(convert_number(words.port).value) - 1);
        // The word "2" gives index 1. Text that fails to convert has value 0, which wraps to 255
        // and is written as such.
        if (uint8_t status = write_byte(port_index)) return status;

        int32_t speed = parse_long(words.speed).value;
        // Must come before the division, which a zero speed would break.
        if (speed == 0) return fail_speed(words.speed);
        int32_t divisor = common::uart_clock / speed;
        // Low byte first: a divisor of 384 (0x0180) goes out as 0x80, then 0x01.
        if (uint8_t status = write_byte(static_cast<uint8_t>(divisor))) return status;
        if (uint8_t status = write_byte(static_cast<uint8_t>(divisor >> 8))) return status;
        if (uint8_t status = write_byte(common::line_control_8n1)) return status;

        DosResult closed = dos_.close_file(handle_);
        if (!closed.ok()) return fail_call("close", closed.error);
        return end(exit_status::success);
    }

private:
    // One byte with its own write; 0 when it is in the file, else the status the program ended with.
    uint8_t write_byte(uint8_t b) {
        std::array<uint8_t, 1> one{b};
        DosResult r = dos_.write_file(handle_, one);
        if (!r.ok()) return fail_call("write", r.error);
        // DOS can report success yet store fewer bytes than asked, so the count is checked apart
        // from the error.
        if (r.value < one.size()) {
            report("sersetup: cannot write %s: disk full\n", common::settings_file_name);
            return end(exit_status::short_write);
        }
        return 0;
    }

    uint8_t fail_call(const char* what, uint16_t error) {
        std::string_view cause = platform::dos_error_text(error);
        report("sersetup: cannot %s %s: %.*s (DOS error %u)\n", what, common::settings_file_name,
               static_cast<int>(cause.size()), cause.data(), static_cast<unsigned>(error));
        // DOS error codes are below 256; a larger one still ends the program unsuccessfully.
        return end(error <= 0xFF ? static_cast<uint8_t>(error) : 0xFF);
    }

    uint8_t fail_speed(std::string_view text) {
        report("sersetup: speed \"%.*s\" gives no baud-rate divisor; %s holds the port byte alone\n",
               static_cast<int>(text.size()), text.data(), common::settings_file_name);
        return end(exit_status::no_divisor);
    }

    template <class... Args>
    void report(const char* format, Args... args) {
        std::array<char, 512> line{};
        int n = std::snprintf(line.data(), line.size(), format, args...);
        if (n < 0) return;
        // snprintf returns the length the full text needs, not what it stored: for 600 the buffer
        // holds 511 characters and the terminator, so len is 511.
        size_t len = static_cast<size_t>(n) < line.size() ? static_cast<size_t>(n) : line.size() - 1;
        if (len > 0 && line[len - 1] != '\n') line[len - 1] = '\n';  // a cut line still ends its line
        // Nothing is left to do when the report itself cannot be written.
        (void)dos_.write_file(platform::dos_handle::standard_output,
                              std::span(reinterpret_cast<const uint8_t*>(line.data()), len));
    }

    // Hands the status back so that callers can return it directly if terminate returns.
    uint8_t end(uint8_t status) {
        process_.terminate(status);
        return status;
    }

    platform::DosFiles& dos_;
    platform::DosProcess& process_;
    platform::DosHandle handle_ = 0;
};

}  // namespace

CommandWords split_command_tail(std::string_view tail) {
    CommandWords words;
    // Speed has to be taken first, since each call shortens tail.
    words.speed = next_word(tail);
    words.port = next_word(tail);
    return words;
}

uint8_t run(platform::DosFiles& dos, platform::DosProcess& process, std::string_view command_tail) {
    return Program(dos, process).run(command_tail);
}

}  // namespace sersetup
