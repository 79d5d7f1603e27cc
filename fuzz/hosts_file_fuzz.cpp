// libFuzzer target: serterm's hosts file reader on any text. Whatever the
// text, the reader answers: every entry it takes has a name and a LINE that
// parses, no two entries share a name, and a refusal is one line that names
// the file, a line and a column.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/broken.h"
#include "host/serterm/hosts_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace host::serterm;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HostsFile file;
    std::string error;
    HostsFileStatus status = parse_hosts_text(text, "hosts.toml", file, error);
    if (status == HostsFileStatus::ok) {
        std::set<std::string> names;
        for (const HostEntry& e : file.entries) {
            LineAddress a;
            std::string why;
            if (e.line.empty() || !parse_line_address(e.line, a, why)) fuzz::broken("an entry without a usable LINE");
            if (!names.insert(e.name).second) fuzz::broken("two entries of one name");
        }
    } else {
        if (status != HostsFileStatus::malformed) fuzz::broken("text that is neither read nor malformed");
        if (error.rfind("hosts.toml:", 0) != 0 || error.find('\n') != std::string::npos)
            fuzz::broken("a refusal that is not one line naming the file");
        size_t line_end = error.find(':', 11);
        if (line_end == std::string::npos || line_end == 11) fuzz::broken("a refusal without a line number");
    }
    return 0;
}
