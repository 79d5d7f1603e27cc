// The browser the tests that open pages use: $CHROMIUM, else the first of
// Debian's names for headless Chromium found on PATH (empty: none installed).
#pragma once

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

}  // namespace test_support
