// The command line of each of the kit's programs, read the same way: --help
// and --version print to standard output (a failed write there is status 1),
// and a malformed line is one line on standard error that names the program,
// shows outside text escaped, ends "(see PROGRAM --help)", and gives status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host/text/printable.h"

namespace host {

inline constexpr int exit_usage = 2;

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
