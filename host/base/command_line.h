// The command line of each of the kit's programs, read the same way: --help
// and --version print to standard output (a failed write there is status 1),
// and a malformed line is one line on standard error that names the program,
// shows outside text escaped, ends "(see PROGRAM --help)", and gives status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host/text/printable.h"

namespace host {

inline constexpr int exit_usage = 2;

// A whole number from min to max, in decimal digits, for an option's
// transform(): anything else is refused in the program's own words ("abc is
// not a number of rows from 0 to 100000"), and the number is handed on without
// leading zeros, so that CLI11 (which reads "010" as octal) takes it as written.
inline CLI::Validator whole_number(const std::string& what, uint64_t min, uint64_t max) {
    return CLI::Validator(
        [=](std::string& v) {
            const bool digits = !v.empty() && v.size() <= 19 &&
                                std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            const uint64_t n = digits ? std::stoull(v) : 0;
            if (!digits || n < min || n > max)
                return (v.empty() ? std::string("an empty value") : v) + " is not " + what + " from " + std::to_string(min) + " to " + std::to_string(max);
            v = std::to_string(n);
            return std::string();
        },
        "", what);
}

// Parses argv into app (whose name() is the program's); nullopt to go on,
// or the status to end with.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    const std::string& name = app.get_name();
    auto printed = [&](const CLI::ParseError& e) {
        app.exit(e);
        if (std::cout.flush()) return 0;
        std::fprintf(stderr, "%s: cannot write standard output\n", name.c_str());
        return 1;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return printed(e);
    } catch (const CLI::CallForVersion& e) {
        return printed(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), printable(e.what()).c_str(), name.c_str());
        return exit_usage;
    }
    return std::nullopt;
}

}  // namespace host
