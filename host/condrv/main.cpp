// condrv on Linux: boots a modeled PC with the console driver loaded, feeds it
// byte streams (files, standard input, or a built-in sample) or runs a scripted
// session, and shows the resulting screen.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/condrv/render.h"
#include "host/condrv/sample.h"
#include "host/condrv/script.h"
#include "host/condrv/session.h"

namespace {

constexpr size_t write_chunk = 4096;

bool read_all(std::istream& in, std::vector<uint8_t>& out) {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void feed(host::Session& s, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i += write_chunk)
        s.write(std::span<const uint8_t>(bytes).subspan(i, std::min(write_chunk, bytes.size() - i)));
}

// Writes the whole text to path through a temporary file, so a failed run leaves no half-written file.
bool write_output(const std::string& path, const std::string& text) {
    if (path.empty() || path == "-") {
        std::cout << text;
        std::cout.flush();
        return bool(std::cout);
    }
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << text;
        f.close();
        if (!f) {
            std::fprintf(stderr, "condrv: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "condrv: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"condrv: the DOS console driver on a modeled PC. Feeds byte streams (ANSI art, captures,\n"
                 "command streams) to the driver and prints the screen they produce."};
    app.set_version_flag("--version", "condrv 0.1.0");
    unsigned rows = 25;
    std::string format = "text";
    std::string output;
    std::string script;
    bool sample = false;
    std::vector<std::string> files;
    app.add_option("--rows", rows, "rows of the modeled screen (1 to 255)")->check(CLI::Range(1, 255));
    app.add_option("--format", format, "text, ansi or json")->check(CLI::IsMember({"text", "ansi", "json"}));
    app.add_option("-o,--output", output, "write the picture to FILE instead of standard output");
    app.add_option("--script", script, "run a scripted driver session from FILE")->excludes("--format");
    app.add_flag("--sample", sample, "show the built-in sample stream");
    app.add_option("files", files, "byte streams to feed, in order (default: standard input)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    host::SessionOptions options;
    options.rows = static_cast<uint8_t>(rows);

    if (!script.empty()) {
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "condrv: cannot open %s: %s\n", script.c_str(), std::strerror(errno));
            return 1;
        }
        std::ostringstream out;
        int status = host::run_script(in, out, std::cerr, options);
        if (!write_output(output, out.str())) return 1;
        return status;
    }

    host::Session session(options);
    if (sample) {
        std::string_view s = host::sample_stream();
        feed(session, std::vector<uint8_t>(s.begin(), s.end()));
    }
    if (files.empty() && !sample) files.push_back("-");
    for (const std::string& f : files) {
        std::vector<uint8_t> bytes;
        if (f == "-") {
            if (!read_all(std::cin, bytes)) {
                std::fprintf(stderr, "condrv: cannot read standard input\n");
                return 1;
            }
        } else {
            std::ifstream in(f, std::ios::binary);
            if (!in || !read_all(in, bytes)) {
                std::fprintf(stderr, "condrv: cannot open %s: %s\n", f.c_str(), std::strerror(errno));
                return 1;
            }
        }
        feed(session, bytes);
    }

    uint8_t page = session.machine().active_page();
    std::string picture;
    if (format == "json") {
        picture = host::render_json(session, page) + "\n";
    } else if (format == "ansi") {
        picture = host::render_ansi(session.machine(), page);
    } else {
        picture = host::render_text(session.machine(), page);
    }
    return write_output(output, picture) ? 0 : 1;
}
