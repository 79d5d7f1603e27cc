// The browser the tests that open pages use: $CHROMIUM, else the first of
// Debian's names for headless Chromium found on PATH (empty: none installed).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/shell.h"

namespace test_support {

inline std::string find_browser() {
    if (const char* env = std::getenv("CHROMIUM"); env && *env) return env;
    for (const char* name : {"chromium-headless-shell", "chromium", "chromium-browser"}) {
        std::string path = output_of(std::string("command -v ") + name + " 2>/dev/null");
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (!path.empty()) return path;
    }
    return "";
}

// The command that opens page (a file, a #fragment allowed) with the flags
// given, on a closed machine with a fresh profile; standard error to log.
inline std::string browser_command(const std::string& browser, const std::string& profile, const std::string& page,
                                   const std::string& flags, const std::string& log) {
    return "timeout 90 '" + browser +
           "' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
           " --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1"
           " --user-data-dir='" + profile + "'" + (::geteuid() == 0 ? " --no-sandbox " : " ") + flags +
           " 'file://" + page + "' 2> '" + log + "'";
}

}  // namespace test_support
