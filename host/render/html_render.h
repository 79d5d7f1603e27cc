// The modeled screen as a web page: one self-contained HTML file whose text
// is the screen's characters (selectable, copied as their Unicode
// equivalents), each cell in its colours, drawn with the console font made
// into a web font inside the page, so that the page shows exactly the pixels
// of the PNG picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/render/picture_look.h"
#include "host/render/psf_font.h"
#include "host/render/screen_colours.h"
#include "host/render/shown_cells.h"
#include "pc/machine.h"
#include "pc/scroll_history.h"

namespace host {

struct HtmlOptions {
    PictureLook look;                      // blink: the characters blink in the page, as the cursor does
    unsigned rows = 0;                     // rows shown from the top; 0: every displayed row
    std::string title;                     // of the page (shown by the browser); control bytes and
                                           // what is not UTF-8 shown as \xNN, as messages show them
    const pc::ScrollHistory* history = nullptr;  // rows shown above the page's, oldest first
};

// Text as HTML text or an attribute's value: & < > " and ' as entities.
std::string html_escaped(const std::string& text);

// A page's head: its title (escaped here) and its style sheet.
std::string html_head(const std::string& title, const std::string& css);

// The page for the displayed rows of a page of the screen (or the first options.rows).
std::string render_html(const pc::Machine& m, uint8_t page, const PsfFont& font, const HtmlOptions& options);

// The parts of a page, for pages that change as a stream plays (stream_page.h).
// The colour pairs (and blink) a page's rows use, by the key of each: (blink << 8) | (fg << 4) | bg.
using HtmlStyles = std::array<bool, 512>;
// Row r of what is shown as the page's text has it (no newline); marks the pairs it uses.
std::string html_row(const ShownCells& shown, size_t r, BlinkStyle blink, HtmlStyles& used);
// A cell's size in CSS pixels, and the scale of its glyph pixels.
struct HtmlCell {
    unsigned width, height, scale;
};
HtmlCell html_cell(const PsfFont& font, const PictureLook& look);
// The font, the page's background and a screen of cols x rows cells.
std::string html_screen_css(const PsfFont& font, size_t cols, size_t rows, const PictureLook& look);
// The classes of the pairs used, and the blinking of those that blink.
std::string html_colour_css(const HtmlStyles& used, const PictureLook& look);
// The foreground of a cell (the cursor's colour) as CSS.
std::string html_cell_colour(platform::Cell cell, const PictureLook& look);
// The script that blinks the blinking cells and the cursor, standing still for reduced motion.
std::string html_blink_script();

}  // namespace host
