// libFuzzer target: sersetup's command line. The first byte picks what reads the
// rest: the ordinary number conversion, the speed reader, or the whole program
// on a modeled DOS with the rest as its command tail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/settings_record.h"
#include "pc/dos_files.h"
#include "dos/sersetup/number.h"
#include "dos/sersetup/sersetup.h"
#include "fuzz/broken.h"

namespace {

using fuzz::broken;

// A reading of the same grammar written the plain way: blanks, a sign, decimal
// digits up to 2147483647 or '$' and up to 32 bits of hex, nothing after.
bool reference_number(std::string_view t, int64_t& value) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool hex = i < t.size() && t[i] == '$';
    if (hex) ++i;
    if (i == t.size()) return false;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (v > (hex ? 0xFFFFFFFFull : 2147483647ull)) return false;
    }
    uint32_t bits = static_cast<uint32_t>(negative ? 0 - v : v);
    value = static_cast<int32_t>(bits);
    return true;
}

void check_conversion(const sersetup::Conversion& c, std::string_view text) {
    if (c.error_position > text.size() + 1) broken("error position past the end of the text");
    if (c.error_position != 0 && c.value != 0 && text.size() <= 4) broken("failed conversion with a value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        sersetup::Conversion c = sersetup::convert_number(text);
        check_conversion(c, text);
        int64_t want = 0;
        bool ok = reference_number(text, want);
        if (ok != (c.error_position == 0)) broken("convert_number disagrees with the plain reading on success");
        if (ok && want != c.value) broken("convert_number gives another value");
        if (!ok && c.value != 0) broken("failed conversion with a value");
        break;
    }
    case 1:
        check_conversion(sersetup::parse_long(text), text);
        break;
    case 2: {
        // The rest of the selector byte picks a fault of the modeled DOS: none,
        // a create, write or close that fails, or a disk that fills up.
        unsigned fault = data[0] / 3 % 5, after = data[0] / 15 % 4;
        pc::ModeledDosFiles clean_dos;
        pc::ModeledDosProcess clean_process{&clean_dos};
        sersetup::run(clean_dos, clean_process, text);
        auto whole = clean_dos.file(common::settings_file_name);
        if (!whole) broken("no settings file");

        pc::ModeledDosFiles dos;
        pc::ModeledDosProcess process{&dos};
        using platform::DosFunction;
        if (fault == 1) dos.fail_call(DosFunction::create_file, 5);
        if (fault == 2) dos.fail_call(DosFunction::write_file, 29, after);
        if (fault == 3) dos.fail_call(DosFunction::close_file, 6);
        if (fault == 4) dos.set_free_space(after);
        uint8_t status = sersetup::run(dos, process, text);
        if (process.terminations() != 1 || process.exit_code() != status) broken("the program did not end once");
        if (dos.open_file_handles() != 0) broken("a file handle left open");
        auto file = dos.file(common::settings_file_name);
        std::string_view said = dos.console_output();
        if (fault == 1) {
            if (file || status != 5) broken("a failed create left a file or another status");
        } else {
            // Whatever stopped the program, the file holds a prefix of the record.
            if (!file || file->size() > whole->size() ||
                !std::equal(file->begin(), file->end(), whole->begin()))
                broken("the file is not the start of the record");
        }
        if (status == sersetup::exit_status::success) {
            if (file->size() != 4 || !said.empty()) broken("success without the whole record, or not silent");
        } else {
            if (status != sersetup::exit_status::no_divisor && status != sersetup::exit_status::short_write &&
                status != 5 && status != 29 && status != 6)
                broken("a status that no fault gives");
            // A failing write may be the report's own (standard output is a
            // write too): then nothing is said, by design.
            bool report_lost = fault == 2 && said.empty();
            if (!report_lost && (said.empty() || said.back() != '\n' || said.find('\n') != said.size() - 1))
                broken("the report is not one line");
        }
        break;
    }
    }
    return 0;
}
