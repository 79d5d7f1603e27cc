// The fonts ANSI art asks for: the font name of a SAUCE record ("IBM VGA",
// "IBM EGA43 850", ...) as a code page and a glyph height, the console font
// that draws them, and the adapter's 9-pixel character cells.
#pragma once

#include <optional>
#include <string>

#include "host/render/psf_font.h"

namespace host {

inline constexpr const char* console_fonts_dir = "/usr/share/consolefonts";

struct ArtFont {
    unsigned code_page = 437;
    unsigned height = 16;  // glyph rows: 16 (VGA), 14 (EGA) or 8 (VGA50, EGA43)
    friend bool operator==(const ArtFont&, const ArtFont&) = default;
};

// The font a record's font name stands for ("IBM VGA", "IBM VGA50", "IBM EGA",
// "IBM EGA43", each optionally followed by a code page: "IBM VGA 850"), or
// nothing for a name the kit has no font of (an Amiga font, an 8x19 mode, a
// code page console-data has no font for at that height).
std::optional<ArtFont> art_font_named(const std::string& name, const std::string& fonts_dir = console_fonts_dir);

// Loads the font: console-data's file for the code page and height, or for
// CP437 at 14 and 8 rows (which console-data lacks) the code page 850 font
// of that height with the CP437 characters it lacks drawn from the kit's own
// table. On failure error holds a one-line reason.
std::optional<PsfFont> load_art_font(const ArtFont& font, std::string& error,
                                     const std::string& fonts_dir = console_fonts_dir);

// The font in 9-pixel cells, as the adapter draws an 8-pixel font in 9-dot
// character clocks: the ninth column repeats the eighth for the line-drawing
// characters C0h-DFh, so their lines join, and is blank for all others. The
// result has one glyph per CP437 byte. A font not 8 pixels wide is returned as it is.
PsfFont nine_pixel_cells(const PsfFont& font);

}  // namespace host
