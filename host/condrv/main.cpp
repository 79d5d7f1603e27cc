// condrv on Linux: boots a modeled PC with the console driver loaded, feeds it
// byte streams (files, standard input, or a built-in sample) or runs a scripted
// session, and shows the resulting screen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "host/png_render.h"
#include "host/psf_font.h"

#ifndef SERKIT_VERSION
#define SERKIT_VERSION "unknown"
#endif

namespace {

// Exit statuses (listed in the manual page).
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;  // a file, font or output that cannot be read or written
constexpr int exit_usage = 2;    // a malformed command line or script line

constexpr size_t write_chunk = 4096;
// DOS end of file: TYPE stops here, and ANSI art keeps its metadata record after it.
constexpr uint8_t dos_eof = 0x1A;

// Reads a whole file ("-": standard input); on failure error holds the message.
// A directory is refused here rather than failing half-way through the read.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    const std::string name = path == "-" ? "standard input" : path;
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + name + ": " + std::strerror(errno);
        return false;
    }
    auto done = [&](bool ok, int err) {
        if (!ok) error = "cannot read " + name + ": " + std::strerror(err);
        if (fd != STDIN_FILENO) ::close(fd);
        return ok;
    };
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return done(false, EISDIR);
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return done(true, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done(false, errno);
        }
        out.insert(out.end(), buf, buf + n);
    }
}

void feed(host::Session& s, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); i += write_chunk)
        s.write(bytes.subspan(i, std::min(write_chunk, bytes.size() - i)));
}

void fail(const std::string& message) { std::fprintf(stderr, "condrv: %s\n", message.c_str()); }

// Writes the whole output to path through a temporary file beside it, so a
// failed run leaves no half-written file. A path that exists and is not a
// regular file (a device, a pipe) is written in place: replacing it would
// destroy it.
bool write_output(const std::string& path, const std::string& bytes) {
    if (path.empty() || path == "-") {
        std::cout << bytes;
        std::cout.flush();
        if (!std::cout) fail("cannot write standard output");
        return bool(std::cout);
    }
    struct stat st {};
    bool in_place = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string target = in_place ? path : path + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream f(target, std::ios::binary);
        f << bytes;
        f.close();
        if (!f) {
            fail("cannot write " + path + ": " + std::strerror(errno));
            if (!in_place) std::remove(target.c_str());
            return false;
        }
    }
    if (!in_place && std::rename(target.c_str(), path.c_str()) != 0) {
        fail("cannot write " + path + ": " + std::strerror(errno));
        std::remove(target.c_str());
        return false;
    }
    return true;
}

const char* const help_footer =
    "A FILE is read the way DOS TYPE reads it: up to its first end-of-file byte (1Ah), so the\n"
    "record that ANSI art often carries after it is not drawn; --raw feeds every byte.\n"
    "PNG pictures are drawn with a console font (PSF 1 or 2, plain or gzip-compressed).\n"
    "\n"
    "Script lines (# starts a comment; BYTES are ESC, 0xNN or \"quoted\" strings):\n"
    "  write BYTES      one console write request         int29 BYTES   each byte through INT 29h\n"
    "  key CHAR SCAN    a keystroke into the BIOS buffer  break         Ctrl-Break (INT 1Bh)\n"
    "  read COUNT       input request, prints the bytes   peek          non-destructive input\n"
    "  status           input status                      request CODE  any request, byte count 0\n"
    "  bios-cursor C R  move the BIOS cursor              video-mode N  set the video mode\n"
    "  page N           select the active page            bda-rows N    set the byte at 0040:0084\n"
    "  dump [PAGE]      the state as one line of JSON     !NAME         names the next case\n"
    "Expect lines print nothing when they hold. Columns and rows count from 0; PAGE defaults to\n"
    "the active page; ATTR is a byte such as 0x1E; in TEXT and CHAR a character stands for its\n"
    "CP437 byte and \\xNN for the byte NN:\n"
    "  expect cursor COL ROW [PAGE]                          the BIOS cursor\n"
    "  expect row ROW \"TEXT\" [PAGE]                          the row, trailing blanks removed\n"
    "  expect cell COL ROW \"CHAR\" ATTR [PAGE]                one cell\n"
    "  expect cells COL ROW WIDTH HEIGHT \"CHAR\" ATTR [PAGE]  every cell of a rectangle\n"
    "  expect attrs COL ROW WIDTH HEIGHT ATTR [PAGE]         the attributes of a rectangle\n"
    "  expect state NAME VALUE                               a field of the dump, by its name\n"
    "  expect read BYTES                                     an input request delivers BYTES\n"
    "  expect peek XX|busy                                   non-destructive input answers XX\n"
    "  expect status done|busy                               input status\n"
    "  expect request CODE STATUS                            the request's status word\n"
    "\n"
    "Exit status: 0 done; 1 a file, font or output could not be read or written;\n"
    "2 a malformed command line or script line; 3 a script read waited for a keystroke\n"
    "with none queued; 4 a script expectation did not hold (script:LINE: expected ... got ...).\n";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"condrv: the DOS console driver on a modeled PC. Feeds byte streams (ANSI art, captures,\n"
                 "command streams) to the driver and prints the screen they produce."};
    app.name("condrv");
    app.set_version_flag("--version", "condrv " SERKIT_VERSION);
    app.footer(help_footer);
    unsigned rows = 25;
    std::string format = "text";
    std::string output;
    std::string script;
    std::string font_path = host::default_font_path;
    std::string blink_name = "blink";
    bool sample = false, raw = false, cursor = false;
    std::vector<std::string> files;
    app.add_option("--rows", rows, "rows of the modeled screen (1 to 255)")->check(CLI::Range(1, 255));
    app.add_option("--format", format, "text, ansi, json or png")
        ->check(CLI::IsMember({"text", "ansi", "json", "png"}));
    app.add_option("-o,--output", output, "write the picture to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--script", script, "run a scripted driver session from FILE")
        ->type_name("FILE")
        ->excludes("--format");
    app.add_flag("--sample", sample, "show the built-in sample stream");
    app.add_flag("--raw", raw, "feed every byte of each FILE, past an end-of-file byte (1Ah) too");
    app.add_option("--blink", blink_name,
                   "the blink bit: blink (SGR 5 in ansi; a picture shows it steady), steady, or bright "
                   "(a bright background, as in iCE colour art)")
        ->check(CLI::IsMember({"blink", "steady", "bright"}));
    app.add_option("--font", font_path, "console font for png (default " + font_path + ")")->type_name("FILE");
    app.add_flag("--cursor", cursor, "draw the cursor in png pictures, as an underline");
    app.add_option("FILE", files, "byte streams to feed, in order (default: standard input)")->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        fail(std::string(e.what()) + " (see condrv --help)");
        return exit_usage;
    }

    const host::BlinkStyle blink = blink_name == "bright"   ? host::BlinkStyle::bright
                                   : blink_name == "steady" ? host::BlinkStyle::steady
                                                            : host::BlinkStyle::blink;
    host::SessionOptions options;
    options.rows = static_cast<uint8_t>(rows);

    if (!script.empty()) {
        std::vector<uint8_t> text;
        std::string error;
        if (!read_file(script, text, error)) {
            fail(error);
            return exit_failure;
        }
        std::istringstream in(std::string(text.begin(), text.end()));
        std::ostringstream out;
        int status = host::run_script(in, out, std::cerr, options);  // 0, 2 malformed, 3 starved, 4 unexpected
        if (!write_output(output, out.str())) return exit_failure;
        return status;
    }

    std::optional<host::PsfFont> font;
    if (format == "png") {
        if ((output.empty() || output == "-") && isatty(STDOUT_FILENO)) {
            fail("a PNG picture is not for the terminal: give -o FILE, or redirect standard output");
            return exit_usage;
        }
        std::string error;
        font = host::load_psf(font_path, error);
        if (!font) {
            fail(error);
            return exit_failure;
        }
    }

    host::Session session(options);
    if (sample) {
        std::string_view s = host::sample_stream();
        feed(session, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }
    if (files.empty() && !sample) files.push_back("-");
    for (const std::string& f : files) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!read_file(f, bytes, error)) {
            fail(error);
            return exit_failure;
        }
        std::span<const uint8_t> shown(bytes);
        if (!raw) shown = shown.first(std::find(bytes.begin(), bytes.end(), dos_eof) - bytes.begin());
        feed(session, shown);
    }

    uint8_t page = session.machine().active_page();
    std::string picture;
    if (format == "png") {
        std::string error;
        host::PngOptions png_options;
        png_options.blink = blink;
        png_options.cursor = cursor;
        if (!host::render_png(session.machine(), page, *font, png_options, picture, error)) {
            fail(error);
            return exit_failure;
        }
    } else if (format == "json") {
        picture = host::render_json(session, page) + "\n";
    } else if (format == "ansi") {
        picture = host::render_ansi(session.machine(), page, blink);
    } else {
        picture = host::render_text(session.machine(), page);
    }
    return write_output(output, picture) ? exit_ok : exit_failure;
}
