/*
 * Converts between the user's words for a port's settings and the small record in the settings
 * file. The two parsers check text and set their output only on success; StartSettings::record()
 * packs the values, and write_settings_file() stores them through LinuxDosFiles. In the other
 * direction peek_settings_file() reads the record with its true length, which
 * divisor_zero_notice() needs to tell a short file from a stored divisor of 0.
 */
#include "host/serterm/start_settings.h"

#include <cctype>
#include <charconv>

#include "host/base/linux_dos.h"
#include "pc/uart.h"
#include "platform/dos.h"

namespace host::serterm {

// Takes "7e1" apart by position: 7 data bits, parity letter at index 2 of "NOEMS", one stop bit.
// line_control is untouched when the text is refused.
bool parse_data_format(std::string_view text, uint8_t& line_control, std::string& error) {
    auto refuse = [&] {
        error = "data format '" + std::string(text) +
                "' is not DATA BITS (5-8), PARITY (N, O, E, M or S) and STOP BITS (1 or 2), as in 8N1 or 7E1";
        return false;
    };
    if (text.size() != 3) return refuse();
    char bits = text[0], parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))), stop = text[2];
    if (bits < '5' || bits > '8' || (stop != '1' && stop != '2')) return refuse();
    pc::uart::DataFormat f;
    f.data_bits = static_cast<uint8_t>(bits - '0');
    f.long_stop = stop == '2';
    // The index found is cast straight to the enum, so the letters and DataFormat::Parity must
    // change together.
    std::string_view letters = "NOEMS";  // in the order of DataFormat::Parity
    size_t at = letters.find(parity);
    if (at == std::string_view::npos) return refuse();
    f.parity = static_cast<pc::uart::DataFormat::Parity>(at);
    uint8_t lcr = pc::uart::encode_line_control(f);
    line_control = lcr;
    return true;
}

bool parse_speed(std::string_view text, uint32_t& bps, std::string& error) {
    uint32_t v = 0;
    // from_chars stops at the first character that is no digit and reports overflow, so "9600x"
    // fails on end and "4294967296" on ec. The empty test comes before text[0] is looked at.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v == 0 ||
        !std::isdigit(static_cast<unsigned char>(text[0]))) {
        error = "speed '" + std::string(text) + "' is not a number of bits per second from 1 to 4294967295";
        return false;
    }
    bps = v;
    return true;
}

common::SettingsRecord StartSettings::record() const {
    // The divisor goes in low byte first: 300 bits per second gives 384 (0x180), stored as 0x80,
    // 0x01.
    uint16_t d = pc::uart::nearest_divisor(bps);
    return {port_index, static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(d >> 8), line_control};
}

// Leaves either a complete record or, as far as deleting works, no file: a failure after creation
// closes the handle if it is still open, deletes the file and returns the DOS error text.
bool write_settings_file(int directory_fd, const StartSettings& settings, std::string& error) {
    LinuxDosFiles files(directory_fd);
    auto fail = [&](uint16_t code) {
        error = std::string("cannot write the settings file ") + common::settings_file_name + ": " +
                std::string(platform::dos_error_text(code));
        return false;
    };
    platform::DosResult created = files.create_file(common::settings_file_name);
    if (!created.ok()) return fail(created.error);
    platform::DosHandle handle = created.value;
    for (uint8_t byte : settings.record().bytes()) {
        platform::DosResult w = files.write_file(handle, std::span<const uint8_t>(&byte, 1));
        // DOS can report success with a count of 0, as on a full disk; that has no error code of
        // its own, so it is returned as write_fault.
        if (!w.ok() || w.value != 1) {
            files.close_file(handle);
            // A part-written record would choose a port or speed nobody asked for.
            files.delete_file(common::settings_file_name);
            return fail(w.ok() ? platform::dos_error::write_fault : w.error);
        }
    }
    platform::DosResult closed = files.close_file(handle);
    // An error at closing may mean the bytes never arrived, so it counts as a failed write and the
    // file goes too.
    if (!closed.ok()) {
        files.delete_file(common::settings_file_name);
        return fail(closed.error);
    }
    return true;
}

std::optional<PeekedSettings> peek_settings_file(int directory_fd) {
    LinuxDosFiles files(directory_fd);
    platform::DosResult opened = files.open_file(common::settings_file_name, platform::DosAccess::read);
    if (!opened.ok()) return std::nullopt;
    // Zeroed and exactly one record long: a longer file is read only up to the record's size.
    std::array<uint8_t, common::SettingsRecord::size> buffer{};
    platform::DosResult r = files.read_file(opened.value, buffer);
    files.close_file(opened.value);
    if (!r.ok()) return std::nullopt;
    PeekedSettings p;
    p.length = r.value;
    // Only the bytes really read are passed on, so a short file isn't taken for one that holds
    // zeros.
    p.record = common::SettingsRecord::from_bytes(std::span<const uint8_t>(buffer.data(), p.length));
    return p;
}

std::string divisor_zero_notice(const std::optional<PeekedSettings>& read, unsigned port_index, uint16_t divisor_used) {
    // Nothing is said without a file, with a usable divisor, or when the port itself has divisor
    // 0, which would also divide by zero below.
    if (!read || read->record.divisor() != 0 || divisor_used == 0) return {};
    // The divisor is bytes 1 and 2, after the port, so fewer than 3 bytes can't hold all of it.
    std::string why = read->length < 3 ? "holds no speed (it ends after " + std::to_string(read->length) + " of 4 bytes)"
                                       : "holds divisor 0, which gives no speed";
    // Port index 0 is COM1; a divisor of 12 with a clock of 115200 is reported as 9600.
    return std::string(common::settings_file_name) + " " + why + ": COM" + std::to_string(port_index + 1) +
           " runs at " + std::to_string(common::uart_clock / divisor_used) +
           " bits per second, the speed the port had (serterm --speed BPS sets any speed)";
}

}  // namespace host::serterm
