// The modeled screen as a web page: one self-contained HTML file whose text
// is the screen's characters (selectable, copied as their Unicode
// equivalents), each cell in its colours, drawn with the console font made
// into a web font inside the page, so that the page shows exactly the pixels
// of the PNG picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/psf_font.h"
#include "host/screen_colours.h"
#include "pc/machine.h"

namespace host {

struct HtmlOptions {
    BlinkStyle blink = BlinkStyle::blink;  // blink: the characters blink in the page
    bool cursor = false;                   // show the page's cursor as the adapter's blinking underline
    unsigned rows = 0;                     // rows shown from the top; 0: every displayed row
    std::string title;                     // of the page (shown by the browser); control bytes and
                                           // what is not UTF-8 shown as \xNN, as messages show them
    bool dos_aspect = false;               // rows stretched as a 4:3 screen showed 400 lines (heights x1.2)
    unsigned scale = 1;                    // each glyph pixel scale x scale CSS pixels (1 to 4)
    std::array<Rgb, 16> palette = pc_palette;  // the colours of the attributes' sixteen
};

// The page for the displayed rows of a page of the screen (or the first options.rows).
std::string render_html(const pc::Machine& m, uint8_t page, const PsfFont& font, const HtmlOptions& options);

// The parts of a page, for pages that change as a stream plays (stream_page.h).
// The colour pairs (and blink) a page's rows use, by the key of each: (blink << 8) | (fg << 4) | bg.
using HtmlStyles = std::array<bool, 512>;
// One row of the screen as the page's text has it (no newline); marks the pairs it uses.
std::string html_row(const pc::Machine& m, uint8_t page, unsigned row, BlinkStyle blink, HtmlStyles& used);
// A cell's size in CSS pixels, and the scale of its glyph pixels.
struct HtmlCell {
    unsigned width, height, scale;
};
HtmlCell html_cell(const PsfFont& font, const HtmlOptions& options);
// The font, the page's background and a screen of cols x rows cells.
std::string html_screen_css(const PsfFont& font, unsigned cols, unsigned rows, const HtmlOptions& options);
// The classes of the pairs used, and the blinking of those that blink.
std::string html_colour_css(const HtmlStyles& used, const HtmlOptions& options);
// The cursor's colour (the foreground of its cell) as CSS.
std::string html_cursor_colour(const pc::Machine& m, uint8_t page, const HtmlOptions& options);
// The script that blinks the blinking cells and the cursor, standing still for reduced motion.
std::string html_blink_script();
// Text made safe to put in a page.
std::string html_escaped(const std::string& text);

}  // namespace host
