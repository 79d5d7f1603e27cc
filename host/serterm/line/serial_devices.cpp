/*
 * Builds the device list in two parts. The first reads the links below serial/by-id and resolves
 * their targets; the second goes through the device folder once for each name prefix, keeps the
 * entries whose remainder is a number and sorts them by it. A folder that cannot be opened gives
 * an empty iterator through the error code, so its part stays empty and no error is reported.
 */
#include "host/serterm/line/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host::serterm {

namespace fs = std::filesystem;

namespace {

// "ttyUSB12" with prefix "ttyUSB": 12; -1 when the rest is not a number.
long device_number(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string digits = name.substr(prefix.size());
    // Nine digits at most: 999999999 still fits a 32-bit long, and std::stol throws on a number
    // out of range.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

// The kernel's port type of a ttyS device; "0" means no UART was found there.
bool has_uart(const std::string& sys, const std::string& name) {
    std::ifstream in(sys + "/" + name + "/type");
    std::string type;
    if (!(in >> type)) return true;  // nothing says otherwise
    return type != "0";
}

}  // namespace

std::vector<std::string> list_serial_devices(const std::string& dev, const std::string& sys) {
    std::vector<std::string> lines;
    std::error_code ec;
    std::vector<std::string> links;
    for (const fs::directory_entry& e : fs::directory_iterator(dev + "/serial/by-id", ec)) {
        std::error_code link_ec;
        if (!e.is_symlink(link_ec)) continue;
        fs::path target = fs::read_symlink(e.path(), link_ec);
        if (link_ec) continue;
        // A relative target starts from the link's own folder: ../../ttyUSB0 in /dev/serial/by-id
        // becomes /dev/ttyUSB0.
        if (target.is_relative()) target = (e.path().parent_path() / target).lexically_normal();
        links.push_back(e.path().string() + " -> " + target.string());
    }
    std::sort(links.begin(), links.end());
    lines.insert(lines.end(), links.begin(), links.end());

    // A std::string, not a pointer to the literal, so that the == below compares text.
    for (const std::string prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        std::vector<std::pair<long, std::string>> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dev, ec)) {
            std::string name = e.path().filename().string();
            long n = device_number(name, prefix);
            if (n < 0) continue;
            if (prefix == "ttyS" && !has_uart(sys, name)) continue;
            found.emplace_back(n, e.path().string());
        }
        // The number is the first of the pair, so ttyUSB2 comes before ttyUSB10; a sort of the
        // names would reverse them.
        std::sort(found.begin(), found.end());
        for (auto& f : found) lines.push_back(f.second);
    }
    return lines;
}

}  // namespace host::serterm
