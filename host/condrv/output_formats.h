// condrv's output formats, each in one row: its name on the command line,
// the extension of its files, what it is drawn with, which options it takes
// and the code that draws it. The command line, --each, --gallery and the
// stream players ask the row; nothing else knows a format by its name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "host/base/session.h"
#include "host/condrv/stream/timed_frames.h"
#include "host/render/picture_look.h"
#include "host/render/psf_font.h"

namespace host {

enum class Format : uint8_t { text, ansi, json, png, html, cast };

// How a format goes with --baud (a stream played at a line speed).
enum class Played : uint8_t {
    never,  // the final screen only
    also,   // the final screen, or with --baud the stream played
    only,   // with --baud only
};

// How the screen is drawn, whatever the format.
struct Drawing {
    const PsfFont* font = nullptr;  // the glyphs of the formats drawn with a font
    PictureLook look;               // text and ansi take its blink bit
    std::string title;              // of a page
};

// What the final screen's picture shows: the session's page, under the history's rows
// when there is one, cut after its first `rows` rows (json: the whole state).
struct FinalScreen {
    const Session& session;
    uint8_t page = 0;
    const pc::ScrollHistory* history = nullptr;  // rows above the page (--rows auto)
    size_t rows = 0;
};

// A stream played at a line speed, written as its frames are made.
class PlayedStream {
public:
    virtual ~PlayedStream() = default;
    // One frame; false when the output has failed.
    virtual bool frame(const TimedFrame& f) = 0;
    // The stream has ended: what comes after its last frame (m: the machine after it).
    virtual void finish(const pc::Machine& m) { (void)m; }
};

struct OutputFormat {
    Format id;
    const char* name;       // --format NAME
    const char* extension;  // of the files --each writes
    const char* about;      // said of it in --help after its name, or nothing
    const char* what;       // drawn with a font: what it makes, as messages say ("png pictures"); else nothing
    // Drawn in the pixels of a console font: it takes --font, --cell-width,
    // --aspect and --scale, and draws the cursor.
    bool font;
    // The driver's whole state: the cursor and the blink bit change nothing,
    // and the history is listed whatever --rows says.
    bool whole_state;
    bool colours;  // shows the attributes' colours (--blink shows in it)
    const char* not_for_terminal;  // what it is, when its bytes are not for a terminal; else nothing
    Played played;
    // The final screen; false with error set when it cannot be made.
    bool (*draw)(const FinalScreen& screen, const Drawing& drawing, std::string& picture, std::string& error);
    // The stream played (Played::also and only): written to out as it is
    // played; start is the recording's start, in seconds since 1970.
    std::unique_ptr<PlayedStream> (*play)(std::ostream& out, const Drawing& drawing, long long start);
};

// Every format, in the order --help lists them.
const std::array<OutputFormat, 6>& output_formats();
const OutputFormat& output_format(Format id);
// The format called name, or nothing.
const OutputFormat* find_output_format(std::string_view name);

// What --help says of --format: every format, those of --baud only last.
std::string output_formats_help();
// The names of the formats that play a stream, joined as a sentence says them ("html or cast").
std::string played_format_names();
// The extensions of the files --each writes, joined with ", ".
std::string each_extensions();
// What the formats drawn with a font make, joined as a sentence says them ("png pictures and html pages").
std::string font_format_outputs();

}  // namespace host
