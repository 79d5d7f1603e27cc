/*
 * Ties each format id to its names, its option flags and the functions that produce it, in one
 * constant table. A caller takes a row by id or by name, then calls draw to get the final screen
 * as a string, or play to get a PlayedStream that takes frames one by one and is finished at the
 * end. The functions after the lookups build help and message text by walking the table in order,
 * so a changed row shows there by itself.
 */
#include "host/condrv/output_formats.h"

#include <vector>

#include "host/condrv/render.h"
#include "host/condrv/stream/stream_cast.h"
#include "host/condrv/stream/stream_page.h"
#include "host/condrv/written_rows.h"
#include "host/render/html_render.h"
#include "host/render/png_render.h"

namespace host {
namespace {

bool draw_text(const FinalScreen& s, const Drawing&, std::string& picture, std::string&) {
    // The page is rendered whole, with the history's rows on top, and then cut, so those rows
    // count towards s.rows.
    picture = first_lines(render_text(s.session.machine(), s.page, s.history), static_cast<unsigned>(s.rows));
    return true;
}

bool draw_ansi(const FinalScreen& s, const Drawing& d, std::string& picture, std::string&) {
    picture =
        first_lines(render_ansi(s.session.machine(), s.page, d.look.blink, s.history), static_cast<unsigned>(s.rows));
    return true;
}

bool draw_json(const FinalScreen& s, const Drawing&, std::string& picture, std::string&) {
    // Takes the session's own history, not s.history, and leaves s.rows unused. The newline is
    // added because render_json ends without one.
    picture = render_json(s.session, s.page, &s.session.history()) + "\n";
    return true;
}

bool draw_png(const FinalScreen& s, const Drawing& d, std::string& picture, std::string& error) {
    // The font is dereferenced, so d.font must be set. The renderer's own result and error go
    // straight back to the caller.
    const PngOptions options{d.look, static_cast<unsigned>(s.rows), s.history};
    return render_png(s.session.machine(), s.page, *d.font, options, picture, error);
}

bool draw_html(const FinalScreen& s, const Drawing& d, std::string& picture, std::string&) {
    const HtmlOptions options{d.look, static_cast<unsigned>(s.rows), d.title, s.history};
    picture = render_html(s.session.machine(), s.page, *d.font, options);
    return true;
}

// A cast has no final screen of its own: --baud is asked for before anything is drawn.
bool draw_nothing(const FinalScreen&, const Drawing&, std::string&, std::string& error) {
    // Failing with a message keeps draw non-null in the whole table, so it can be called
    // unchecked.
    error = "this format needs --baud";
    return false;
}

class PlayedPage : public PlayedStream {
public:
    // A played page has no FinalScreen to take rows or history from, hence 0 and nullptr.
    PlayedPage(std::ostream& out, const Drawing& d) : page_(out, *d.font, HtmlOptions{d.look, 0, d.title, nullptr}) {}
    bool frame(const TimedFrame& f) override { return page_.frame(f); }
    void finish(const pc::Machine& m) override { page_.finish(m); }

private:
    StreamPage page_;
};

// Leaves finish to the base class, which does nothing, so the machine's end state adds nothing to
// a cast.
class PlayedCast : public PlayedStream {
public:
    PlayedCast(std::ostream& out, long long start) : cast_(out, start) {}
    bool frame(const TimedFrame& f) override { return cast_.frame(f); }

private:
    StreamCast cast_;
};

std::unique_ptr<PlayedStream> play_page(std::ostream& out, const Drawing& d, long long) {
    return std::make_unique<PlayedPage>(out, d);
}

std::unique_ptr<PlayedStream> play_cast(std::ostream& out, const Drawing&, long long start) {
    return std::make_unique<PlayedCast>(out, start);
}

// name, extension, about, what, font, whole_state, colours, not_for_terminal, played, draw, play
constexpr std::array<OutputFormat, 6> formats = {{
    {Format::text, "text", "txt", nullptr, nullptr, false, false, false, nullptr, Played::never, draw_text, nullptr},
    {Format::ansi, "ansi", "ans", nullptr, nullptr, false, false, true, nullptr, Played::never, draw_ansi, nullptr},
    {Format::json, "json", "json", nullptr, nullptr, false, true, true, nullptr, Played::never, draw_json, nullptr},
    {Format::png, "png", "png", nullptr, "png pictures", true, false, true, "a PNG picture", Played::never, draw_png,
     nullptr},
    {Format::html, "html", "html", "a self-contained web page", "html pages", true, false, true, nullptr,
     Played::also, draw_html, play_page},
    {Format::cast, "cast", "cast", "an asciicast v2 recording", nullptr, false, false, true, nullptr, Played::only,
     draw_nothing, play_cast},
}};

// Every row in the place of its id, so output_format can index the table.
constexpr bool rows_in_order() {
    for (size_t i = 0; i < formats.size(); ++i)
        if (static_cast<size_t>(formats[i].id) != i) return false;
    return true;
}
// Stops the build when a row is out of place. If the array grew to 7 without a new row, the
// zero-filled last one would have id 0 at index 6 and fail here.
static_assert(rows_in_order());

// Items joined with ", ", the last with `last` ("a, b or c" when last is " or ").
std::string joined(const std::vector<std::string>& items, const char* last) {
    std::string s;
    // The first item is tested before the last, so a single item gets no separator and two get
    // just `last`; no items give an empty string.
    for (size_t i = 0; i < items.size(); ++i) s += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return s;
}

}  // namespace

const std::array<OutputFormat, 6>& output_formats() { return formats; }

// There is no range check, so id must be one of the enumerators.
const OutputFormat& output_format(Format id) { return formats[static_cast<size_t>(id)]; }

const OutputFormat* find_output_format(std::string_view name) {
    for (const OutputFormat& f : formats)
        if (name == f.name) return &f;
    return nullptr;
}

std::string output_formats_help() {
    std::vector<std::string> always, with_baud;
    for (const OutputFormat& f : formats) {
        std::string item = f.name;
        if (f.about) item += std::string(" (") + f.about + ")";
        (f.played == Played::only ? with_baud : always).push_back(item);
    }
    // Both separators are ", " here since the "or" comes with the --baud part: "text, ansi, json,
    // png, html (a self-contained web page) or, with --baud, cast (an asciicast v2 recording)".
    std::string s = joined(always, ", ");
    if (!with_baud.empty()) s += " or, with --baud, " + joined(with_baud, " or ");
    return s;
}

std::string played_format_names() {
    std::vector<std::string> names;
    for (const OutputFormat& f : formats)
        if (f.played != Played::never) names.push_back(f.name);
    return joined(names, " or ");
}

std::string font_format_outputs() {
    std::vector<std::string> outputs;
    // A row with font set must also have what, as a std::string is built from it.
    for (const OutputFormat& f : formats)
        if (f.font) outputs.push_back(f.what);
    return joined(outputs, " and ");
}

std::string each_extensions() {
    std::vector<std::string> extensions;
    // Formats without a final screen are left out, which gives "txt, ans, json, png, html".
    for (const OutputFormat& f : formats)
        if (f.played != Played::only) extensions.push_back(f.extension);
    return joined(extensions, ", ");
}

}  // namespace host
