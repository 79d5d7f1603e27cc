// condrv on Linux: boots a modeled PC with the console driver loaded, feeds it
// byte streams (files, standard input, or a built-in sample) or runs a scripted
// session, and shows the resulting screen.
//
// Input is fed as it is read and output written as it is made, so memory stays
// the same whatever their size; every failure, a full disk or a closed pipe
// included, ends the run with one line on standard error and a listed status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/base/session.h"
#include "host/base/unique_fd.h"
#include "host/base/command_line.h"
#include "host/art/art_input.h"
#include "host/art/art_look.h"
#include "host/condrv/each.h"
#include "host/condrv/fd_streams.h"
#include "host/condrv/gallery.h"
#include "host/art/image_input.h"
#include "host/condrv/output_formats.h"
#include "host/text/printable.h"
#include "host/condrv/render.h"
#include "host/condrv/sample.h"
#include "host/condrv/script/script.h"
#include "host/condrv/stream/stream_player.h"
#include "host/condrv/stream/timed_frames.h"
#include "host/condrv/written_rows.h"
#include "host/render/picture_look.h"
#include "host/render/psf_font.h"
#include "host/art/sauce.h"

#ifndef SERKIT_VERSION
#define SERKIT_VERSION "unknown"
#endif

namespace {

// Exit statuses (listed in --help and the manual page).
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;  // a file, font or output that cannot be read or written, or no memory
using host::exit_usage;          // a malformed command line or script line
// A script's statuses are the program's.
static_assert(host::script_ok == exit_ok && host::script_output_failed == exit_failure &&
              host::script_malformed == exit_usage);

// Bytes per console write request.
constexpr size_t write_chunk = 4096;

// Where a worker of --each collects the lines of the file it draws, to show
// them whole; nothing on other threads, whose lines go straight out.
thread_local std::vector<std::string>* collected_lines = nullptr;

// Reports a failure as the program's one line; outside text in it is shown escaped.
void fail(const std::string& message) {
    if (collected_lines) collected_lines->push_back("condrv: " + host::printable(message));
    else std::fprintf(stderr, "condrv: %s\n", host::printable(message).c_str());
}

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// ---- the command line ----

// The modeled screen's width when neither --cols nor a SAUCE record gives one.
constexpr uint8_t default_columns = 80;

struct Options {
    std::optional<uint8_t> rows = 25;  // nothing: --rows auto
    size_t history = host::default_history_rows;
    std::optional<uint8_t> cols = default_columns;  // nothing: --cols auto
    const host::OutputFormat* format = &host::output_format(host::Format::text);
    std::string output;  // empty or "-": standard output
    std::string script;
    host::LookRequest look;  // --font, --cell-width, --aspect, --scale
    host::BlinkStyle blink = host::BlinkStyle::blink;
    bool blink_given = false;  // --blink was given: a SAUCE record's flag does not change it
    bool sample = false, raw = false, cursor = false, info = false;
    bool each = false;  // one picture per FILE into the folder given with -o
    unsigned jobs = 0;  // --each workers; 0: one a core
    std::string gallery;  // --gallery PACK: an art pack into the folder given with -o
    std::vector<std::string> files;
    unsigned baud = 0;  // 0: the final screen only; else the stream played at this line speed
    std::string play;   // --play FILE: the stream played in the user's terminal
};

// The closing notes of --help: what the FILEs are, the formats, the script
// language, the options refused and the exit statuses.
std::string help_footer() {
    return "A FILE is read the way DOS TYPE reads it: up to its first end-of-file byte (1Ah), and never\n"
        "into the SAUCE record (title, author, flags) that ANSI art carries at its end; --raw feeds\n"
        "every byte. A record whose iCE flag asks for bright backgrounds brings them unless --blink\n"
        "is given; --info prints the record. --cols auto takes the width the first FILE's record gives\n"
        "(80 when none does, or the FILE is not a regular file). --rows auto boots 255 rows (fewer on\n"
        "screens wider than 124 columns, whose pages would pass 62 KiB) and shows the rows that scrolled\n"
        "off the top (up to --history of them) and below them the screen, down to the last row that\n"
        "does not look cleared (a blank on black), or the cursor's row with --cursor: art of any\n"
        "height comes out whole. Rows leave the top when the whole screen (or all of it above its\n"
        "bottom row) scrolls up; a window that scrolls on its own and a cleared screen keep nothing.\n"
        "PNG pictures and html pages are drawn with a console font (PSF 1 or 2, plain or gzip-\n"
        "compressed); a page is one self-contained file whose text is the screen's characters and\n"
        "whose glyphs are the font's pixels, made into a web font inside it.\n"
        "The first record's font name (IBM VGA 8x16, IBM EGA 8x14, IBM VGA50 or IBM EGA43 8x8, each\n"
        "optionally with a code page: IBM VGA 850) picks a console font, and its flags the cell width\n"
        "and aspect ratio; --font, --cell-width and --aspect override them. A name with no font here\n"
        "(Amiga ones) gives a note: line and the default font.\n"
        "A FILE whose record says BinaryText or XBin, or named .bin, .xb, .adf (ArtWorx) or .idf\n"
        "(iCEDraw), is an image of cells: they are put into the text buffer from the top-left\n"
        "corner, and pictures use the font and palette the file carries.\n"
        "--each -o DIR draws each FILE alone into DIR/NAME.EXT (" + host::each_extensions() + "), -j N\n"
        "at once; a failed file is one line, the others go on, and the status is then 1.\n"
        "--baud BPS plays the stream at that line speed, ten bit times a byte: at t seconds the screen\n"
        "is that of the first t x BPS / 10 bytes, looked at 30 times a second. html is then a page that\n"
        "plays it (play, pause, speed, a bar in time; PAGE.html#t=SECONDS opens it at that moment; the\n"
        "final screen without scripts or with reduced motion), cast an asciicast v2 recording of it;\n"
        "--play FILE draws it in this terminal: Space holds it, + and - change the speed, q or Esc ends.\n"
        "--gallery PACK -o DIR draws every piece of a ZIP file or a folder as DIR/NAME.png and .html\n"
        "and writes DIR/index.html of their thumbnails; entry names are made safe, and a pack of more\n"
        "than 100000 entries or 256 MB unpacked, or 1000 times its size, is stopped as a ZIP bomb.\n"
        "\n"
        "Script lines (# starts a comment; BYTES are ESC, 0xNN or \"quoted\" strings):\n"
        "  write BYTES      one console write request         int29 BYTES   each byte through INT 29h\n"
        "  key CHAR SCAN    a keystroke into the BIOS buffer  break         Ctrl-Break (INT 1Bh)\n"
        "  read COUNT       input request, prints the bytes   peek          non-destructive input\n"
        "  status           input status                      request CODE  any request, byte count 0\n"
        "  bios-cursor C R  move the BIOS cursor              video-mode N  set the video mode\n"
        "  page N           select the active page            bda-rows N    set the byte at 0040:0084\n"
        "  dump [PAGE]      the state as one line of JSON     !NAME         names the next case\n"
        "  binary NAME V..  a binary-mode command by name, values in units\n"
        "\n"
        "Expect lines print nothing when they hold. Columns and rows count from 0; PAGE defaults to\n"
        "the active page; ATTR is a byte such as 0x1E; in TEXT and CHAR a character stands for its\n"
        "CP437 byte and \\xNN for the byte NN.\n"
        "Expect lines, each the word expect and then one of:\n"
        "  cursor COL ROW [PAGE]                 the BIOS cursor\n"
        "  row ROW \"TEXT\" [PAGE]                 the row, trailing blanks removed\n"
        "  cell COL ROW \"CHAR\" ATTR [PAGE]       one cell\n"
        "  cells COL ROW W H \"CHAR\" ATTR [PAGE]  every cell of a W x H rectangle\n"
        "  attrs COL ROW W H ATTR [PAGE]         the attributes of a rectangle\n"
        "  state NAME VALUE                      a field of the dump, by its name\n"
        "  read BYTES                            an input request delivers BYTES\n"
        "  peek XX|busy                          non-destructive input answers XX\n"
        "  status done|busy                      input status\n"
        "  request CODE STATUS                   the request's status word\n"
        "\n"
        "An option that would do nothing in the run asked for is refused as a malformed command line:\n"
        "--font, --cell-width, --aspect and --scale are for png and html, --cursor for them and --rows\n"
        "auto, --blink for all but json (text only with --rows auto); --info and --script take none of\n"
        "the drawing options, and --script no FILE.\n"
        "\n"
        "Exit status: 0 done; 1 a file, font or output could not be read or written (a full disk,\n"
        "a closed pipe, a file-size limit), or memory ran out; 2 a malformed command line or script\n"
        "line; 3 a script read waited for a keystroke with none queued; 4 a script expectation did\n"
        "not hold (script:LINE: expected ... got ...).\n";
}

// --history: the ring is made at its full size, so it is bounded; a PNG of
// more rows than this would be taller than libpng writes.
constexpr size_t max_history_rows = 100000;

// --rows: 2 to 255, or auto. The BIOS data area keeps rows minus one, and a 0
// there reads as 25 rows: a screen of one row cannot be set up, so it is
// refused with the reason.
std::string check_rows(const std::string& value) {
    if (value == "1")
        return "a one-row screen cannot be shown (its rows byte, 0, reads as 25 rows); give 2 to 255";
    std::optional<uint8_t> rows;
    if (!host::parse_rows(value, rows)) return value + " is not a number of rows from 2 to 255, nor auto";
    return {};
}

// What --baud goes with, and what it does not: a stream played is a page, a
// recording or the terminal, and its screen cannot grow to fit a whole stream
// that has not been read yet.
std::optional<std::string> check_timed(const Options& o) {
    const bool timed_format = o.format->played != host::Played::never;
    if (o.format->played == host::Played::only && !o.baud)
        return "--format " + std::string(o.format->name) + " needs --baud BPS (the speed the stream is played at)";
    if (!o.play.empty() && !o.baud) return "--play needs --baud BPS (the speed the stream is played at)";
    if (o.baud && o.play.empty() && !timed_format)
        return "--baud plays the stream: give --format " + host::played_format_names() + ", or --play FILE";
    if (o.baud && !o.script.empty()) return "--baud plays a stream, not a script";
    if (o.baud && o.info) return "--baud plays a stream; --info shows records";
    if (o.baud && o.each) return "--baud plays one stream; --each draws files one by one";
    if (o.baud && !o.gallery.empty()) return "--baud plays one stream; --gallery draws a pack";
    if (o.baud && !o.rows) return "--rows auto needs the whole stream before the screen: give a number of rows with --baud";
    if (!o.play.empty() && (o.sample || !o.files.empty())) return "--play plays its FILE alone";
    return std::nullopt;
}

// --cols: 40 to 255, or auto.
std::string check_columns(const std::string& value) {
    std::optional<uint8_t> cols;
    if (!host::parse_columns(value, cols)) return value + " is not a number of columns from 40 to 255, nor auto";
    return {};
}

// Parses the command line into o. Returns the status to end the run with
// (help, version, usage errors), or nullopt to go on.
std::optional<int> parse_options(int argc, char** argv, Options& o) {
    CLI::App app{"condrv: the DOS console driver on a modeled PC. Feeds byte streams (ANSI art, captures,\n"
                 "command streams) to the driver and prints the screen they produce."};
    app.name("condrv");
    app.set_version_flag("--version", "condrv " SERKIT_VERSION);
    app.footer(help_footer());
    std::string blink_name = "blink";
    std::string rows_text = "25";
    app.add_option("--rows", rows_text,
                   "rows of the modeled screen (2 to 255), or auto: 255 rows (fewer past 124 columns) under "
                   "the rows that scrolled off, shown down to the last row written (json shows them all)")
        ->type_name("N|auto")
        ->check(CLI::Validator(check_rows, "", "rows"));
    std::string cols_text = std::to_string(default_columns);
    app.add_option("--cols", cols_text,
                   "columns of the modeled screen (40 to 255, default 80), or auto: the width the first FILE's "
                   "SAUCE record gives")
        ->type_name("N|auto")
        ->check(CLI::Validator(check_columns, "", "cols"));
    app.add_option("--history", o.history,
                   "rows kept as they scroll off the top, drawn above the screen with --rows auto and "
                   "listed by json (0 to 100000, default 10000)")
        ->type_name("ROWS")
        ->transform(host::whole_number("a number of rows", 0, max_history_rows));
    std::string format_name = o.format->name;
    std::vector<std::string> format_names;
    for (const host::OutputFormat& f : host::output_formats()) format_names.push_back(f.name);
    app.add_option("--format", format_name, host::output_formats_help())->check(CLI::IsMember(format_names));
    app.add_option("-o,--output", o.output, "write the picture to FILE instead of standard output")
        ->type_name("FILE");
    CLI::Option* script = app.add_option("--script", o.script, "run a scripted driver session from FILE")
                              ->type_name("FILE")
                              ->excludes("--format");
    app.add_flag("--sample", o.sample, "show the built-in sample stream");
    app.add_flag("--raw", o.raw, "feed every byte of each FILE, past an end-of-file byte (1Ah) too");
    app.add_option("--blink", blink_name,
                   "the blink bit: blink (SGR 5 in ansi, blinking in html; a picture shows it steady), steady, "
                   "or bright (a bright background, as in iCE colour art)")
        ->check(CLI::IsMember({"blink", "steady", "bright"}));
    std::string font_path, aspect_name;
    app.add_option("--font", font_path,
                   "console font for png and html (default: the font the art's SAUCE record names, else " +
                       std::string(host::default_font_path) + ")")
        ->type_name("FILE");
    app.add_option("--cell-width", o.look.cell_width,
                   "pixels a character cell is wide in png and html: 8, or 9 as the VGA draws text (the ninth "
                   "column repeats the eighth for C0h-DFh); default: the SAUCE record's letter spacing, else 8")
        ->type_name("8|9")
        ->check(CLI::Validator(
            [](const std::string& v) { return v == "8" || v == "9" ? std::string() : v + " is not 8 or 9"; }, "",
            "cell width"));
    app.add_option("--aspect", aspect_name,
                   "pixel shape of png and html: square, or dos (rows stretched 1.2 times, as a 4:3 screen showed "
                   "400 lines); default: the SAUCE record's aspect ratio, else square")
        ->check(CLI::IsMember({"square", "dos"}));
    const std::string scales = "1 to " + std::to_string(host::max_picture_scale);
    app.add_option("--scale", o.look.scale, "draw each pixel of png and html N x N (" + scales + ")")
        ->type_name("N")
        ->transform(host::whole_number("a scale", 1, host::max_picture_scale));
    app.add_flag("--cursor", o.cursor, "draw the cursor in png pictures and html pages, as an underline");
    CLI::Option* info =
        app.add_flag("--info", o.info, "print the SAUCE record (title, author, ...) of each FILE instead of a screen");
    app.add_option("--baud", o.baud,
                   "play the stream at BPS bits a second (300 to 115200, ten bits a byte): html becomes a page "
                   "that plays it, cast a recording of it; with --play, the speed it is played at")
        ->type_name("BPS")
        ->transform(host::whole_number("a number of bits a second", host::min_baud, host::max_baud));
    app.add_option("--play", o.play,
                   "play FILE in this terminal at the --baud speed (Space pauses, + and - change the speed, "
                   "q or Esc ends)")
        ->type_name("FILE")
        ->excludes("--format")
        ->excludes("--output")
        ->excludes("--info");
    app.add_flag("--each", o.each,
                 "draw every FILE on a fresh screen into its own file DIR/NAME.EXT of the format (-o DIR), "
                 "several at once")
        ->excludes("--script")
        ->excludes("--sample")
        ->excludes("--info");
    app.add_option("--gallery", o.gallery,
                   "draw every piece of an art pack (a ZIP file or a folder) as a PNG picture and a web page "
                   "into the folder -o DIR, with DIR/index.html of their thumbnails")
        ->type_name("PACK")
        ->excludes("--script")
        ->excludes("--sample")
        ->excludes("--info")
        ->excludes("--each")
        ->excludes("--format");
    app.add_option("-j,--jobs", o.jobs, "files --each draws at once (1 to 64; default: one a core)")
        ->type_name("N")
        ->transform(host::whole_number("a number of jobs", 1, 64));
    app.add_option("FILE", o.files, "byte streams to feed, in order (default: standard input)")->type_name("FILE");
    // An option that would change nothing in the run asked for is refused, as
    // a malformed line is: a script draws no screen and reads no FILE, --info
    // draws nothing at all, and the rules below say what each drawing option
    // is for.
    for (const char* name :
         {"--sample", "--raw", "--blink", "--font", "--cell-width", "--aspect", "--scale", "--cursor", "FILE"})
        script->excludes(name);
    for (const char* name : {"--format", "--sample", "--rows", "--blink", "--font", "--cell-width", "--aspect",
                             "--scale", "--cursor", "--raw", "--script"})
        info->excludes(name);
    if (std::optional<int> status = host::parse_command_line(app, argc, argv)) return status;
    o.blink = blink_name == "bright"   ? host::BlinkStyle::bright
              : blink_name == "steady" ? host::BlinkStyle::steady
                                       : host::BlinkStyle::blink;
    o.blink_given = app.count("--blink") != 0;
    o.format = host::find_output_format(format_name);
    if (app.count("--font")) o.look.font_path = font_path;
    if (app.count("--jobs") && !o.each) {
        fail("-j is for --each: give --each -o DIR FILE... (see condrv --help)");
        return exit_usage;
    }
    if (o.each && (o.output.empty() || o.output == "-" || o.files.empty())) {
        fail("--each draws named FILEs into a folder: give --each -o DIR FILE... (see condrv --help)");
        return exit_usage;
    }
    if (!o.gallery.empty() && (o.output.empty() || o.output == "-" || !o.files.empty())) {
        fail("--gallery draws an art pack into a folder: give --gallery PACK -o DIR (see condrv --help)");
        return exit_usage;
    }
    if (o.each && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
        fail("--each draws named FILEs; standard input (-) is not one (see condrv --help)");
        return exit_usage;
    }
    if (app.count("--aspect")) o.look.dos_aspect = aspect_name == "dos";
    host::parse_rows(rows_text, o.rows);
    host::parse_columns(cols_text, o.cols);
    if (!o.gallery.empty() && !app.count("--rows")) o.rows = std::nullopt;  // pieces as tall as they are
    if (!o.gallery.empty() && !app.count("--cols")) o.cols = std::nullopt;  // and as wide
    if (std::optional<std::string> problem = check_timed(o)) {
        fail(*problem);
        return exit_usage;
    }
    if (o.info || !o.script.empty()) return std::nullopt;
    // A gallery draws pictures and pages whatever --format says (it refuses --format).
    const bool picture = o.format->font || !o.gallery.empty(), json = o.format->whole_state;
    const bool rows_auto = !o.rows;  // the cursor's row and the blink bit's look decide where it cuts
    const std::string with = " does nothing with --format " + std::string(o.format->name);
    const std::string whole_state = with + ", which dumps the whole state";
    const std::string drawn = host::font_format_outputs();  // "png pictures and html pages"
    const struct {
        const char* option;
        bool does_nothing;
        std::string message;
    } rules[] = {
        {"--font", !picture, with + ": the font draws " + drawn + " only"},
        {"--cell-width", !picture, with + ": it shapes " + drawn + " only"},
        {"--aspect", !picture, with + ": it shapes " + drawn + " only"},
        {"--scale", !picture, with + ": it shapes " + drawn + " only"},
        {"--cursor", json, whole_state},
        {"--cursor", !picture && !rows_auto, with + " unless --rows auto: it draws the cursor in " + drawn},
        {"--blink", json, whole_state},
        {"--blink", !picture && !o.format->colours && !rows_auto,
         with + " unless --rows auto: " + o.format->name + " has no colours"},
        {"--raw", o.sample && o.files.empty(), " does nothing with --sample alone: no FILE or standard input is read"},
    };
    for (const auto& rule : rules) {
        if (!app.count(rule.option) || !rule.does_nothing) continue;
        fail(rule.option + rule.message + " (see condrv --help)");
        return exit_usage;
    }
    return std::nullopt;
}

// ---- output ----

// The temporary file of the output being written, removed if a signal ends the
// run. Only a signal handler reads it, which is why it lives outside every object.
std::array<char, 4096> pending_temporary{};
volatile std::sig_atomic_t temporary_pending = 0;
// The temporaries --each's workers are writing, removed the same way.
host::PendingTemporaries each_temporaries;

extern "C" void remove_temporary_and_end(int sig) {
    if (temporary_pending) ::unlink(pending_temporary.data());
    each_temporaries.remove_all();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Where -o leads: the file at the end of its symbolic links, and how it is
// written (see Output).
struct OutputTarget {
    std::string path;  // the file, as the links name it (the given path when there are none)
    bool replace = false;  // a regular file, or none yet: written through a temporary beside it
    int own_fd = -1;  // one of this program's descriptors (/dev/stdout, /dev/fd/N): written as it is
};

// Follows path's links to the file they lead to. 0, or the error (the file
// it stopped at in `target.path`).
int resolve_output(const std::string& path, OutputTarget& target) {
    std::string p = path;
    const std::string own_fds = "/proc/" + std::to_string(::getpid()) + "/fd";
    for (int links = 0;; ++links) {
        target.path = p;
        if (links > 40) return ELOOP;
        size_t slash = p.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
        std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
        std::array<char, PATH_MAX> real{};
        if (!::realpath(dir.c_str(), real.data())) return errno;
        if ((real.data() == own_fds || std::string_view(real.data()) == "/proc/self/fd") && !base.empty() &&
            base.find_first_not_of("0123456789") == std::string::npos) {
            if (base.size() > 9) return EBADF;  // no descriptor has such a number
            target.own_fd = std::atoi(base.c_str());
            return 0;
        }
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            target.replace = true;  // a new file
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.replace = S_ISREG(st.st_mode);
            return 0;
        }
        std::array<char, PATH_MAX> to{};
        ssize_t n = ::readlink(p.c_str(), to.data(), to.size() - 1);
        if (n < 0) return errno;
        std::string next(to.data(), static_cast<size_t>(n));
        p = next.starts_with('/') || slash == std::string::npos ? next : dir + "/" + next;
    }
}

// Where the result goes: standard output, or the file given with -o, at the
// end of its symbolic links (the links stay as they are). A regular (or new)
// file is written through a temporary beside it, made with mkstemp, that
// takes the file's mode (and owner, where that may be given) and replaces it
// only when everything has been written, so a failed run leaves the file as
// it was and no temporary behind. Anything else is written directly:
// replacing a device or a pipe would destroy it, and one of the program's
// own descriptors (-o /dev/stdout) is written as the caller set it up, in
// append mode if it is. A failure names the file the links lead to.
class Output {
public:
    explicit Output(std::string path) : path_(std::move(path)) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { discard(); }

    // Opens the file (or takes standard output); prints the failure.
    bool open() {
        if (path_.empty() || path_ == "-") return attach(STDOUT_FILENO, "standard output");
        OutputTarget target;
        if (int error = resolve_output(path_, target)) return failed(target.path, error);
        if (target.own_fd >= 0) {
            own_.reset(::fcntl(target.own_fd, F_DUPFD_CLOEXEC, 0));
        } else if (!target.replace) {
            own_.reset(::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
        } else {
            own_ = make_temporary(target.path);
            if (own_.valid()) replaced_ = target.path;
        }
        if (!own_.valid()) return failed(target.path, errno);
        return attach(own_.get(), target.path);
    }
    std::ostream& stream() { return stream_; }

    // Sends what is buffered, closes the file and puts it in place; prints the failure.
    bool finish() {
        stream_.flush();
        int error = writer_ ? writer_->error() : 0;
        if (const int closed = own_.close(); closed && !error) error = closed;
        if (!error && !temporary_.empty() && std::rename(temporary_.c_str(), replaced_.c_str()) != 0) error = errno;
        if (error) {
            fail("cannot write " + name_ + ": " + std::strerror(error));
            discard();
            return false;
        }
        temporary_.clear();
        clear_temporary();
        return true;
    }

private:
    static bool failed(const std::string& name, int error) {
        fail("cannot write " + name + ": " + std::strerror(error));
        return false;
    }
    // A temporary with a name no one can guess beside file, with its mode and
    // owner (a new file's: what the umask leaves of 0666), noted for the
    // signal handler before a signal can end the run. None with errno set.
    host::UniqueFd make_temporary(const std::string& file) {
        std::string name = file + ".XXXXXX.tmp";
        sigset_t ending, before;
        sigemptyset(&ending);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, sig);
        ::sigprocmask(SIG_BLOCK, &ending, &before);
        host::UniqueFd made(::mkostemps(name.data(), 4, O_CLOEXEC));
        int error = errno;
        if (made.valid()) {
            temporary_ = name;
            mark_temporary(name);
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        if (!made.valid()) {
            errno = error;
            return made;
        }
        const int fd = made.get();
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
                // Not ours to give: the file becomes the writer's, as any new file would.
            }
            ::fchmod(fd, st.st_mode & 07777);
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        return made;
    }
    bool attach(int fd, std::string name) {
        name_ = std::move(name);
        writer_.emplace(fd);
        stream_.rdbuf(&*writer_);
        return true;
    }
    void discard() {
        own_.reset();
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
        clear_temporary();
    }
    static void mark_temporary(const std::string& path) {
        if (path.size() >= pending_temporary.size()) return;
        std::memcpy(pending_temporary.data(), path.c_str(), path.size() + 1);
        temporary_pending = 1;
    }
    static void clear_temporary() { temporary_pending = 0; }

    std::string path_, name_, temporary_;
    std::string replaced_;  // the file the temporary replaces
    host::UniqueFd own_;  // the descriptor opened for the output; none for standard output
    std::optional<host::FdWriter> writer_;
    std::ostream stream_{nullptr};
};

// ---- input ----

// Opens a FILE ("-": standard input) for reading; a directory is refused here
// rather than failing half-way through. Standard input is read through a
// duplicate of its descriptor (the same file and offset), so every FILE is
// closed alike. Returns the descriptor, or none with the message printed.
host::UniqueFd open_input(const std::string& path) {
    host::UniqueFd fd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        // Standard input closed is a read that fails, as it would be read.
        fail((path == "-" ? "cannot read " : "cannot open ") + display_name(path) + ": " + std::strerror(errno));
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail("cannot read " + display_name(path) + ": " + std::strerror(EISDIR));
        return host::UniqueFd();
    }
    return fd;
}

void feed(host::Session& s, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); i += write_chunk)
        s.write(bytes.subspan(i, std::min(write_chunk, bytes.size() - i)));
}

// What the FILEs said of themselves in their SAUCE records.
struct ArtNotes {
    bool bright_backgrounds = false;  // a record's iCE flag asks for them
    std::string title;                // the first record's title
    host::LookNotes look;             // font, letter spacing and aspect ratio the records ask for
    std::vector<std::string> notes;   // what was left out of the screen
};

// Shows an image file of cells (its kind chosen by its record or its name) on
// the screen. Prints the failure.
bool show_image_file(host::Session& s, int fd, const std::string& path, host::ImageKind kind,
                     const host::SauceInfo& sauce, ArtNotes& notes) {
    host::CellImage image;
    std::string error;
    if (!host::read_image_file(fd, display_name(path), kind, sauce, image, error)) {
        fail(error);
        return false;
    }
    host::show_image(s.machine(), s.machine().active_page(), image, display_name(path), notes.notes);
    notes.bright_backgrounds |= image.bright_backgrounds;
    if (!notes.look.file_font && image.font) notes.look.file_font = std::move(image.font);
    if (!notes.look.palette && image.palette) notes.look.palette = image.palette;
    return true;
}

// Feeds a FILE to the driver as it is read (up to its end-of-file byte and
// never into its SAUCE record, unless raw) and takes note of its record.
// Prints the failure; a malformed record is reported and otherwise ignored.
// The bytes go to `to`; an image of cells is put on the session's screen at once.
// given_fd, when not -1, is the FILE already open (read from its start, and left open).
bool feed_file(host::Session& s, const host::ByteSink& to, const std::string& path, bool raw, ArtNotes& notes,
               int given_fd = -1) {
    host::UniqueFd own;
    if (given_fd < 0) own = open_input(path);
    const int fd = given_fd >= 0 ? given_fd : own.get();
    if (fd < 0) return false;
    host::SauceInfo sauce;
    int error = 0;
    // A regular file may be an image of cells: its record (read from where it lies) or its name says so.
    struct stat st {};
    host::ImageKind kind = host::ImageKind::none;
    if (!raw && path != "-" && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (!host::read_sauce_of(fd, sauce, error)) {
            fail("cannot read " + display_name(path) + ": " + std::strerror(error));
            return false;
        }
        kind = host::image_kind(path, sauce);
    }
    bool ok = true;
    if (kind != host::ImageKind::none) {
        if (!show_image_file(s, fd, path, kind, sauce, notes)) return false;
    } else {
        ok = host::read_art(fd, raw, to, sauce, error);  // may throw PlayStopped: own closes the file
    }
    if (!ok) {
        fail("cannot read " + display_name(path) + ": " + std::strerror(error));
        return false;
    }
    if (sauce.status == host::SauceStatus::malformed)
        fail(display_name(path) + ": SAUCE record ignored: " + sauce.problem);
    if (sauce.status == host::SauceStatus::ok) {
        notes.bright_backgrounds |= host::sauce_bright_backgrounds(sauce.record);
        if (notes.title.empty()) notes.title = sauce.record.title;
        notes.look.take(sauce.record, display_name(path));
    }
    return true;
}

// ---- the screen's size ----

// --cols auto: the width the first FILE's SAUCE record gives, brought into
// 40 to 255; 80 when none gives one. Only regular files are looked at, since
// a pipe cannot be read twice.
// An image file of cells gives its own width (its header's, or for BinaryText
// its record's, else 160). given_fd, when not -1, is the only FILE, already open.
uint8_t columns_from_records(const std::vector<std::string>& files, int given_fd = -1) {
    for (const std::string& f : files) {
        if (f == "-") continue;
        host::UniqueFd own;
        if (given_fd < 0) own.reset(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
        const int fd = given_fd >= 0 ? given_fd : own.get();
        if (fd < 0) continue;  // said when the file is fed
        struct stat st {};
        host::SauceInfo sauce;
        int error = 0;
        const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && host::read_sauce_of(fd, sauce, error);
        unsigned w = 0;
        if (read && host::image_kind(f, sauce) != host::ImageKind::none) {
            std::array<uint8_t, 12> head{};
            ssize_t n = ::pread(fd, head.data(), head.size(), 0);
            w = host::image_columns(host::image_kind(f, sauce), std::span(head.data(), n > 0 ? size_t(n) : 0), sauce);
        } else if (read && sauce.status == host::SauceStatus::ok) {
            w = host::sauce_columns(sauce.record);
        }
        if (w) return static_cast<uint8_t>(std::clamp<unsigned>(w, pc::min_text_columns, pc::max_text_columns));
    }
    return default_columns;
}

// The adapter's rows and columns from --rows and --cols; false with the
// reason printed when a page of that size cannot be addressed.
bool screen_size(const Options& o, host::SessionOptions& session, int given_fd = -1) {
    const uint8_t cols = o.cols ? *o.cols : columns_from_records(o.files, given_fd);
    const uint8_t most = host::max_rows_at(cols);
    if (o.rows && *o.rows > most) {
        fail("--rows " + std::to_string(*o.rows) + " with --cols " + std::to_string(cols) +
             ": a page of that many cells does not fit its 64 KiB segment; give at most " + std::to_string(most) +
             " rows at that width (see condrv --help)");
        return false;
    }
    session.rows = o.rows.value_or(most);
    session.machine.text_columns = cols;
    return true;
}

// ---- the two ways to run ----

// Runs a script, its output written as it comes. Statuses as run_script's, or
// exit_failure when the script cannot be read or the output cannot be written.
int run_script_file(const Options& o, const host::SessionOptions& session) {
    const host::UniqueFd fd = open_input(o.script);
    if (!fd.valid()) return exit_failure;
    host::FdReader reader(fd.get());
    std::istream in(&reader);
    Output out(o.output);
    if (!out.open()) return exit_failure;
    int status = host::run_script(in, out.stream(), std::cerr, session);
    if (status != host::script_output_failed && reader.error()) {
        fail("cannot read " + display_name(o.script) + ": " + std::strerror(reader.error()));
        return exit_failure;  // the output is discarded with out
    }
    if (!out.finish()) return exit_failure;
    return status;
}

// --info: the SAUCE record of each FILE (standard input when none is named), or
// why there is none; a FILE that cannot be read gets its error line, the
// others their answers all the same, and the status is then exit_failure.
int show_info(Options o) {
    if (o.files.empty()) o.files.push_back("-");
    Output out(o.output);
    if (!out.open()) return exit_failure;
    bool all_read = true;
    for (const std::string& f : o.files) {
        const host::UniqueFd fd = open_input(f);
        if (!fd.valid()) {
            all_read = false;
            continue;
        }
        host::SauceInfo sauce;
        int error = 0;
        bool ok = host::read_sauce_of(fd.get(), sauce, error);
        if (!ok) {
            fail("cannot read " + display_name(f) + ": " + std::strerror(error));
            all_read = false;
            continue;
        }
        out.stream() << host::describe_sauce(sauce, display_name(f));
    }
    return out.finish() && all_read ? exit_ok : exit_failure;
}

// What the records say of the drawing, where the command line does not:
// bright backgrounds for art whose record asks for them unless --blink is
// given, and for a format drawn with a font its font, cell width and aspect.
// False with the reason printed when the font cannot be read.
bool take_records(Options& o, const ArtNotes& notes, std::optional<host::ArtLook>& look) {
    if (notes.bright_backgrounds && !o.blink_given) o.blink = host::BlinkStyle::bright;
    if (!o.format->font) return true;
    std::string error;
    look = host::choose_look(o.look, notes.look, error);
    if (!look) {
        fail(error);
        return false;
    }
    for (const std::string& n : look->notes) fail("note: " + n);
    return true;
}

// How the screen is drawn: the blink bit and the cursor as the options (and
// records) say, and for a format drawn with a font the look chosen for it.
host::Drawing drawing_of(const Options& o, const host::ArtLook* look, std::string title) {
    host::Drawing d;
    d.look.blink = o.blink;
    d.look.cursor = o.cursor;
    if (look) {
        d.font = &look->font;
        d.look.dos_aspect = look->dos_aspect;
        d.look.scale = look->scale;
        d.look.palette = look->palette;
    }
    d.title = std::move(title);
    return d;
}

// The page's title: the first record's, else what was shown.
std::string page_title(const Options& o, const ArtNotes& notes) {
    return !notes.title.empty()     ? notes.title
           : o.sample               ? std::string("condrv sample")
           : o.files.front() == "-" ? std::string("condrv")
                                    : o.files.front();
}

// Feeds the sample and the FILEs (or standard input) to a fresh screen and
// draws it; the status to end the run with when it fails (the reason printed).
int draw_screen(Options o, const host::SessionOptions& session_options, std::string& picture, int given_fd = -1) {
    // A font given on the command line is read first, so a bad one fails before any input is read.
    std::string error;
    if (o.format->font && o.look.font_path && !host::load_psf(*o.look.font_path, error)) {
        fail(error);
        return exit_failure;
    }

    host::Session session(session_options);
    if (o.sample) {
        std::string_view s = host::sample_stream();
        feed(session, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }
    if (o.files.empty() && !o.sample) o.files.push_back("-");
    ArtNotes notes;
    for (const std::string& f : o.files)
        if (!feed_file(session, [&](std::span<const uint8_t> bytes) { feed(session, bytes); }, f, o.raw, notes,
                       given_fd))
            return exit_failure;

    std::optional<host::ArtLook> look;
    if (!take_records(o, notes, look)) return exit_failure;
    for (const std::string& n : notes.notes) fail("note: " + n);
    const pc::Machine& m = session.machine();
    const host::Drawing drawing = drawing_of(o, look ? &*look : nullptr, page_title(o, notes));
    // --rows auto cuts where the picture, as it is drawn, shows nothing more.
    const size_t rows =
        o.rows ? m.display_rows() : session.history().size() + host::written_rows(m, m.active_page(), drawing.look);
    // Rows the history had no room for are said, once: the picture does not start at the stream's top.
    if ((!o.rows || o.format->whole_state) && session.history().dropped() != 0)
        fail("note: " + std::to_string(session.history().kept()) + " rows scrolled off the top; the first " +
             std::to_string(session.history().dropped()) + " are dropped (--history " +
             std::to_string(o.history) + " keeps the last " + std::to_string(o.history) + ")");
    const host::FinalScreen screen{session, m.active_page(), o.rows ? nullptr : &session.history(), rows};
    if (!o.format->draw(screen, drawing, picture, error)) {
        fail(error);
        return exit_failure;
    }
    return exit_ok;
}

// Draws the screen of the sample and the FILEs and writes it.
int show_screen(const Options& o, const host::SessionOptions& session_options) {
    if (o.format->not_for_terminal && (o.output.empty() || o.output == "-") && ::isatty(STDOUT_FILENO)) {
        fail(std::string(o.format->not_for_terminal) +
             " is not for the terminal: give -o FILE, or redirect standard output");
        return exit_usage;
    }
    std::string picture;
    if (int status = draw_screen(o, session_options, picture); status != exit_ok) return status;
    Output out(o.output);
    if (!out.open()) return exit_failure;
    out.stream() << picture;
    return out.finish() ? exit_ok : exit_failure;
}

// ---- a stream played at a line speed ----

// Thrown from a byte sink to stop reading once the play has ended.
struct PlayStopped {};

// The records of the FILEs that are regular files, read before their bytes:
// a page's title and colours are needed before its first frame. The records
// of pipes come with their end, too late for that.
ArtNotes notes_ahead(const std::vector<std::string>& files) {
    ArtNotes notes;
    for (const std::string& f : files) {
        if (f == "-") continue;
        const host::UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) continue;  // said when it is fed
        struct stat st {};
        host::SauceInfo sauce;
        int error = 0;
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && host::read_sauce_of(fd.get(), sauce, error) &&
            sauce.status == host::SauceStatus::ok) {
            notes.bright_backgrounds |= host::sauce_bright_backgrounds(sauce.record);
            if (notes.title.empty()) notes.title = sauce.record.title;
            notes.look.take(sauce.record, f);
        }
    }
    return notes;
}

// Feeds the sample and the FILEs to frames; false with the message printed
// when a FILE cannot be read. A sink that stops the frames ends the reading.
bool feed_timed(const Options& o, host::Session& session, host::TimedFrames& frames) {
    auto to = [&](std::span<const uint8_t> bytes) {
        if (!frames.feed(bytes)) throw PlayStopped{};
    };
    ArtNotes notes;
    try {
        if (o.sample) {
            std::string_view s = host::sample_stream();
            to(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        }
        for (const std::string& f : o.files)
            if (!feed_file(session, to, f, o.raw, notes)) return false;
        frames.finish();
    } catch (const PlayStopped&) {
    }
    for (const std::string& n : notes.notes) fail("note: " + n);
    return true;
}

// --baud with --format html or cast: the page or the recording, written as the frames are made.
int show_timed(Options o, const host::SessionOptions& session_options) {
    if (o.files.empty() && !o.sample) o.files.push_back("-");
    const ArtNotes notes = notes_ahead(o.files);
    std::optional<host::ArtLook> look;
    if (!take_records(o, notes, look)) return exit_failure;
    Output out(o.output);
    if (!out.open()) return exit_failure;
    host::Session session(session_options);
    const std::unique_ptr<host::PlayedStream> played = o.format->play(
        out.stream(), drawing_of(o, look ? &*look : nullptr, page_title(o, notes)), std::time(nullptr));
    host::TimedFrames frames(session, o.baud, [&](const host::TimedFrame& f) { return played->frame(f); });
    if (!feed_timed(o, session, frames)) return exit_failure;
    if (!frames.stopped()) played->finish(session.machine());
    return out.finish() ? exit_ok : exit_failure;  // a failed write stopped the frames and is reported here
}

// --play FILE: the stream in the user's terminal.
int play_in_terminal(Options o, const host::SessionOptions& session_options) {
    if (!open_input(o.play).valid()) return exit_failure;  // refused before the terminal is taken over
    host::Session session(session_options);
    host::TerminalPlayer player(STDIN_FILENO, STDOUT_FILENO);
    std::string error;
    if (!player.start(error)) {
        fail("--play: " + error);
        return exit_usage;
    }
    host::TimedFrames frames(session, o.baud, [&](const host::TimedFrame& f) { return player.frame(f); });
    bool ok = feed_timed(o, session, frames);
    if (ok && !frames.stopped()) player.wait_for_end();
    error = player.finish();
    if (!error.empty()) {
        fail(error);
        return exit_failure;
    }
    return ok ? exit_ok : exit_failure;
}

// --each: every FILE on a fresh screen into its own file in the folder -o names.
int draw_each(const Options& o, const host::SessionOptions& session_options) {
    host::EachOptions each;
    each.dir = o.output;
    each.extension = o.format->extension;
    each.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    each.progress = ::isatty(STDERR_FILENO);
    auto draw = [&](const std::string& file, std::string& picture, std::vector<std::string>& lines) {
        Options one = o;
        one.files = {file};
        collected_lines = &lines;
        int status = exit_failure;
        // --cols auto: each file at the width its own record gives.
        host::SessionOptions file_session = session_options;
        if (!o.cols && !screen_size(one, file_session)) {
            collected_lines = nullptr;
            return false;
        }
        try {
            status = draw_screen(one, file_session, picture);
        } catch (const std::bad_alloc&) {
            fail(file + ": out of memory");
        }
        collected_lines = nullptr;
        return status == exit_ok;
    };
    const int failed = host::run_each(o.files, each, draw, each_temporaries);
    return failed == 0 ? exit_ok : exit_failure;
}

// --gallery: every piece of an art pack, a picture and a page each, and an index of them.
int draw_gallery(const Options& o, const host::SessionOptions& session_options) {
    host::GalleryOptions gallery;
    gallery.pack = o.gallery;
    gallery.dir = o.output;
    gallery.progress = ::isatty(STDERR_FILENO);
    auto draw = [&](int fd, const std::string& name, const host::OutputFormat& format, std::string& picture,
                    std::vector<std::string>& lines) {
        Options one = o;
        one.files = {name};
        one.format = &format;
        collected_lines = &lines;
        host::SessionOptions own = session_options;  // --cols auto: each piece's own width
        int status = o.cols || screen_size(one, own, fd) ? draw_screen(one, own, picture, fd) : exit_usage;
        collected_lines = nullptr;
        return status == exit_ok;
    };
    return host::make_gallery(gallery, draw, each_temporaries);
}

// A write to a closed pipe or past the file-size limit fails with EPIPE or
// EFBIG and is reported like any failed write, instead of killing the
// program with no word; a signal that ends the run removes the temporary.
void set_up_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // left ignored, as asked
        struct sigaction sa {};
        sa.sa_handler = remove_temporary_and_end;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::EndingSignals::set_program_name("condrv");
    set_up_signals();
    try {
        Options o;
        if (std::optional<int> status = parse_options(argc, argv, o)) return *status;
        if (o.info) return show_info(o);
        host::SessionOptions session;
        if (!o.play.empty()) o.files = {o.play};
        if (!screen_size(o, session)) return exit_usage;
        session.history_rows = o.history;
        if (!o.play.empty()) return play_in_terminal(o, session);
        if (o.baud) return show_timed(o, session);
        if (o.each) return draw_each(o, session);
        if (!o.gallery.empty()) return draw_gallery(o, session);
        return o.script.empty() ? show_screen(o, session) : run_script_file(o, session);
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return exit_failure;
}
