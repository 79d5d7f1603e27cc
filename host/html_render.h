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
#include "pc/scroll_history.h"

namespace host {

struct HtmlOptions {
    BlinkStyle blink = BlinkStyle::blink;  // blink: the characters blink in the page
    bool cursor = false;                   // show the page's cursor as the adapter's blinking underline
    unsigned rows = 0;                     // rows shown from the top; 0: every displayed row
    std::string title;                     // of the page (shown by the browser); control bytes and
                                           // what is not UTF-8 shown as \xNN, as messages show them
    const pc::ScrollHistory* history = nullptr;  // rows shown above the page's, oldest first
    bool dos_aspect = false;               // rows stretched as a 4:3 screen showed 400 lines (heights x1.2)
    unsigned scale = 1;                    // each glyph pixel scale x scale CSS pixels (1 to 4)
    std::array<Rgb, 16> palette = pc_palette;  // the colours of the attributes' sixteen
};

// Text as HTML text or an attribute's value: & < > " and ' as entities.
std::string html_escaped(const std::string& text);

// The page for the displayed rows of a page of the screen (or the first options.rows).
std::string render_html(const pc::Machine& m, uint8_t page, const PsfFont& font, const HtmlOptions& options);

}  // namespace host
